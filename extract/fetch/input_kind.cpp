/*
 * Sorts content into an input kind through a fixed chain of tests in which the first hit wins:
 * file extension, empty text, web address, bookmarklet payload, HTML, Markdown, and plain text for
 * what remains. Line patterns are fed by one line splitter, while the other matchers scan the
 * whole trimmed text. The order matters, because a later test would also accept some content meant
 * for an earlier one.
 */
#include "extract/fetch/input_kind.h"

#include <map>
#include <set>
#include <vector>

#include "core/helpers.h"
#include "extract/fetch/url_normalize.h"
#include "extract/text/text_utils.h"

// The content tests below are hand-written matchers, each documented with the regular expression
// it is equivalent to: content may be a whole page, and std::regex recurses per character.
// "\s" is the ASCII white-space class of the C locale, "\w" is [A-Za-z0-9_].

namespace qb::extract {
namespace {

bool isS(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isWordChar(char c) { return isAsciiAlnum(c) || c == '_'; }

// Returns s.size() when nothing but white space is left, so callers compare the result with the
// size before they read a character there.
std::size_t skipS(std::string_view s, std::size_t i) {
    while (i < s.size() && isS(s[i])) ++i;
    return i;
}

// Calls f for each line (see anyLineMatches) until it returns true.
template <typename F>
bool forEachLine(std::string_view text, F&& f) {
    // For "a\n\nb\n" the callback gets "a", an empty line and "b". The loop condition is what
    // leaves out the empty piece after the last line feed.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (f(line)) return true;
        start = next;
    }
    return false;
}

// --- URL patterns (letter case ignored) ---

// ^https?://
// ^[a-z0-9-]+(\.[a-z0-9-]+)+(:\d+)?(/|$|\?|#)
bool matchesBareHost(std::string_view s) {
    auto label = [&](std::size_t i) {
        while (i < s.size() && (isAsciiAlnum(s[i]) || s[i] == '-')) ++i;
        return i;
    };
    std::size_t i = label(0);
    if (i == 0) return false;
    int labels = 1;
    while (i < s.size() && s[i] == '.') {
        std::size_t end = label(i + 1);
        // A dot without a label behind it is not consumed, so "example.com." stops at its last dot
        // and fails the final test.
        if (end == i + 1) break;
        i = end;
        ++labels;
    }
    // One label is not enough: "localhost:8080" fails here and counts as a URL only when it is
    // written with its scheme.
    if (labels < 2) return false;
    if (i < s.size() && s[i] == ':') {
        std::size_t end = i + 1;
        while (end < s.size() && isAsciiDigit(s[end])) ++end;
        // A colon without digits stays unconsumed and fails the final test, as in "example.com:".
        if (end > i + 1) i = end;
    }
    return i == s.size() || s[i] == '/' || s[i] == '?' || s[i] == '#';
}

// --- payload patterns (case-sensitive, anywhere) ---

// "key"\s*:  (and, with a value, "key"\s*:\s*value)
bool containsJsonKey(std::string_view s, std::string_view quotedKey, char value = '\0') {
    // An occurrence that lacks the colon or has another value does not end the search, since the
    // same quoted text may appear earlier as a plain string.
    for (std::size_t pos = s.find(quotedKey); pos != std::string_view::npos; pos = s.find(quotedKey, pos + 1)) {
        std::size_t i = skipS(s, pos + quotedKey.size());
        if (i >= s.size() || s[i] != ':') continue;
        if (value == '\0') return true;
        i = skipS(s, i + 1);
        if (i < s.size() && s[i] == value) return true;
    }
    return false;
}

// --- HTML patterns (letter case ignored) ---

bool startsWithNoCaseAt(std::string_view s, std::size_t i, std::string_view prefix) {
    // Only the text is folded to lower case, so the prefix must be passed in lower case. Testing i
    // against the size first keeps the unsigned subtraction from wrapping.
    if (i > s.size() || s.size() - i < prefix.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k) {
        char a = s[i + k];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != prefix[k]) return false;
    }
    return true;
}

// ^(<\?xml[^>]*>\s*)?(<!doctype html|<html[\s>])
bool matchesDocumentStart(std::string_view s) {
    std::size_t i = 0;
    if (startsWithNoCaseAt(s, 0, "<?xml")) {
        // Without a closing ">" the XML declaration cannot be skipped, and since the text starts
        // with it, neither document start can match.
        std::size_t close = s.find('>', 5);
        if (close == std::string_view::npos) return false;
        i = skipS(s, close + 1);
    }
    if (startsWithNoCaseAt(s, i, "<!doctype html")) return true;
    // The character after the name must end it, so a longer name that merely begins with html is
    // not taken for a document.
    return startsWithNoCaseAt(s, i, "<html") && i + 5 < s.size() && (isS(s[i + 5]) || s[i + 5] == '>');
}

// Non-overlapping matches of
// <(p|div|article|section|body|head|h[1-6]|span|a|br|ul|ol|li|table|img|em|strong|blockquote|pre)\b[^>]*>
// counted up to `limit`.
int countHtmlTags(std::string_view s, int limit) {
    static const std::set<std::string, std::less<>> kTags = {
        "p",  "div", "article", "section", "body", "head", "h1", "h2",  "h3",     "h4",         "h5",
        "h6", "span", "a",      "br",      "ul",   "ol",   "li", "table", "img", "em", "strong", "blockquote", "pre"};
    int count = 0;
    std::size_t i = 0;
    // Stopping at the limit spares the rest of a large page; the caller needs to tell only none,
    // one and two or more apart.
    while (count < limit) {
        i = s.find('<', i);
        if (i == std::string_view::npos) break;
        std::size_t end = i + 1;
        while (end < s.size() && isWordChar(s[end])) ++end;
        // The name is the whole run of word characters, which gives the word boundary of the
        // pattern: "path" is looked up as a whole and does not pass as "p". A closing tag yields
        // an empty name, because "/" is no word character, and is not counted.
        std::string name = qb::toLowerAscii(std::string(s.substr(i + 1, end - i - 1)));
        if (kTags.count(name) == 0) {
            // Only the "<" itself is passed over, so a real tag further along in the same text is
            // still found.
            ++i;
            continue;
        }
        std::size_t close = s.find('>', end);
        if (close == std::string_view::npos) break;  // no later start can match either
        ++count;
        i = close + 1;
    }
    return count;
}

// --- Markdown patterns (case-sensitive) ---

// ^#{1,6}\s+\S
bool isHeadingLine(std::string_view l) {
    std::size_t i = 0;
    while (i < l.size() && l[i] == '#') ++i;
    // Seven "#" or a "#tag" without a blank are no heading; the last line also refuses marks
    // followed by nothing but blanks.
    if (i < 1 || i > 6 || i >= l.size() || !isS(l[i])) return false;
    return skipS(l, i) < l.size();
}

// ^(```|~~~)
bool isFenceLine(std::string_view l) { return l.substr(0, 3) == "```" || l.substr(0, 3) == "~~~"; }

// \s+\S at position i
bool spaceThenText(std::string_view l, std::size_t i) {
    if (i >= l.size() || !isS(l[i])) return false;
    return skipS(l, i) < l.size();
}

// ^\s*[-*+]\s+\S
bool isBulletLine(std::string_view l) {
    std::size_t i = skipS(l, 0);
    if (i >= l.size() || (l[i] != '-' && l[i] != '*' && l[i] != '+')) return false;
    return spaceThenText(l, i + 1);
}

// ^\s*\d+\.\s+\S
bool isNumberedLine(std::string_view l) {
    std::size_t i = skipS(l, 0);
    std::size_t digits = i;
    while (i < l.size() && isAsciiDigit(l[i])) ++i;
    if (i == digits || i >= l.size() || l[i] != '.') return false;
    return spaceThenText(l, i + 1);
}

// ^>\s+\S
bool isQuoteLine(std::string_view l) { return !l.empty() && l[0] == '>' && spaceThenText(l, 1); }

// ^(-{3,}|\*{3,}|_{3,})\s*$
bool isRuleLine(std::string_view l) {
    if (l.empty() || (l[0] != '-' && l[0] != '*' && l[0] != '_')) return false;
    std::size_t i = 0;
    while (i < l.size() && l[i] == l[0]) ++i;
    // The run must consist of the first character alone, so "---" passes while "--*" and "- - -"
    // do not.
    return i >= 3 && skipS(l, i) == l.size();
}

// ^\|.+\|\s*$   ("." is any character but line feed and carriage return)
bool isTableRowLine(std::string_view l) {
    if (l.empty() || l[0] != '|') return false;
    std::size_t last = l.size();
    while (last > 0 && isS(l[last - 1])) --last;
    // The shortest row is "|a|", three characters long; "||" has nothing between its bars and is
    // refused.
    if (last < 3 || l[last - 1] != '|') return false;
    std::string_view inner = l.substr(1, last - 2);
    return inner.find('\r') == std::string_view::npos && inner.find('\n') == std::string_view::npos;
}

// ^\|?\s*:?-{3,}
bool isTableSeparatorLine(std::string_view l) {
    std::size_t i = 0;
    if (i < l.size() && l[i] == '|') ++i;
    i = skipS(l, i);
    if (i < l.size() && l[i] == ':') ++i;
    // Only the start of the line is tested, so "|:---|---:|" passes on its first cell.
    return l.substr(i, 3) == "---";
}

// \[[^\]\n]+\]\([^)\s]+\)
bool containsInlineLink(std::string_view s) {
    std::size_t i = s.find('[');
    while (i != std::string_view::npos) {
        std::size_t end = s.find_first_of("]\n", i + 1);
        if (end == std::string_view::npos) return false;
        // A link needs text in the brackets and "(" directly after "]", so "[](x)" and "[a] (x)"
        // do not count.
        if (s[end] == ']' && end > i + 1 && end + 1 < s.size() && s[end + 1] == '(') {
            std::size_t j = end + 2;
            while (j < s.size() && s[j] != ')' && !isS(s[j])) ++j;
            if (j > end + 2 && j < s.size() && s[j] == ')') return true;
        }
        // Every "[" before `end` scans to the same stop, so none of them can match either.
        i = s.find('[', end);
    }
    return false;
}

// (\*\*|__)[^*_\n]+\1
bool containsStrongEmphasis(std::string_view s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        char d = s[i];
        if ((d != '*' && d != '_') || s[i + 1] != d) continue;
        std::size_t j = i + 2;
        while (j < s.size() && s[j] != '*' && s[j] != '_' && s[j] != '\n') ++j;
        if (j > i + 2 && j + 1 < s.size() && s[j] == d && s[j + 1] == d) return true;
        // The loop's own increment then makes j the next start. This keeps the scan from reading
        // the same run again for each position in it.
        if (j > i + 2) i = j - 1;  // no delimiter pair can start inside the scanned run
    }
    return false;
}

