#include "extract/document/attribute_limit.h"

#include <libxml/HTMLparser.h>
#include <libxml/chvalid.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "core/helpers.h"
#include "core/utf8_codec.h"
#include "core/work_cancel.h"
#include "extract/document/formatting_list.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

const char* const manyAttributesWarning =
    "The page gives an element more than 256 attributes; the attributes past the 256th were left out.";
const char* const manyNodesWarning =
    "The page has more than 400000 elements and comments; the markup past them was left out, its text is kept.";
const char* const manyPageAttributesWarning =
    "The page has more than 1000000 attributes; the attributes past them were left out.";

namespace {

// The parser reads a tag or attribute name in pieces of at most this many bytes.
constexpr std::size_t kNamePiece = 100;

// The parser's blanks: no vertical tab or form feed.
bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One pass over the markup in the parser's own order of checks; every position is read a fixed
// number of times. at() answers '\0' past the end, as the parser's current byte does.
class AttributeScan {
public:
    explicit AttributeScan(std::string_view html) : s_(html) {}

    void run() {
        std::size_t p = s_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
        p = prolog(p);
        std::string raw;  // "script" or "style" while inside its text
        WorkCancelPoll poll;
        while (p < s_.size()) {
            poll();
            if (at(p) == '<' && at(p + 1) == '/') {
                const std::size_t start = p;
                std::string name;
                p = endTag(p, name);
                if (raw.empty() && nodes_ <= kMaxMarkupNodes) {
                    closeElement(name);
                    formatting_.endTag(name);
                }
                if (!raw.empty() && !name.empty()) {
                    if (name == raw) {
                        raw.clear();
                    } else {
                        cuts_.emplace_back(start, p);
                    }
                } else if (raw.empty() && nodes_ > kMaxMarkupNodes) {
                    cutNode(start, p);
                }
                continue;
            }
            if (!raw.empty()) {
                if (at(p) == '<' && closesRawText(p, raw)) {
                    raw.clear();
                    continue;
                }
                if (at(p) == '\0') break;
                p = rawTextEnd(p, raw);
                continue;
            }
            if (startsDoctype(p)) p = doctypeEnd(p);
            const std::size_t start = p;
            if (startsComment(p)) {
                p = commentEnd(p);
                if (pastNodeBound()) cutNode(start, p);
            } else if (at(p) == '<' && at(p + 1) == '?') {
                p = processingInstructionEnd(p);
                if (pastNodeBound()) cutNode(start, p);
            } else if (at(p) == '<' && isAsciiLetter(at(p + 1))) {
                const bool past = pastNodeBound();
                p = startTag(p, raw);
                if (past) {
                    // Script or style text goes with its element, or it would be read as text.
                    if (!raw.empty()) {
                        std::string name;
                        p = endTag(rawTextEnd(p, raw), name);
                        raw.clear();
                    }
                    cutNode(start, p);
                }
            } else if (at(p) == '<') {
                ++p;
            } else if (at(p) == '&') {
                p = referenceEnd(p);
            } else if (at(p) == '\0') {
                break;  // the parser ends the page at a NUL byte where text or markup would start
            } else {
                p = textEnd(p);
            }
        }
    }

    bool dropped() const { return dropped_; }
    bool pageAttributesDropped() const { return pageAttributesDropped_; }
    std::uint64_t openElementWork() const { return work_; }
    bool nodesDropped() const { return nodesDropped_; }
    const std::deque<std::pair<std::size_t, std::size_t>>& cuts() const { return cuts_; }

private:
    char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }

    // Elements that a browser's parse closes without their end tag, that have none, or whose
    // content is text and so never holds another.
    static bool closesByItself(std::string_view name) {
        static constexpr std::string_view names[] = {
            "a",      "area",     "base",    "basefont", "bgsound",   "body",   "br",     "caption", "col",
            "colgroup", "dd",     "dt",      "embed",    "frame",     "head",   "hr",     "html",    "iframe",
            "image",  "img",      "input",   "keygen",   "li",        "link",   "meta",   "nobr",    "noembed",
            "noframes", "optgroup", "option", "p",       "param",     "plaintext", "rb",  "rp",      "rt",
            "rtc",    "script",   "source",  "style",    "tbody",     "td",     "textarea", "tfoot", "th",
            "thead",  "title",    "tr",      "track",    "wbr",       "xmp"};
        return std::find(std::begin(names), std::end(names), name) != std::end(names);
    }

