#pragma once
#include <functional>
#include <string>
#include <vector>

// The pieces of a URL query ("a=1&b=2").
namespace qb::extract::detail {

// The pieces of a URL query split at every "&", empty pieces included.
std::vector<std::string> queryPieces(const std::string& query);
// The key of a piece (text before the first "="), and its value (after it; "" without one),
// each percent-decoded with "+" as a blank.
std::string queryPieceKey(const std::string& piece);
std::string queryPieceValue(const std::string& piece);

// The query without its empty pieces and without the pieces whose lower-cased key isDropped
// selects; the kept pieces unchanged, joined with "&".
std::string withoutQueryPieces(const std::string& query,
                               const std::function<bool(const std::string& lowerKey)>& isDropped);

}  // namespace qb::extract::detail
