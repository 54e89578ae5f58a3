/*
 * Decides whether bytes from the network come from a CrossPoint reader and extracts what discovery
 * keeps. Both parsers check first and write their output last, after cleaning the text for
 * display.
 */
#include "net/discovery_reply.h"

#include "core/helpers.h"
#include "net/device_text.h"

namespace qb::net::detail {

namespace {

// The port after the last ";": 1 to 5 digits with a value from 1 to 65535.
bool parsePort(const std::string& text, int& port) {
    // At most five digits keep the value at 99999 or below, so it cannot overflow before the range
    // check.
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = value;
    return true;
}

}  // namespace

bool parseHelloReply(const std::string& text, FoundReader& reader) {
    const std::string t = trim(text);
    // The lowered copy serves only for matching; positions found in it are applied to t, so both
    // must have the same length.
    const std::string l = toLowerAscii(t);
    if (l.compare(0, 10, "crosspoint") != 0) return false;

    std::string name;
    const auto marker = l.find("(on ");
    if (marker != std::string::npos) {
        const auto from = marker + 4;
        const auto close = t.find(')', from);
        if (close == std::string::npos) return false;
        name = trim(t.substr(from, close - from));
    }

    // "crosspoint (on desk);82" gives hostname "desk" and port 82. A bare "crosspoint" is accepted
    // with an empty name and port 81, but a semicolon without a valid port after it rejects the
    // whole reply.
    int port = 81;
    const auto semicolon = t.rfind(';');
    if (semicolon != std::string::npos && !parsePort(trim(t.substr(semicolon + 1)), port)) return false;

    reader.hostname = trim(cleanDeviceText(name));
    reader.wsPort = port;
    reader.raw = trim(cleanDeviceText(t));
    return true;
}

bool acceptStatusReply(const std::string& reply, std::string& body) {
    if (reply.compare(0, 7, "HTTP/1.") != 0) return false;
    const auto split = reply.find("\r\n\r\n");
    if (split == std::string::npos) return false;
    // Skips the four bytes of the blank line, so the keys are looked for in the body and not in
    // the headers.
    const std::string rest = reply.substr(split + 4);
    const std::string lower = toLowerAscii(rest);
    if (lower.find("\"version\"") == std::string::npos || lower.find("\"mode\"") == std::string::npos)
        return false;
    body = trim(cleanDeviceText(rest));
    return true;
}

}  // namespace qb::net::detail