    void openElement(const std::string& name, bool selfClosed) {
        if (name.empty() || closesByItself(name)) return;
        // Inside svg or math "/>" closes an element; elsewhere a browser leaves it open.
        if (selfClosed && foreign_ > 0) return;
        work_ += open_;
        ++open_;
        if (name == "svg" || name == "math") ++foreign_;
    }

    void closeElement(const std::string& name) {
        if (name.empty() || closesByItself(name) || open_ == 0) return;
        --open_;
        if ((name == "svg" || name == "math") && foreign_ > 0) --foreign_;
    }

    // Counts one element or comment; true once the count is past the bound.
    bool pastNodeBound() { return ++nodes_ > kMaxMarkupNodes; }

    // Leaves out the markup from begin to end, attribute cuts inside it included.
    void cut(std::size_t begin, std::size_t end) {
        while (!cuts_.empty() && cuts_.back().first >= begin) cuts_.pop_back();
        if (!cuts_.empty() && cuts_.back().second == begin) {
            cuts_.back().second = end;
        } else {
            cuts_.emplace_back(begin, end);
        }
    }

    // Leaves out the whole markup of one node or end tag, past the bound on nodes.
    void cutNode(std::size_t begin, std::size_t end) {
        cut(begin, end);
        nodesDropped_ = true;
    }

    std::size_t skipBlanks(std::size_t p) const {
        while (isBlankByte(at(p))) ++p;
        return p;
    }

    // The lower-case word at p, in any case (read without copying: it is asked at every "<!").
    bool matchesWord(std::size_t p, const std::string& word) const {
        if (p >= s_.size() || s_.size() - p < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            const char c = s_[p + i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != word[i]) return false;
        }
        return true;
    }

    bool startsDoctype(std::size_t p) const { return at(p) == '<' && at(p + 1) == '!' && matchesWord(p + 2, "doctype"); }
    bool startsComment(std::size_t p) const {
        return at(p) == '<' && at(p + 1) == '!' && at(p + 2) == '-' && at(p + 3) == '-';
    }

    // Comments and processing instructions before the first element, each followed by blanks.
    std::size_t miscEnd(std::size_t p) const {
        while (startsComment(p) || (at(p) == '<' && at(p + 1) == '?')) {
            if (startsComment(p)) p = commentEnd(p);
            if (at(p) == '<' && at(p + 1) == '?') p = processingInstructionEnd(p);
            p = skipBlanks(p);
        }
        return p;
    }

    std::size_t prolog(std::size_t p) const {
        p = miscEnd(skipBlanks(p));
        if (startsDoctype(p)) p = doctypeEnd(p);
        return miscEnd(skipBlanks(p));
    }

    // The end of an HTML name piece: a letter, "_", ":" or "." first, then letters, digits and
    // ":-_." (the end tag and attribute reading); p when no name starts there.
    std::size_t htmlNameEnd(std::size_t p) const {
        const char c = at(p);
        if (!isAsciiLetter(c) && c != '_' && c != ':' && c != '.') return p;
        std::size_t e = p;
        while (e - p < kNamePiece && (isAsciiAlnum(at(e)) || at(e) == ':' || at(e) == '-' || at(e) == '_' || at(e) == '.'))
            ++e;
        return e;
    }

    std::string lowerName(std::size_t from, std::size_t to) const {
        return toLowerAscii(std::string(s_.substr(from, to - from)));
    }

    // The code point at p and its length; a NUL byte or a broken sequence reads as a blank.
    char32_t codePointAt(std::size_t p, std::size_t& len) const {
        char32_t cp = 0;
        len = p < s_.size() ? qb::detail::utf8SequenceAt(s_, p, &cp) : 0;
        if (len == 0 || cp == 0) {
            len = 1;
            return U' ';
        }
        return cp;
    }

    static bool isXmlLetter(char32_t cp) { return xmlIsBaseCharQ(cp) || xmlIsIdeographicQ(cp); }

