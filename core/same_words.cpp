#include "core/same_words.h"

#include "core/letter_case.h"
#include "core/output_text.h"
#include "core/utf8_codec.h"

namespace qb {

namespace {

// The next letter or digit of the text at or after pos, case folded, with pos moved past it;
// 0 at the end. A byte that is not UTF-8 says nothing.
char32_t nextLetter(std::string_view text, std::size_t& pos) {
    while (pos < text.size()) {
        char32_t cp = static_cast<unsigned char>(text[pos]);
        std::size_t length = 1;
        if (cp >= 0x80) {
            length = detail::utf8SequenceAt(text, pos, &cp);
            if (length == 0) {
                ++pos;
                continue;
            }
        }
        pos += length;
        if (isLetterOrDigit(cp)) return foldCodePoint(cp);
    }
    return 0;
}

}  // namespace

bool saysSameWords(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    for (bool any = false;; any = true) {
        const char32_t x = nextLetter(a, i);
        if (x != nextLetter(b, j)) return false;
        if (x == 0) return any;
    }
}

}  // namespace qb
