#include "net/device_text.h"

#include "core/utf8_codec.h"

namespace qb::net::detail {

std::string cleanDeviceText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t len = qb::detail::utf8SequenceAt(text, i, &cp);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (cp == '\t' || cp == '\n' || cp == '\r') {
            out += ' ';
        } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
            // dropped
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

std::string cutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    std::size_t end = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    for (int step = 0; step < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++step)
        --end;
    return std::string(text.substr(0, end));
}

namespace {

// False when text opens more than kMaxDeviceJsonDepth containers at once (brackets inside
// strings do not count). Exact for valid JSON; for other text the parse fails anyway.
bool nestsWithinLimit(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDeviceJsonDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

nlohmann::json parseDeviceJson(std::string_view text) {
    // A parse with a callback would be quadratic in the length of an array of objects.
    if (!nestsWithinLimit(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

nlohmann::json cleanDeviceJson(const nlohmann::json& value) {
    if (value.is_string()) return cleanDeviceText(value.get_ref<const std::string&>());
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& item : value) out.push_back(cleanDeviceJson(item));
        return out;
    }
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [key, item] : value.items()) out[cleanDeviceText(key)] = cleanDeviceJson(item);
        return out;
    }
    return value;
}

}  // namespace qb::net::detail