    // The end of an XML name (doctype names, processing instruction targets); p when none starts.
    std::size_t xmlNameEnd(std::size_t p) const {
        std::size_t len = 0;
        char32_t cp = codePointAt(p, len);
        if (!(cp < 0x80 ? isAsciiLetter(static_cast<char>(cp)) || cp == U'_' || cp == U':' : isXmlLetter(cp))) return p;
        while (p < s_.size()) {
            cp = codePointAt(p, len);
            const bool nameChar = cp < 0x80 ? isAsciiAlnum(static_cast<char>(cp)) || cp == U'_' || cp == U'-' ||
                                                  cp == U':' || cp == U'.'
                                            : isXmlLetter(cp) || xmlIsDigitQ(cp) || xmlIsCombiningQ(cp) ||
                                                  xmlIsExtenderQ(cp);
            if (!nameChar) break;
            p += len;
        }
        return p;
    }

    // A quoted literal or attribute value; p when none starts there. An unclosed one runs to
    // the end or to a NUL byte.
    std::size_t quotedEnd(std::size_t p) const {
        const char quote = at(p);
        if (quote != '"' && quote != '\'') return p;
        ++p;
        while (at(p) != '\0' && at(p) != quote) ++p;
        return at(p) == quote ? p + 1 : p;
    }

    std::size_t gtEnd(std::size_t p) const {
        while (at(p) != '\0' && at(p) != '>') ++p;
        return at(p) == '>' ? p + 1 : p;
    }

    std::size_t doctypeEnd(std::size_t p) const {
        p = skipBlanks(xmlNameEnd(skipBlanks(p + 9)));
        if (matchesWord(p, "system")) {
            p = quotedEnd(skipBlanks(p + 6));
        } else if (matchesWord(p, "public")) {
            p = skipBlanks(quotedEnd(skipBlanks(p + 6)));
            p = quotedEnd(p);
        }
        return gtEnd(skipBlanks(p));
    }

    // After "<!--": the first "-->" or "--!>" that starts past the opening; the rest of the
    // page when there is none.
    std::size_t commentEnd(std::size_t p) const {
        for (std::size_t k = p + 4; k + 2 < s_.size(); ++k) {
            if (s_[k] != '-' || s_[k + 1] != '-') continue;
            if (s_[k + 2] == '>') return k + 3;
            if (s_[k + 2] == '!' && at(k + 3) == '>') return k + 4;
        }
        return s_.size();
    }

    // "<?" with a target name runs to the next ">"; without one only "<?" is passed over.
    std::size_t processingInstructionEnd(std::size_t p) const {
        if (xmlNameEnd(p + 2) == p + 2) return p + 2;
        const std::size_t gt = s_.find('>', p + 2);
        return gt == std::string_view::npos ? s_.size() : gt + 1;
    }

    std::size_t endTag(std::size_t p, std::string& name) const {
        const std::size_t nameEnd = htmlNameEnd(p + 2);
        if (nameEnd == p + 2) return p + 2;
        name = lowerName(p + 2, nameEnd);
        return gtEnd(skipBlanks(nameEnd));
    }

    // A start tag at the start of script or style text that ends that element.
    bool closesRawText(std::size_t p, const std::string& raw) const {
        std::size_t e = p + 1;
        while (e - p - 1 < kNamePiece && (isAsciiAlnum(at(e)) || at(e) == ':' || at(e) == '-' || at(e) == '_')) ++e;
        const std::string name = lowerName(p + 1, e);
        return raw == "script" ? name == "noscript" : name == "body" || name == "frameset";
    }

    // Script or style text runs to the next "</" followed by its own name in any case.
    std::size_t rawTextEnd(std::size_t p, const std::string& raw) const {
        for (std::size_t k = p; k + 1 < s_.size(); ++k) {
            if (s_[k] == '<' && s_[k + 1] == '/' && matchesWord(k + 2, raw)) return k;
        }
        return s_.size();
    }

    // Text runs to the next "<" or "&"; a NUL byte inside it reads as a blank.
    std::size_t textEnd(std::size_t p) const {
        while (p < s_.size() && s_[p] != '<' && s_[p] != '&') ++p;
        return p;
    }