// `[^`\n]+`
bool containsInlineCode(std::string_view s) {
    std::size_t i = s.find('`');
    while (i != std::string_view::npos) {
        std::size_t end = s.find_first_of("`\n", i + 1);
        if (end == std::string_view::npos) return false;
        if (s[end] == '`' && end > i + 1) return true;
        // A backtick that closed an empty pair may still open the next one: in "``a`" the second
        // backtick starts the match. After a line feed the search goes on to the next backtick.
        i = s[end] == '`' ? end : s.find('`', end);
    }
    return false;
}

bool hasPipeTable(std::string_view text) {
    bool previousIsRow = false;
    return forEachLine(text, [&](std::string_view line) {
        // The flag still describes the line before at this point, so it must be read before it is
        // updated. A table is a row directly followed by a separator, such as "|a|b|" and then
        // "|---|---|".
        if (previousIsRow && isTableSeparatorLine(line)) return true;
        previousIsRow = isTableRowLine(line);
        return false;
    });
}

// Adds up the kinds of Markdown signs present, not their number. A heading, fence or link weighs 2
// and reaches the caller's threshold of 2 alone, while the weaker signs weigh 1: ten bullet lines
// score 1, and bullets plus inline code score 2.
int markdownScore(std::string_view text) {
    bool heading = false, fence = false, bullet = false, numbered = false, quote = false, rule = false;
    forEachLine(text, [&](std::string_view line) {
        heading = heading || isHeadingLine(line);
        fence = fence || isFenceLine(line);
        bullet = bullet || isBulletLine(line);
        numbered = numbered || isNumberedLine(line);
        quote = quote || isQuoteLine(line);
        rule = rule || isRuleLine(line);
        // Returning false keeps the walk going to the last line, since several signs are gathered
        // in one pass.
        return false;
    });
    int score = 0;
    score += heading ? 2 : 0;
    score += fence ? 2 : 0;
    score += containsInlineLink(text) ? 2 : 0;
    score += bullet ? 1 : 0;
    score += numbered ? 1 : 0;
    score += containsStrongEmphasis(text) ? 1 : 0;
    score += quote ? 1 : 0;
    score += rule ? 1 : 0;
    score += containsInlineCode(text) ? 1 : 0;
    return score;
}

