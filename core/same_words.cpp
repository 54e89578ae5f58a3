#include "core/same_words.h"

#include "core/letter_case.h"
#include "core/output_text.h"
#include "core/utf8_codec.h"

namespace qb {

std::u32string wordLetters(std::string_view text) {
    std::u32string letters;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        if (cp >= 0x80) {
            length = detail::utf8SequenceAt(text, i, &cp);
            if (length == 0) {
                ++i;  // a byte that is not UTF-8 says nothing
                continue;
            }
        }
        i += length;
        if (isLetterOrDigit(cp)) letters += foldCodePoint(cp);
    }
    return letters;
}

bool saysSameWords(std::string_view a, std::string_view b) {
    const std::u32string letters = wordLetters(a);
    return !letters.empty() && letters == wordLetters(b);
}

}  // namespace qb
