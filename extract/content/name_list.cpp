#include "extract/content/name_list.h"

#include <cstdint>
#include <string>

#include "core/output_text.h"

namespace qb::extract::detail {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The byte length of the comma at pos, or 0.
std::size_t commaAt(std::string_view text, std::size_t pos) {
    if (text[pos] == ',') return 1;
    if (text.compare(pos, 2, "\u060c") == 0) return 2;
    if (text.compare(pos, 3, "\uff0c") == 0) return 3;
    return 0;
}

}  // namespace

bool readsAsNameList(std::string_view text) {
    // The text with its commas made blanks, for the words between them.
    std::string words;
    words.reserve(text.size());
    std::int64_t commas = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t comma = commaAt(text, pos);
        if (comma == 0) {
            words += text[pos++];
            continue;
        }
        const bool inNumber = comma == 1 && pos > 0 && isDigit(text[pos - 1]) && pos + 1 < text.size() &&
                              isDigit(text[pos + 1]);
        if (!inNumber) ++commas;
        words += ' ';
        pos += comma;
    }
    if (commas < kNameListCommas) return false;
    return qb::countWords(words) < kNameListWordsPerComma * commas;
}

}  // namespace qb::extract::detail
