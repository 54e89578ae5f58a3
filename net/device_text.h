#pragma once
#include <nlohmann/json.hpp>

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

// JSON from a device, or a discarded value when the text is not JSON or nests deeper than
// kMaxDeviceJsonDepth (writing such a value again would exhaust the stack).
inline constexpr int kMaxDeviceJsonDepth = 64;
nlohmann::json parseDeviceJson(std::string_view text);

// A copy of value with every key and string passed through cleanDeviceText.
nlohmann::json cleanDeviceJson(const nlohmann::json& value);

}  // namespace qb::net::detail
