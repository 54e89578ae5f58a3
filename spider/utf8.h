#pragma once
#include <cstdint>
#include <string>

namespace qb::spider {

// The UTF-8 bytes of a code point (1 to 4 bytes; no range check).
std::string utf8Encode(std::uint32_t cp);

// The code points of a text, read leniently: a byte that starts no complete sequence is
// skipped; continuation bytes are not checked.
std::u32string utf8Decode(const std::string& text);

}  // namespace qb::spider
