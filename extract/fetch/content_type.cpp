/*
 * Cuts the media type and the charset out of a Content-Type value by plain text search.
 */
#include "extract/fetch/content_type.h"

#include "core/helpers.h"

namespace qb::extract {

std::string mediaTypeOf(const std::string& contentType) {
    // Without a semicolon, find returns npos and substr keeps the whole value.
    return qb::toLowerAscii(qb::trim(contentType.substr(0, contentType.find(';'))));
}

std::string charsetOf(const std::string& contentType) {
    const std::string type = qb::toLowerAscii(contentType);
    const std::size_t at = type.find("charset=");
    if (at == std::string::npos) return {};
    std::string charset = type.substr(at + 8);
    charset = charset.substr(0, charset.find_first_of("; "));
    // After lower-casing, a value of charset="UTF-8" ends as utf-8.
    if (!charset.empty() && (charset.front() == '"' || charset.front() == '\'')) charset.erase(0, 1);
    if (!charset.empty() && (charset.back() == '"' || charset.back() == '\'')) charset.pop_back();
    return charset;
}

}  // namespace qb::extract
