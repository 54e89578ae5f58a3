#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qb::net::detail {

// Makes text that came from a device (reply bodies, header values, library error texts)
// safe to show and to put into JSON: invalid UTF-8 becomes U+FFFD, line breaks and tabs
// become spaces, other control characters (C0, DEL, C1) are dropped.
std::string cleanDeviceText(std::string_view text);

// The longest prefix of text that has at most maxBytes bytes and does not end inside a
// UTF-8 sequence.
std::string cutUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace qb::net::detail
