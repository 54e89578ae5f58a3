#pragma once
#include "core/article.h"
#include "extract/http.h"

#include <map>
#include <string>

namespace qb::extract {

// Downloads the distinct image sources of an article, at most four at a time, and
// decodes data: URLs locally. The result maps each source, as written in the article,
// to its bytes; an image that cannot be had is absent. cancel may be null. Never throws.
std::map<std::string, std::string> fetchImages(const qb::Article& article, const CancelTest* cancel);

}  // namespace qb::extract

namespace qb::extract::detail {

// Lenient Base64 of both alphabets: characters outside them are skipped, left-over bits dropped.
std::string decodeBase64Lenient(const std::string& text);

// The bytes of a data: URL; empty when it has no comma or no payload.
std::string decodeDataUrl(const std::string& url);

}  // namespace qb::extract::detail
