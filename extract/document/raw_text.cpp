#include "extract/document/raw_text.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/work_cancel.h"

namespace qb::extract::detail {

namespace {

// U+E000, a private-use character, around the marker's number.
constexpr std::string_view kMarkerEdge = "\xEE\x80\x80";
constexpr std::size_t kShortestSetAside = 64;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Elements whose content an HTML5 tokenizer reads as text up to their own end tag.
bool isTextElement(std::string_view name) {
    static constexpr std::string_view names[] = {"iframe", "noembed", "noframes", "textarea", "title", "xmp"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

class Scan {
public:
    // What a scan looks for: the script and style texts to set aside, the content of noscript
    // elements, or the tags written in a title element.
    enum class Find { setAside, noscriptContent, titleTags };

    explicit Scan(std::string_view s, Find find = Find::setAside) : s_(s), find_(find) {}

    // The ranges of the texts to set aside, in order; false when the markup is not to be changed.
    bool run() {
        std::size_t p = 0;
        WorkCancelPoll poll;
        while (p < s_.size()) {
            poll();
            p = s_.find('<', p);
            if (p == std::string_view::npos) break;
            if (startsWith(p, "<!--")) {
                p = commentEnd(p);
            } else if (startsWith(p, "<!") || startsWith(p, "<?")) {
                p = bogusCommentEnd(p);
            } else if (startsWith(p, "</") && isAlpha(at(p + 2))) {
                std::string name;
                p = tagEnd(p + 2, name, nullptr);
                if ((name == "svg" || name == "math") && foreign_ > 0) --foreign_;
            } else if (startsWith(p, "</")) {
                p = at(p + 2) == '>' ? p + 3 : bogusCommentEnd(p);
            } else if (isAlpha(at(p + 1))) {
                std::string name;
                bool selfClosing = false;
                p = tagEnd(p + 1, name, &selfClosing);
                if (p >= s_.size()) break;
                if (name == "svg" || name == "math") {
                    if (!selfClosing) ++foreign_;
                } else if (name == "plaintext" && foreign_ == 0) {
                    break;  // the rest of the page is its text
                } else if ((name == "script" || name == "style") && foreign_ == 0) {
                    const std::size_t end = rawTextEnd(p, name);
                    if (find_ == Find::setAside) {
                        if (name == "script" && mayHideAScript(p, end)) return false;
                        if (end - p >= kShortestSetAside) ranges_.emplace_back(p, end);
                    }
                    p = end;
                } else if (name == "noscript" && foreign_ == 0 && find_ == Find::noscriptContent) {
                    const std::size_t end = rawTextEnd(p, name);
                    if (end > p) ranges_.emplace_back(p, end);
                    p = end;
                } else if (isTextElement(name) && foreign_ == 0) {
                    const std::size_t end = rawTextEnd(p, name);
                    if (name == "title" && find_ == Find::titleTags) addTagsWithin(p, end);
                    p = end;
                }
            } else {
                ++p;
            }
        }
        return !ranges_.empty();
    }

    const std::vector<std::pair<std::size_t, std::size_t>>& ranges() const { return ranges_; }

private:
    char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
    bool startsWith(std::size_t p, std::string_view word) const { return s_.substr(p, word.size()) == word; }
    bool startsWithNoCase(std::size_t p, std::string_view word) const {
        if (s_.size() - std::min(p, s_.size()) < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (lower(s_[p + i]) != word[i]) return false;
        return true;
    }

    // After "<!--": "<!-->" and "<!--->" are whole; else the first "-->" or "--!>".
    std::size_t commentEnd(std::size_t p) const {
        if (at(p + 4) == '>') return p + 5;
        if (at(p + 4) == '-' && at(p + 5) == '>') return p + 6;
        for (std::size_t k = p + 4; k + 2 < s_.size(); ++k) {
            if (s_[k] != '-' || s_[k + 1] != '-') continue;
            if (s_[k + 2] == '>') return k + 3;
            if (s_[k + 2] == '!' && at(k + 3) == '>') return k + 4;
        }
        return s_.size();
    }

    std::size_t bogusCommentEnd(std::size_t p) const {
        const std::size_t gt = s_.find('>', p + 2);
        return gt == std::string_view::npos ? s_.size() : gt + 1;
    }

    // A start or end tag's name in lower case and the position past its ">", its attributes
    // read with their quoted values.
    std::size_t tagEnd(std::size_t p, std::string& name, bool* selfClosing) const {
        while (p < s_.size() && !isSpace(s_[p]) && s_[p] != '/' && s_[p] != '>') name.push_back(lower(s_[p++]));
        for (;;) {
            while (p < s_.size() && (isSpace(s_[p]) || s_[p] == '/')) {
                if (s_[p] == '/' && at(p + 1) == '>' && selfClosing != nullptr) *selfClosing = true;
                ++p;
            }
            if (p >= s_.size()) return s_.size();
            if (s_[p] == '>') return p + 1;
            // An attribute's name: its first character may be "=".
            ++p;
            while (p < s_.size() && !isSpace(s_[p]) && s_[p] != '/' && s_[p] != '>' && s_[p] != '=') ++p;
            while (p < s_.size() && isSpace(s_[p])) ++p;
            if (at(p) != '=') continue;
            ++p;
            while (p < s_.size() && isSpace(s_[p])) ++p;
            const char quote = at(p);
            if (quote == '"' || quote == '\'') {
                const std::size_t close = s_.find(quote, p + 1);
                if (close == std::string_view::npos) return s_.size();
                p = close + 1;
            } else {
                while (p < s_.size() && !isSpace(s_[p]) && s_[p] != '>') ++p;
            }
        }
    }

    // Where the element's text ends: at its own end tag, "</" and its name followed by a blank,
    // "/" or ">".
    std::size_t rawTextEnd(std::size_t p, const std::string& name) const {
        for (std::size_t k = s_.find("</", p); k != std::string_view::npos; k = s_.find("</", k + 2)) {
            if (!startsWithNoCase(k + 2, name)) continue;
            const char after = at(k + 2 + name.size());
            if (isSpace(after) || after == '/' || after == '>') return k;
        }
        return s_.size();
    }

    // The tags and comments between from and to: a "<" and a letter, or "</" and a letter, up to
    // the next ">"; "<!--" up to "-->". A "<" before anything else ("a < b") is text.
    void addTagsWithin(std::size_t from, std::size_t to) {
        const std::string_view text = s_.substr(0, to);
        for (std::size_t k = text.find('<', from); k != std::string_view::npos; k = text.find('<', k)) {
            const std::size_t nameAt = at(k + 1) == '/' ? k + 2 : k + 1;
            std::size_t end = std::string_view::npos;
            if (startsWith(k, "<!--")) {
                const std::size_t close = text.find("-->", k + 4);
                end = close == std::string_view::npos ? close : close + 3;
            } else if (nameAt < to && isAlpha(s_[nameAt])) {
                const std::size_t close = text.find('>', nameAt);
                end = close == std::string_view::npos ? close : close + 1;
            } else {
                ++k;
                continue;
            }
            if (end == std::string_view::npos) return;
            ranges_.emplace_back(k, end);
            k = end;
        }
    }

    // A script's text with a comment opener and a script tag after it: the tokenizer's escaped
    // states may carry the text past the first end tag.
    bool mayHideAScript(std::size_t from, std::size_t to) const {
        const std::size_t opener = s_.substr(0, to).find("<!--", from);
        if (opener == std::string_view::npos) return false;
        for (std::size_t k = s_.find('<', opener + 4); k != std::string_view::npos && k < to; k = s_.find('<', k + 1))
            if (startsWithNoCase(k + 1, "script")) return true;
        return false;
    }

    std::string_view s_;
    Find find_;
    std::vector<std::pair<std::size_t, std::size_t>> ranges_;
    std::size_t foreign_ = 0;  // svg and math elements open
};

// Whether the markup holds a marker's characters itself: its tree could not tell that text from
// a marker, and so would be refused and parsed again whole.
bool holdsMarker(std::string_view html) {
    for (std::size_t at = html.find(kMarkerEdge); at != std::string_view::npos; at = html.find(kMarkerEdge, at + 1)) {
        const std::size_t digits = at + kMarkerEdge.size();
        std::size_t end = digits;
        while (end < html.size() && end - digits < 10 && html[end] >= '0' && html[end] <= '9') ++end;
        if (end > digits && html.substr(end, kMarkerEdge.size()) == kMarkerEdge) return true;
    }
    return false;
}

}  // namespace

std::string setAsideMarker(std::size_t index) {
    return std::string(kMarkerEdge) + std::to_string(index) + std::string(kMarkerEdge);
}

std::optional<std::size_t> setAsideIndex(std::string_view text) {
    if (text.size() < 2 * kMarkerEdge.size() + 1 || text.substr(0, kMarkerEdge.size()) != kMarkerEdge ||
        text.substr(text.size() - kMarkerEdge.size()) != kMarkerEdge) {
        return std::nullopt;
    }
    const std::string_view digits = text.substr(kMarkerEdge.size(), text.size() - 2 * kMarkerEdge.size());
    if (digits.size() > 9) return std::nullopt;
    std::size_t index = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    return index;
}

std::optional<SetAsideText> setAsideRawText(std::string_view html) {
    if (holdsMarker(html)) return std::nullopt;
    Scan scan(html);
    if (!scan.run()) return std::nullopt;
    SetAsideText out;
    std::size_t from = 0;
    for (const auto& [begin, end] : scan.ranges()) {
        out.markup.append(html.substr(from, begin - from));
        out.markup += setAsideMarker(out.texts.size());
        out.texts.push_back(html.substr(begin, end - begin));
        from = end;
    }
    out.markup.append(html.substr(from));
    return out;
}

namespace {

// The markup without the ranges the scan found; nothing when it found none.
std::optional<std::string> withoutRanges(std::string_view html, Scan::Find find) {
    Scan scan(html, find);
    if (!scan.run()) return std::nullopt;
    std::string out;
    out.reserve(html.size());
    std::size_t from = 0;
    for (const auto& [begin, end] : scan.ranges()) {
        out.append(html.substr(from, begin - from));
        from = end;
    }
    out.append(html.substr(from));
    return out;
}

}  // namespace

std::optional<std::string> withoutNoscriptContent(std::string_view html) {
    return withoutRanges(html, Scan::Find::noscriptContent);
}

std::optional<std::string> withoutTitleTags(std::string_view html) { return withoutRanges(html, Scan::Find::titleTags); }

}  // namespace qb::extract::detail
