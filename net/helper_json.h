#pragma once
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace qb::net::detail {

// The largest JSON body the helper reads: 64 KiB (POST /test needs only {host, port}).
inline constexpr std::size_t kRequestJsonLimit = 65536;
// How deep the objects and arrays of such a body may nest.
inline constexpr int kRequestJsonDepth = 32;

// A request body as JSON; discarded when it is not JSON, is longer than kRequestJsonLimit
// or nests deeper than kRequestJsonDepth, which is checked before anything is built. An
// integer literal beyond 64 bits stays an integer: it becomes the 64-bit bound on its side.
nlohmann::json parseRequestJson(std::string_view text);

}  // namespace qb::net::detail