std::optional<qb::InputKind> kindFromFileName(const std::string& fileName) {
    static const std::map<std::string, qb::InputKind> kExtensions = {
        {"md", qb::InputKind::markdown},  {"markdown", qb::InputKind::markdown}, {"mdown", qb::InputKind::markdown},
        {"mkd", qb::InputKind::markdown}, {"txt", qb::InputKind::text},          {"text", qb::InputKind::text},
        {"html", qb::InputKind::html},    {"htm", qb::InputKind::html},          {"xhtml", qb::InputKind::html},
        {"shtml", qb::InputKind::html}};
    if (fileName.empty()) return std::nullopt;
    std::string lower = qb::toLowerAscii(fileName);
    std::size_t dot = lower.rfind('.');
    // A name without a dot is looked up whole, so a file called just "md" counts as Markdown. An
    // unknown extension gives no answer and leaves the decision to the content.
    std::string ext = dot == std::string::npos ? lower : lower.substr(dot + 1);
    auto it = kExtensions.find(ext);
    if (it == kExtensions.end()) return std::nullopt;
    return it->second;
}

bool hasAnySpace(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t len = 0;
        if (detail::isSpaceAt(text, i, len)) return true;
    }
    return false;
}

}  // namespace

namespace detail {

bool anyLineMatches(std::string_view text, const std::function<bool(std::string_view)>& matches) {
    return forEachLine(text, [&](std::string_view line) { return matches(line); });
}

}  // namespace detail

