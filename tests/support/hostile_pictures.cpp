/*
 * Writes a PNG and a GIF byte by byte, each with compressed data that unpacks to far more than its
 * picture needs. The PNG is a run of zeros put through zlib and wrapped in checksummed chunks; the
 * GIF is a hand-packed LZW stream cut into sub-blocks. Both are built in memory and returned
 * whole.
 */
#include "support/hostile_pictures.h"

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace qbtest {

namespace {

// Highest byte first, as PNG stores its numbers; GIF's are lowest byte first, hence put16le.
void put32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The length counts the data alone, while the checksum covers the four type letters as well.
void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                static_cast<uInt>(typed.size()))));
}

void put16le(std::string& out, int value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

}  // namespace

std::string inflateBombPng(std::uint64_t inflatedBytes) {
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit");
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<unsigned char> out(1 << 16);
    std::string compressed;
    std::uint64_t left = inflatedBytes;
    int flush = Z_NO_FLUSH;
    do {
        const auto now = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
        left -= now;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = zeros.data();
        z.avail_in = now;
        // Drains zlib until it leaves room in the buffer; going on sooner would drop pending
        // output.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            compressed.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32(header, 1);
    put32(header, 1);
    // Such a picture needs only 4 bytes of image data: a filter byte and three samples.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", compressed);
    chunk(png, "IEND", "");
    return png;
}

std::string endlessLzwGif(std::size_t codeBytes) {
    std::string gif = "GIF89a";
    put16le(gif, 16);
    put16le(gif, 16);
    gif += '\xF7';  // a global table of 256 colours
    gif += std::string(2, '\0');
    for (int i = 0; i < 256; ++i) gif += std::string{static_cast<char>(i), static_cast<char>(i), static_cast<char>(i)};
    gif += '\x2C';
    put16le(gif, 0);
    put16le(gif, 0);
    put16le(gif, 16);
    put16le(gif, 16);
    gif += '\0';
    gif += '\x08';  // LZW minimum code size

    // Codes packed from the low bit; the code size grows as the decoder's table does.
    std::string data;
    std::uint32_t bits = 0;
    int held = 0;
    // Puts a code above the bits still held and passes on whole bytes; at most 7 bits stay for the
    // next call.
    auto emit = [&](int code, int size) {
        bits |= static_cast<std::uint32_t>(code) << held;
        held += size;
        while (held >= 8) {
            data += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            held -= 8;
        }
    };
    // With a minimum code size of 8, codes 0 to 255 are colours, 256 clears the table, 257 ends
    // the data and 258 is the first free one.
    constexpr int kClear = 256;
    int size = 9;
    // Checked only between rounds of about 5.4 KB, so the data can pass codeBytes by nearly one
    // round. The strings grow by a pixel a code, 1 + 2 + 3 and so on, so the 23rd code already
    // fills the 256 pixels of the frame.
    while (data.size() < codeBytes) {
        emit(kClear, size);  // at the size the table had reached
        size = 9;
        emit(0, size);
        // Each code is the next one the table defines: the last string and its own first character.
        for (int avail = kClear + 2; avail < 4095; ++avail) {
            emit(avail, size);
            // The width grows when the next code no longer fits: after 511 it goes from 9 to 10
            // bits, after 1023 to 11 and after 2047 to 12.
            if (((avail + 1) & ((1 << size) - 1)) == 0 && avail + 1 <= 0x0FFF) ++size;
        }
    }
    emit(kClear + 1, size);
    if (held > 0) data += static_cast<char>(bits & 0xFF);
    // GIF data comes in blocks of at most 255 bytes, each after its length; a length of 0 ends
    // them.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::string block = data.substr(at, 255);
        gif += static_cast<char>(block.size());
        gif += block;
    }
    gif += '\0';
    gif += '\x3B';
    return gif;
}

}  // namespace qbtest
