/*
 * Converts between code points and UTF-8 bytes. The decoder takes the sequence length from the
 * lead byte and moves on by at least one byte per round, so it ends on broken input too.
 */
#include "spider/utf8.h"

#include "core/utf8_codec.h"

namespace qb::spider {

std::string utf8Encode(std::uint32_t cp) {
    std::string out;
    qb::detail::appendUtf8(out, cp);
    return out;
}

std::u32string utf8Decode(const std::string& text) {
    std::u32string out;
    const std::size_t n = text.size();
    // Going through unsigned char keeps bytes above 7F from widening as negative numbers.
    auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])); };
    std::size_t i = 0;
    while (i < n) {
        const std::uint32_t b = at(i);
        if (b < 0x80) {
            out += static_cast<char32_t>(b);
            i += 1;
        } else if (b >= 0xC0 && b <= 0xDF && i + 2 <= n) {
            // The bytes C3 A9 give 3 << 6 | 0x29, which is 0xE9.
            out += static_cast<char32_t>(((b & 0x1F) << 6) | (at(i + 1) & 0x3F));
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF && i + 3 <= n) {
            out += static_cast<char32_t>(((b & 0x0F) << 12) | ((at(i + 1) & 0x3F) << 6) | (at(i + 2) & 0x3F));
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF7 && i + 4 <= n) {
            out += static_cast<char32_t>(((b & 0x07) << 18) | ((at(i + 1) & 0x3F) << 12) | ((at(i + 2) & 0x3F) << 6) |
                                         (at(i + 3) & 0x3F));
            i += 4;
        } else {
            i += 1;
        }
    }
    return out;
}

}  // namespace qb::spider
