/*
 * Builds output file names. expandFilenameTemplate fills the user's template from the article,
 * tidies what empty fields leave behind, and passes the result to sanitizeFilename, which replaces
 * forbidden characters, applies the settings and enforces the length limits. The tidying and
 * cutting work on UTF-32 text, so a cut cannot split a UTF-8 sequence. The order of the steps
 * matters in both functions, as later ones rely on what earlier ones removed.
 */
#include "output/file_names.h"

#include <map>

#include "core/helpers.h"
#include "core/letter_case.h"
#include "core/output_text.h"

namespace qb::output {

namespace detail {

std::u32string trimNameChars(const std::u32string& text, const std::u32string& extra) {
    auto strip = [&](char32_t cp) { return cp == U'.' || cp == U' ' || extra.find(cp) != std::u32string::npos; };
    size_t b = 0, e = text.size();
    while (b < e && strip(text[b])) ++b;
    while (e > b && strip(text[e - 1])) --e;
    return text.substr(b, e - b);
}

}  // namespace detail

namespace {

// Besides the characters Windows rejects, this covers the control ranges 0x00 to 0x1F and 0x7F to
// 0x9F.
bool isForbidden(char32_t cp) {
    switch (cp) {
        case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
            return true;
        default:
            return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
    }
}

// The numeric cases are the middle dot, the en dash and the em dash. "|" is also forbidden in
// names, but the template tidying sees it first and treats it as a separator.
bool isSeparator(char32_t cp) {
    switch (cp) {
        case U',': case U'-': case U';': case U'_': case U'|': case 0xB7: case 0x2013: case 0x2014:
            return true;
        default:
            return false;
    }
}

// Compares the whole name without regard to case: "COM1" is reserved, while "com10" with its five
// characters and "console" are not.
bool isReservedName(const std::u32string& name) {
    for (char32_t cp : name)
        if (cp > 0x7F) return false;
    const std::string lower = toLowerAscii(utf32ToUtf8(name));
    if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return true;
    return lower.size() == 4 && (lower.compare(0, 3, "com") == 0 || lower.compare(0, 3, "lpt") == 0) &&
           lower[3] >= '0' && lower[3] <= '9';
}

size_t utf8Size(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Keeps the longest prefix of whole code points whose UTF-8 form fits maxBytes.
void capEncodedLength(std::u32string& name, size_t maxBytes) {
    // A code point is counted only if it still fits: with 4 bytes allowed, "aéé" uses 1 + 2 = 3,
    // the next é would make 5, and two code points stay.
    size_t bytes = 0, keep = 0;
    while (keep < name.size() && bytes + utf8Size(name[keep]) <= maxBytes) bytes += utf8Size(name[keep++]);
    name.resize(keep);
}

// Every space becomes R, then each run of back-to-back copies of R becomes one R.
std::u32string replaceSpaces(const std::u32string& name, const std::u32string& r) {
    // r must not be empty, or the inner loop below would match forever without moving; the caller
    // checks this. With "-" as r, "a - b" first becomes "a---b" and then "a-b".
    std::u32string spaced;
    for (char32_t cp : name) {
        if (cp == U' ') spaced += r;
        else spaced += cp;
    }
    std::u32string out;
    size_t i = 0;
    while (i < spaced.size()) {
        if (spaced.compare(i, r.size(), r) == 0) {
            out += r;
            while (spaced.compare(i, r.size(), r) == 0) i += r.size();
        } else {
            out += spaced[i++];
        }
    }
    return out;
}

// Turns "( )" and "[]" (white space only inside) into one space.
std::u32string dropEmptyBrackets(const std::u32string& text) {
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        const char32_t c = text[i];
        if (c == U'(' || c == U'[') {
            // Only the matching kind closes a bracket, so "( ]" is kept as it is.
            const char32_t closer = c == U'(' ? U')' : U']';
            size_t j = i + 1;
            while (j < text.size() && isUnicodeSpace(text[j])) ++j;
            if (j < text.size() && text[j] == closer) {
                // A space rather than nothing keeps the neighbours apart: "a()b" becomes "a b".
                out += U' ';
                i = j + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

// Runs of white space and separators holding two or more separators shrink to " - " (when the
// run holds a plain space) or to their first separator.
std::u32string collapseSeparatorRuns(const std::u32string& text) {
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        if (!isUnicodeSpace(text[i]) && !isSeparator(text[i])) {
            out += text[i++];
            continue;
        }
        // Measures the whole run from i to j before deciding. "a--b" becomes "a-b" and "a - - b"
        // becomes "a - b", while a run with fewer than two separators, as in "a - b", is copied
        // unchanged.
        size_t j = i, separators = 0;
        bool plainSpace = false;
        char32_t first = 0;
        for (; j < text.size() && (isUnicodeSpace(text[j]) || isSeparator(text[j])); ++j) {
            if (isSeparator(text[j])) {
                if (separators++ == 0) first = text[j];
            } else if (text[j] == U' ') {
                plainSpace = true;
            }
        }
        if (separators < 2) out.append(text, i, j - i);
        else if (plainSpace) out += U" - ";
        else out += first;
        i = j;
    }
    return out;
}

// Removes one run of separators with the white space around it. That is enough only after
// collapseSeparatorRuns; on its own, "- - x" would leave "- x". Text that does not begin with a
// separator comes back with its leading white space.
std::u32string dropLeadingSeparators(const std::u32string& text) {
    size_t i = 0;
    while (i < text.size() && isUnicodeSpace(text[i])) ++i;
    if (i == text.size() || !isSeparator(text[i])) return text;
    while (i < text.size() && isSeparator(text[i])) ++i;
    while (i < text.size() && isUnicodeSpace(text[i])) ++i;
    return text.substr(i);
}

std::u32string dropTrailingSeparators(const std::u32string& text) {
    size_t e = text.size();
    while (e > 0 && isUnicodeSpace(text[e - 1])) --e;
    if (e == 0 || !isSeparator(text[e - 1])) return text;
    while (e > 0 && isSeparator(text[e - 1])) --e;
    while (e > 0 && isUnicodeSpace(text[e - 1])) --e;
    return text.substr(0, e);
}

bool isNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A known placeholder gives its value and an unknown one such as "{tite}" gives nothing, while
// "{}" or an unclosed "{" stays as literal text. Names are lowered before the lookup, so the map's
// keys must be lower case. Inserted values are not scanned again, so braces in a title survive.
std::string expandPlaceholders(const std::string& tmpl, const std::map<std::string, std::string>& values) {
    std::string out;
    size_t i = 0;
    while (i < tmpl.size()) {
        if (tmpl[i] == '{') {
            size_t j = i + 1;
            while (j < tmpl.size() && isNameByte(tmpl[j])) ++j;
            if (j > i + 1 && j < tmpl.size() && tmpl[j] == '}') {
                auto it = values.find(toLowerAscii(tmpl.substr(i + 1, j - i - 1)));
                if (it != values.end()) out += it->second;
                i = j + 1;
                continue;
            }
        }
        out += tmpl[i++];
    }
    return out;
}

}  // namespace

std::string sanitizeFilename(const std::string& name, const FilenameSettings& settings) {
    // The limit counts code points; a setting below 1 means 80.
    const size_t limit = settings.maxLength < 1 ? 80 : static_cast<size_t>(settings.maxLength);

    // The replacement is cleaned by the same rules as the name, since it goes in after the name
    // was cleaned. If nothing is left of it, spaces stay spaces.
    std::u32string r;
    for (char32_t cp : utf8ToUtf32(settings.spaceReplacement))
        if (!isForbidden(cp) && !isUnicodeSpace(cp)) r += cp;

    std::u32string mapped;
    bool inSpace = false;
    for (char32_t cp : utf8ToUtf32(name)) {
        if (isForbidden(cp) || isUnicodeSpace(cp)) {
            if (!inSpace) mapped += U' ';
            inSpace = true;
        } else {
            mapped += cp;
            inSpace = false;
        }
    }

    // Trimmed before the spaces are replaced, or spaces at the ends would turn into copies of r.
    std::u32string out = detail::trimNameChars(mapped, U"");
    if (settings.lowercase)
        for (char32_t& cp : out) cp = lowerCodePoint(cp);
    if (!r.empty()) out = replaceSpaces(out, r);
    if (out.size() > limit) out.resize(limit);
    // The byte limit is separate because code points differ in size: 80 characters of three bytes
    // make 240, above the 228 allowed, and are cut to 76.
    capEncodedLength(out, detail::kMaxFilenameBytes);
    // The cuts may have left a dot, a space or part of a replacement at the end, so the ends are
    // trimmed again, now including the characters of r.
    out = detail::trimNameChars(out, r);
    // Tested last because trimming can create a reserved name: "con." becomes "con" and then
    // "_con". Such names have at most four characters, so the extra one cannot break the byte
    // limit.
    if (isReservedName(out)) out.insert(out.begin(), U'_');

    std::string encoded = utf32ToUtf8(out);
    return encoded.empty() ? "untitled" : encoded;
}

std::string expandFilenameTemplate(const Article& article, OutputFormat format, const FilenameSettings& settings) {
    const std::string published = isoDatePart(article.publishedAt);
    const std::string captured = isoDatePart(article.capturedAt);
    // The capture date stands in when there is no publication date; {year} follows the same
    // choice.
    const std::string date = published.empty() ? captured : published;
    const std::map<std::string, std::string> values = {
        {"title", article.title},
        {"author", article.author},
        {"site", article.siteName},
        {"date", date},
        {"published", published},
        {"captured", captured},
        {"year", date.substr(0, 4)},
        {"lang", article.language},
        {"id", article.id.substr(0, 8)},
    };

    std::string tmpl = trimUnicode(settings.template_);
    if (tmpl.empty()) tmpl = "{title}";

    std::u32string text = utf8ToUtf32(expandPlaceholders(tmpl, values));
    // Brackets go first, because the space they leave joins the separators around it: with no
    // author, "T - () - S" becomes "T -   - S" and then "T - S".
    text = dropEmptyBrackets(text);
    text = collapseSeparatorRuns(text);
    text = dropLeadingSeparators(text);
    text = dropTrailingSeparators(text);

    std::string name = trimUnicode(utf32ToUtf8(text));
    // Reached when the template yields nothing, for example "{author}" for an article without one.
    if (name.empty()) name = article.title;
    if (name.empty()) name = "untitled";
    return sanitizeFilename(name, settings) + "." + formatExtension(format);
}

}  // namespace qb::output
