#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qbtest {

// The gzip form of the pieces that next gives (it points the view at bytes it keeps alive
// and returns false after the last), which are never held together.
std::string gzipPieces(const std::function<bool(std::string_view&)>& next);

// The gzip form of the bytes (as a server sends with Content-Encoding: gzip).
std::string gzipOf(const std::string& bytes);

// The gzip form of count bytes of zeros, made without holding them: a few kilobytes on the
// wire for every megabyte unpacked.
std::string gzipZeros(std::uint64_t count);

}  // namespace qbtest
