/*
 * Builds filesystem paths from UTF-8 text, checking the whole string first so that malformed bytes
 * end in one known exception before a path is made.
 */
#include "core/utf8_path.h"

#include <cstdint>
#include <cstring>
#include <system_error>

#include "core/utf8_codec.h"

namespace qb::detail {

bool isValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII are the common case: eight bytes are tested at a time.
        if (text.size() - i >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, 8);
            // Each mask bit is the top bit of one byte, so byte order does not matter; memcpy
            // allows the read at any alignment.
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t len = utf8SequenceAt(text, i);
        if (len == 0) return false;
        // Steps over the whole sequence: "é" (C3 A9) advances i by 2.
        i += len;
    }
    return true;
}

std::filesystem::path utf8Path(const std::string& utf8) {
    if (!isValidUtf8(utf8))
        throw std::filesystem::filesystem_error("Cannot convert character sequence",
                                                std::make_error_code(std::errc::illegal_byte_sequence));
    return std::filesystem::path(utf8);
}

}  // namespace qb::detail
