#include "net/helper_json.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace qb::net::detail {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the number token that starts at start (its digits, sign, point and exponent).
std::size_t numberEnd(std::string_view text, std::size_t start) {
    const std::string_view signs = "+-.eE";
    std::size_t end = start + 1;
    while (end < text.size() && (isDigit(text[end]) || signs.find(text[end]) != std::string_view::npos)) ++end;
    return end;
}

// The token, or the 64-bit bound on its side when it is an integer literal that does not
// fit. Tokens that are no valid integer literal (a fraction, an exponent, a leading zero)
// stay as they are.
std::string_view saturated(std::string_view token) {
    const bool negative = token.front() == '-';
    const std::string_view digits = token.substr(negative ? 1 : 0);
    if (digits.empty() || (digits.front() == '0' && digits.size() > 1)) return token;
    for (const char c : digits)
        if (!isDigit(c)) return token;
    std::errc error{};
    if (negative) {
        int64_t value = 0;
        error = std::from_chars(token.data(), token.data() + token.size(), value).ec;
    } else {
        uint64_t value = 0;
        error = std::from_chars(token.data(), token.data() + token.size(), value).ec;
    }
    if (error != std::errc::result_out_of_range) return token;
    return negative ? "-9223372036854775808" : "18446744073709551615";
}

}  // namespace

nlohmann::json parseRequestJson(std::string_view text) {
    const nlohmann::json invalid(nlohmann::json::value_t::discarded);
    if (text.size() > kRequestJsonLimit) return invalid;
    // One pass outside strings counts the nesting and rewrites the long integers.
    std::string kept;
    kept.reserve(text.size());
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (inString) {
            const std::size_t n = c == '\\' && i + 1 < text.size() ? 2 : 1;
            inString = c != '"';
            kept.append(text.substr(i, n));
            i += n;
            continue;
        }
        if (c == '-' || isDigit(c)) {
            const std::size_t end = numberEnd(text, i);
            kept.append(saturated(text.substr(i, end - i)));
            i = end;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kRequestJsonDepth) return invalid;
        } else if (c == ']' || c == '}') {
            --depth;
        }
        kept += c;
        ++i;
    }
    return nlohmann::json::parse(kept, nullptr, false);
}

}  // namespace qb::net::detail
