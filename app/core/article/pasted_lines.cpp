#include "app/core/article/pasted_lines.h"

#include <algorithm>
#include <optional>

#include "core/output_text.h"
#include "core/text_characters.h"
#include "core/utf8_codec.h"
#include "extract/fetch/url_normalize.h"

namespace qb::app {

namespace {

bool isLineBreak(char32_t cp) { return cp == U'\n' || cp == U'\r' || cp == 0x2028 || cp == 0x2029; }

// The code point at pos and its length; a byte that is not UTF-8 is one of neither kind.
std::size_t codePointAt(std::string_view text, std::size_t pos, char32_t& cp) {
    const std::size_t length = detail::utf8SequenceAt(text, pos, &cp);
    if (length > 0) return length;
    cp = 0xFFFD;
    return 1;
}

std::string_view withoutLeadingBlanks(std::string_view text) {
    std::size_t pos = 0;
    char32_t cp = 0;
    for (std::size_t length = 0; pos < text.size(); pos += length) {
        length = codePointAt(text, pos, cp);
        if (!isUnicodeSpace(cp)) break;
    }
    return text.substr(pos);
}

std::string_view withoutTrailingBlanks(std::string_view text) {
    std::size_t end = 0;
    char32_t cp = 0;
    for (std::size_t pos = 0, length = 0; pos < text.size(); pos += length) {
        length = codePointAt(text, pos, cp);
        if (!isUnicodeSpace(cp)) end = pos + length;
    }
    return text.substr(0, end);
}

// Calls each(line, first, last) for the pieces of the text between its line breaks (CR LF is
// one break), from the first to the last; a text without breaks is one line, first and last.
template <class Each>
void forEachLine(std::string_view text, Each each) {
    std::size_t start = 0;
    bool first = true;
    char32_t cp = 0;
    for (std::size_t pos = 0, length = 0; pos < text.size(); pos += length) {
        length = codePointAt(text, pos, cp);
        if (!isLineBreak(cp)) continue;
        if (cp == U'\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++length;
        each(text.substr(start, pos - start), first, false);
        first = false;
        start = pos + length;
    }
    each(text.substr(start), first, true);
}

std::string_view withoutBlanks(std::string_view text) { return withoutLeadingBlanks(withoutTrailingBlanks(text)); }

bool isAddress(std::string_view line) { return !line.empty() && extract::normalizeUrl(std::string(line)).has_value(); }

}  // namespace

std::string pastedOnOneLine(std::string_view text) {
    std::string joined;
    joined.reserve(text.size());
    forEachLine(text, [&](std::string_view line, bool first, bool last) {
        if (!first) line = withoutLeadingBlanks(line);
        if (!last) line = withoutTrailingBlanks(line);
        if (line.empty()) return;
        if (!joined.empty()) joined += ' ';
        joined += line;
    });
    // A one-line box drops tabs too, which would glue the words on either side.
    std::replace(joined.begin(), joined.end(), '\t', ' ');
    return joined;
}

PastedAddresses pastedAddresses(std::string_view text) {
    PastedAddresses found;
    std::optional<std::string_view> firstText;
    forEachLine(text, [&](std::string_view line, bool first, bool last) {
        const std::string_view trimmed = withoutBlanks(line);
        if (first && last) {
            found = {std::string(line), isAddress(trimmed) ? 1u : 0u};
            return;
        }
        if (trimmed.empty()) return;
        if (!firstText) firstText = trimmed;
        if (!isAddress(trimmed)) return;
        if (found.count++ == 0) found.first = trimmed;
    });
    if (found.count == 0 && firstText) found.first = *firstText;
    return found;
}

std::optional<std::string> sharedAddress(std::string_view text) {
    // The lines that hold more than blanks, up to one past the two a shared link has.
    std::string_view lines[3];
    std::size_t count = 0;
    forEachLine(text, [&](std::string_view line, bool, bool) {
        const std::string_view trimmed = withoutBlanks(line);
        if (!trimmed.empty() && count < 3) lines[count++] = trimmed;
    });
    if (count == 1 && isAddress(lines[0])) return std::string(lines[0]);
    // A shared link writes its address out whole; a note's second line ("Thanks.", "3.50",
    // "jane.doe@example.com") is no address, however the fetch would take it.
    if (count == 2 && extract::startsWithWebScheme(lines[1]) && isAddress(lines[1]) && !isAddress(lines[0]) &&
        characterCount(lines[0]) <= kSharedTitleCharacters)
        return std::string(lines[1]);
    return std::nullopt;
}

}  // namespace qb::app
