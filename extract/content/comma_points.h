#pragma once
#include <string_view>

// What the commas of a paragraph's text are worth to the content scorer: a sign of prose, unless
// they only part names.
namespace qb::extract::detail {

// 1 plus the commas of the text: ",", the Arabic comma and the fullwidth comma.
int commaScore(std::string_view text);

// True when the text is a list of names only: it reads as a list of names (readsAsNameList) and
// every item of it, between commas and semicolons, could be a name:
//   - no item starts with a digit of any script (an age, a quantity, a place or a time);
//   - the text holds no "=", "{" or "}" (code);
//   - of the items that start with a letter of a script with capitals, at most a quarter start
//     with a small letter ("de la Torre", "and Ann Roe"; not a poem's "the nets, the oars").
bool listsNamesOnly(std::string_view text);

}  // namespace qb::extract::detail
