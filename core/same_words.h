#pragma once
// Whether two texts say the same thing, whatever their case, punctuation and spacing.
#include <string_view>

namespace qb {

// True when both texts have letters or digits (any script, with their marks) and give the same
// ones in the same order once case folded (foldCodePoint): punctuation, symbols and white space
// of every script aside, the one says the other and nothing more. Stops at the first difference.
bool saysSameWords(std::string_view a, std::string_view b);

}  // namespace qb