qb::InputKind detectInputKind(const std::string& content, const std::string& fileName) {
    // A known extension settles the kind without a look at the content, even when that is empty.
    if (auto kind = kindFromFileName(fileName)) return *kind;

    const std::string text = qb::trim(content);
    if (text.empty()) return qb::InputKind::text;

    // Cheap tests come first, so a long or spaced text never reaches the URL parser. Reading
    // text[0] relies on the return for empty text above.
    if (text.size() <= 4095 && text[0] != '<' && text[0] != '{' && !hasAnySpace(text)) {
        auto url = normalizeUrl(text);
        if (url && (startsWithWebScheme(text) || matchesBareHost(text))) {
            return isWikipediaArticleUrl(*url) ? qb::InputKind::wikipedia : qb::InputKind::url;
        }
    }

    // Must run before the HTML tests, because the markup inside the payload's "html" value could
    // pass the tag count.
    if (text[0] == '{' && containsJsonKey(text, "\"v\"", '1') && containsJsonKey(text, "\"html\"")) {
        return qb::InputKind::bookmarklet;
    }

    if (matchesDocumentStart(text)) return qb::InputKind::html;
    int tags = countHtmlTags(text, 2);
    // Two known tags suffice anywhere, but a single one counts only if the text begins with "<". A
    // sentence that mentions one br tag therefore does not become HTML.
    if (tags >= 2 || (tags == 1 && text[0] == '<')) return qb::InputKind::html;

    if (hasPipeTable(text)) return qb::InputKind::markdown;
    return markdownScore(text) >= 2 ? qb::InputKind::markdown : qb::InputKind::text;
}

}  // namespace qb::extract
