#pragma once
#include <cstdint>
#include <string>

namespace qbtest {

// The gzip form of the bytes (as a server sends with Content-Encoding: gzip).
std::string gzipOf(const std::string& bytes);

// The gzip form of count bytes of zeros, made without holding them: a few kilobytes on the
// wire for every megabyte unpacked.
std::string gzipZeros(std::uint64_t count);

}  // namespace qbtest
