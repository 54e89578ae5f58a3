#include "extract/content/comma_points.h"

#include "core/letter_case.h"
#include "core/output_text.h"
#include "core/utf8_codec.h"
#include "extract/content/name_list.h"

namespace qb::extract::detail {

namespace {

bool isComma(char32_t cp) { return cp == U',' || cp == U'\u060c' || cp == U'\uff0c'; }

bool partsItems(char32_t cp) { return isComma(cp) || cp == U';' || cp == U'\u061b' || cp == U'\uff1b'; }

// A letter of Latin, Greek, Cyrillic or Armenian: the scripts written with capitals.
bool isCasedScriptLetter(char32_t cp) {
    return (cp >= 0x41 && cp <= 0x24F) || (cp >= 0x370 && cp <= 0x58F) || (cp >= 0x1E00 && cp <= 0x1FFF) ||
           (cp >= 0xFF21 && cp <= 0xFF5A);
}

// How an item of a list starts: with its first letter or digit.
enum class Lead { none, digit, capital, small, uncased };

Lead leadOf(char32_t cp) {
    if (isDecimalDigit(cp)) return Lead::digit;
    if (foldCodePoint(cp) != cp) return Lead::capital;
    return isCasedScriptLetter(cp) ? Lead::small : Lead::uncased;
}

}  // namespace

int commaScore(std::string_view text) {
    int commas = 1;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        const std::size_t size = qb::detail::utf8SequenceAt(text, pos, &cp);
        if (size != 0 && isComma(cp)) ++commas;
        pos += size == 0 ? 1 : size;
    }
    return commas;
}

bool listsNamesOnly(std::string_view text) {
    if (!readsAsNameList(text)) return false;
    std::size_t capital = 0;
    std::size_t small = 0;
    Lead lead = Lead::none;  // of the open item
    char32_t before = 0;     // the code point before this one
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        const std::size_t size = qb::detail::utf8SequenceAt(text, pos, &cp);
        pos += size == 0 ? 1 : size;
        if (size == 0) continue;
        if (cp == U'=' || cp == U'{' || cp == U'}') return false;
        // A comma between two digits parts a number ("1,2" after a name), not items.
        char32_t after = 0;
        const bool inNumber = cp == U',' && isDecimalDigit(before) &&
                              qb::detail::utf8SequenceAt(text, pos, &after) != 0 && isDecimalDigit(after);
        before = cp;
        if (partsItems(cp) && !inNumber) {
            lead = Lead::none;
        } else if (lead == Lead::none && qb::isLetterOrDigit(cp)) {
            lead = leadOf(cp);
            if (lead == Lead::digit) return false;
            capital += lead == Lead::capital;
            small += lead == Lead::small;
        }
    }
    return 4 * small <= capital + small;
}

}  // namespace qb::extract::detail