    // A character or entity reference: its digits or name, and the ";" the parser takes with it.
    std::size_t referenceEnd(std::size_t p) const {
        if (at(p + 1) == '#') {
            std::size_t q = p + 2;
            if (at(q) == 'x' || at(q) == 'X') {
                ++q;
                while (hexDigitValue(at(q)) >= 0) ++q;
            } else {
                while (isAsciiDigit(at(q))) ++q;
            }
            return at(q) == ';' ? q + 1 : q;
        }
        const std::size_t nameEnd = xmlNameEnd(p + 1);
        if (nameEnd == p + 1 || at(nameEnd) != ';') return nameEnd;
        const std::string name(s_.substr(p + 1, nameEnd - p - 1));
        const bool known = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str())) != nullptr;
        return known ? nameEnd + 1 : nameEnd;
    }

    bool endsAttributes(std::size_t p) const { return at(p) == '\0' || at(p) == '>' || (at(p) == '/' && at(p + 1) == '>'); }

    std::size_t valueEnd(std::size_t p) const {
        if (at(p) == '"' || at(p) == '\'') return quotedEnd(p);
        while (at(p) != '\0' && at(p) != '>' && !isBlankByte(at(p))) ++p;
        return p;
    }

    // Counts the attributes of the start tag at p; past the bound they are marked for leaving out.
    std::size_t startTag(std::size_t p, std::string& raw) {
        const std::size_t nameEnd = htmlNameEnd(p + 1);
        const std::string name = lowerName(p + 1, nameEnd);
        std::size_t q = skipBlanks(nameEnd);
        std::size_t count = 0;
        std::size_t cutFrom = std::string_view::npos;
        while (!endsAttributes(q)) {
            const std::size_t attribute = q;
            const std::size_t attributeNameEnd = htmlNameEnd(q);
            if (attributeNameEnd > q) {
                q = skipBlanks(attributeNameEnd);
                if (at(q) == '=') q = valueEnd(skipBlanks(q + 1));
                if (cutFrom == std::string_view::npos && ++count > kMaxAttributes) {
                    cutFrom = attribute;
                    dropped_ = true;
                } else if (cutFrom == std::string_view::npos && nodes_ <= kMaxMarkupNodes &&
                           ++attributes_ > kMaxMarkupAttributes) {
                    cutFrom = attribute;
                    pageAttributesDropped_ = true;
                }
            } else {
                // Not a name: passed over up to the next blank or the tag's end.
                while (!endsAttributes(q) && !isBlankByte(at(q))) ++q;
            }
            q = skipBlanks(q);
        }
        if (cutFrom != std::string_view::npos) cuts_.emplace_back(cutFrom, q);
        const bool selfClosed = at(q) == '/' && at(q + 1) == '>';
        const std::size_t end = selfClosed ? q + 2 : at(q) == '>' ? q + 1 : q;
        if (nodes_ <= kMaxMarkupNodes) {
            if (!formatting_.startTag(name)) {
                // Formatting that a browser's parse would open again once too often: its text stays.
                cut(p, end);
                return end;
            }
            openElement(name, selfClosed);
        }
        if (at(q) == '>' && (name == "script" || name == "style")) raw = name;
        return end;
    }

    std::string_view s_;
    // Byte ranges left out, in order; a deque, so that millions of them never move at once.
    std::deque<std::pair<std::size_t, std::size_t>> cuts_;
    bool dropped_ = false;
    std::size_t attributes_ = 0;  // attributes kept so far
    bool pageAttributesDropped_ = false;
    std::size_t nodes_ = 0;  // start tags, comments and processing instructions so far
    bool nodesDropped_ = false;
    std::uint64_t open_ = 0;     // elements left open, as counted by openElement
    std::uint64_t foreign_ = 0;  // of them svg and math elements
    std::uint64_t work_ = 0;
    FormattingList formatting_;
};

}  // namespace

std::optional<BoundedMarkup> boundAttributes(std::string_view html, MarkupShape* shape) {
    AttributeScan scan(html);
    scan.run();
    if (shape != nullptr) shape->openElementWork = scan.openElementWork();
    if (scan.cuts().empty()) return std::nullopt;
    BoundedMarkup out;
    out.attributesDropped = scan.dropped();
    out.nodesDropped = scan.nodesDropped();
    out.pageAttributesDropped = scan.pageAttributesDropped();
    out.html.reserve(html.size());
    std::size_t from = 0;
    WorkCancelPoll poll;
    for (const auto& [begin, end] : scan.cuts()) {
        poll();
        out.html.append(html.substr(from, begin - from));
        from = end;
    }
    out.html.append(html.substr(from));
    return out;
}

}  // namespace qb::extract::detail
