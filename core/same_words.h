#pragma once
// Whether two texts say the same thing, whatever their case, punctuation and spacing.
#include <string>
#include <string_view>

namespace qb {

// The letters and digits of the text (any script, with their marks), case folded
// (foldCodePoint), in order: punctuation, symbols and white space of every script left out.
std::u32string wordLetters(std::string_view text);

// True when both texts have letters or digits and wordLetters gives the same for them: the one
// says the other and nothing more.
bool saysSameWords(std::string_view a, std::string_view b);

}  // namespace qb
