#pragma once
// Where the characters a reader sees start in UTF-8 text, so that text is cut only between them.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

// The byte offsets at which the text's characters start, then the text's size. A character is a
// code point with the combining marks (vowel signs included), variation selectors, skin tones
// and joiners after it (and the code point a joiner joins, or the consonant a virama joins in
// a conjunct), or a pair of regional indicators (a flag); a byte that is not UTF-8 is a
// character of its own.
std::vector<std::size_t> characterStarts(std::string_view text);
// The number of the text's characters (characterStarts less the size), without a list of them.
std::size_t characterCount(std::string_view text);

namespace detail {
// nextCharacterStart where its ASCII shortcut does not serve.
std::size_t nextCharacterStartPastAscii(std::string_view text, std::size_t pos, char32_t* first,
                                        std::size_t* firstLength);
}  // namespace detail

// Where the character after the one that starts at pos begins (the text's size after the last);
// pos is a character's start. The character's first code point and its length in bytes are
// stored when asked for (U+FFFD of length 1 for a byte that is not UTF-8).
inline std::size_t nextCharacterStart(std::string_view text, std::size_t pos, char32_t* first = nullptr,
                                      std::size_t* firstLength = nullptr) {
    // Nothing joins an ASCII code point that ASCII follows.
    if (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80 &&
        (pos + 1 == text.size() || static_cast<unsigned char>(text[pos + 1]) < 0x80)) {
        if (first) *first = static_cast<unsigned char>(text[pos]);
        if (firstLength) *firstLength = 1;
        return pos + 1;
    }
    return detail::nextCharacterStartPastAscii(text, pos, first, firstLength);
}

// The text's first count characters (all of it when it has no more).
std::string firstCharacters(std::string_view text, std::size_t count);

// The text shortened in the middle ("ab...yz") until width(text) fits; unchanged when it
// fits or has 7 characters or fewer; at least two characters on each side, and never cut
// inside a character.
std::string middleEllipsis(const std::string& text, float maxWidth, const std::function<float(const std::string&)>& width);

}  // namespace qb
