#pragma once
#include <string_view>

// A text that lists names (authors, tags, places) parted by commas instead of saying something
// in sentences: its commas are no sign of prose.
namespace qb::extract::detail {

// The fewest commas of a list of names.
inline constexpr int kNameListCommas = 5;
// A list's items have fewer words than this on average, counted a comma each.
inline constexpr int kNameListWordsPerComma = 4;

// True when the text has kNameListCommas commas at least (",", the Arabic comma or the fullwidth
// comma; a comma between two digits parts a number, not items) and fewer than
// kNameListWordsPerComma words for each of them: "Jane Doe, John Roe, A. N. Other, ...".
bool readsAsNameList(std::string_view text);

}  // namespace qb::extract::detail
