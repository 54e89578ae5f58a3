/*
 * Splits a URL query at "&" and filters the pieces by their decoded keys; kept pieces are copied
 * as they came, not decoded and encoded again, so their spelling survives.
 */
#include "extract/fetch/url_query.h"

#include "core/helpers.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

std::vector<std::string> queryPieces(const std::string& query) { return qb::splitAt(query, '&'); }

std::string queryPieceKey(const std::string& piece) { return percentDecode(piece.substr(0, piece.find('=')), true); }

std::string queryPieceValue(const std::string& piece) {
    // Only the first "=" separates: "a=b=c" has the value "b=c".
    const std::size_t eq = piece.find('=');
    return eq == std::string::npos ? std::string() : percentDecode(piece.substr(eq + 1), true);
}

std::string withoutQueryPieces(const std::string& query,
                               const std::function<bool(const std::string& lowerKey)>& isDropped) {
    std::string kept;
    for (const std::string& piece : queryPieces(query)) {
        // Decoding comes before lower-casing, so "%41b=1" is tested as "ab".
        if (piece.empty() || isDropped(qb::toLowerAscii(queryPieceKey(piece)))) continue;
        if (!kept.empty()) kept += '&';
        kept += piece;
    }
    return kept;
}

}  // namespace qb::extract::detail
