/*
 * Builds PNG and GIF files byte by byte in memory, and decodes pictures with stb_image so that
 * their pixels can be compared. The PNG makers share the chunk and header writers, and those given
 * real pixels pass through makePng, where zlib packs the rows. The GIF makers share one header
 * function and GifCodes, which packs their LZW codes. Some results are meant to be extreme: a
 * header without pixels, or far more data than the stated size needs.
 */
#include "support/test_images.h"

#include <stb_image.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace qbtest {

namespace {

void putBe32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void putLe16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// The length counts the body alone, while the checksum covers the type and the body. The type must
// have four characters.
void putChunk(std::string& out, const char* type, const std::string& body) {
    putBe32(out, static_cast<std::uint32_t>(body.size()));
    const std::string typed = std::string(type, 4) + body;
    out += typed;
    putBe32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                  static_cast<uInt>(typed.size()))));
}

std::string ihdr(std::uint32_t width, std::uint32_t height, int colorType, int bitDepth, bool interlaced = false) {
    std::string body;
    putBe32(body, width);
    putBe32(body, height);
    body += static_cast<char>(bitDepth);
    body += static_cast<char>(colorType);
    // The compression and filter methods, both 0, the one value PNG defines for each.
    body += std::string(2, '\0');
    body += static_cast<char>(interlaced ? 1 : 0);
    return body;
}

// The literal also holds a closing zero, so its users copy exactly 8 bytes.
const char kPngSignature[] = "\x89PNG\r\n\x1a\n";

// Samples per pixel. Palette pictures (type 3) are refused, as no palette chunk is written.
int channelsOf(int colorType) {
    switch (colorType) {
        case 0: return 1;
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: throw std::invalid_argument("colour type");
    }
}

}  // namespace

std::string makePng(int width, int height, int colorType, int bitDepth, const std::string& rows, bool interlaced) {
    // Rows are rounded up to whole bytes: 10 grey pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
    const size_t rowBytes = (static_cast<size_t>(width) * channelsOf(colorType) * bitDepth + 7) / 8;
    if (rows.size() != rowBytes * height) throw std::invalid_argument("row data size");
    // The passes below copy pixels as whole bytes, which smaller depths do not have.
    if (interlaced && bitDepth < 8) throw std::invalid_argument("interlaced pictures of whole bytes only");
    std::string raw;
    if (!interlaced) {
        raw.reserve((rowBytes + 1) * height);
        for (int y = 0; y < height; ++y) {
            // Each row starts with its filter type; 0 means that the bytes are stored unchanged.
            raw += '\0';
            raw.append(rows, y * rowBytes, rowBytes);
        }
    } else {
        // The seven passes of Adam7, each a small picture of its own rows.
        const size_t pixelBytes = rowBytes / static_cast<size_t>(width);
        // The first column and row of each pass, then its steps. A 3x3 picture yields 1, 0, 0, 1,
        // 2, 2 and 3 pixels in the seven passes, 9 together.
        const int x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
        const int dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
        for (int pass = 0; pass < 7; ++pass) {
            // A pass without columns must not leave filter bytes behind. One without rows is
            // skipped by the loop itself.
            if (x0[pass] >= width) continue;
            for (int y = y0[pass]; y < height; y += dy[pass]) {
                raw += '\0';
                for (int x = x0[pass]; x < width; x += dx[pass])
                    raw.append(rows, y * rowBytes + static_cast<size_t>(x) * pixelBytes, pixelBytes);
            }
        }
    }
    // An upper limit for the buffer; compress replaces it with the real size, to which the string
    // is then cut.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(packedSize);

    std::string out(kPngSignature, 8);
    putChunk(out, "IHDR", ihdr(width, height, colorType, bitDepth, interlaced));
    putChunk(out, "IDAT", packed);
    putChunk(out, "IEND", "");
    return out;
}

std::string solidPng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    std::string rows;
    const char px[4] = {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b), static_cast<char>(a)};
    for (int i = 0; i < width * height; ++i) rows.append(px, 4);
    return makePng(width, height, 6, 8, rows);
}

std::string noisePng(int width, int height, unsigned seed) {
    // The standard fixes this generator's sequence, so a seed gives the same picture everywhere.
    // Its random bytes hardly compress, which keeps the file about as large as its pixels.
    std::mt19937 random(seed);
    std::string rows(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, '\0');
    for (char& c : rows) c = static_cast<char>(random() & 0xff);
    return makePng(width, height, 2, 8, rows);
}

std::string dataUrl(const std::string& mediaType, const std::string& bytes) {
    static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string url = "data:" + mediaType + ";base64,";
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        // Gathers three bytes into 24 bits, with zeros for missing ones, to be cut into four
        // groups of 6. The single byte "M" (77) gives groups 19 and 16, so "TQ", and as n is 1 the
        // last two places become "==".
        for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k) url += k <= n ? alphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return url;
}

// Ends after the header, so a decoder learns the size but finds no pixels.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    std::string out(kPngSignature, 8);
    putChunk(out, "IHDR", ihdr(width, height, 6, 8));
    return out;
}

// The header states one RGBA pixel, which needs 5 bytes with its filter byte; the data inflates to
// inflatedBytes zeros. They are compressed in steps, so the inflated size is not held in memory.
std::string inflatingPng(std::uint64_t inflatedBytes) {
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflate");
    const std::string zeros(1 << 20, '\0');
    std::string packed;
    std::string out(1 << 16, '\0');
    std::uint64_t left = inflatedBytes;
    int flush = Z_NO_FLUSH;
    do {
        const auto n = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = n;
        left -= n;
        // The last portion must carry Z_FINISH. For 1.5 MiB there are two rounds: 1 MiB without
        // it, then 0.5 MiB with it.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means that deflate may hold more, so it is called again until room
        // is left.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            packed.append(out, 0, out.size() - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    std::string png(kPngSignature, 8);
    putChunk(png, "IHDR", ihdr(1, 1, 6, 8));
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", "");
    return png;
}

namespace {

// LZW codes of any width, packed low bit first into GIF sub-blocks.
class GifCodes {
public:
    void put(unsigned code, int width) {
        // Fewer than 8 bits wait here between calls. Code 256 at 9 bits writes byte 0 and leaves a
        // 1; code 5 at 9 bits then gives 1 | 5 << 1 = 11, writes that byte and leaves 2 bits.
        acc_ |= static_cast<std::uint64_t>(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            data_ += static_cast<char>(acc_ & 0xFF);
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    std::size_t size() const { return data_.size(); }
    // The sub-blocks and their terminator.
    std::string blocks() {
        // Fills the last byte up with zero bits, so no further code may be put after this.
        if (bits_ > 0) data_ += static_cast<char>(acc_ & 0xFF);
        bits_ = 0;
        std::string out;
        // A sub-block states its length in one byte, hence 255 at most: 600 bytes become 255, 255
        // and 90.
        for (std::size_t i = 0; i < data_.size(); i += 255) {
            const std::size_t n = std::min<std::size_t>(255, data_.size() - i);
            out += static_cast<char>(n);
            out.append(data_, i, n);
        }
        return out + '\0';
    }

private:
    std::string data_;
    std::uint64_t acc_ = 0;
    int bits_ = 0;
};

// The screen, its 256-colour table, the transparency and the frame's header up to its LZW codes.
std::string gifBeforeCodes(int width, int height, const std::vector<std::uint32_t>& paletteRgb,
                           std::optional<std::uint8_t> transparent) {
    std::string out = "GIF89a";
    putLe16(out, width);
    putLe16(out, height);
    out += static_cast<char>(0xF7);  // global table of 256 entries
    out += '\0';
    out += '\0';
    for (int i = 0; i < 256; ++i) {
        // The table was announced with 256 entries, so those missing from the palette are written
        // as black.
        const std::uint32_t c = i < static_cast<int>(paletteRgb.size()) ? paletteRgb[i] : 0;
        out += static_cast<char>((c >> 16) & 0xFF);
        out += static_cast<char>((c >> 8) & 0xFF);
        out += static_cast<char>(c & 0xFF);
    }
    if (transparent) {
        // The transparency block must come before the image it applies to. Its zero bytes are
        // added separately, since a C string would end at them.
        out += "\x21\xF9\x04\x01";
        out += std::string(2, '\0');
        out += static_cast<char>(*transparent);
        out += '\0';
    }
    out += '\x2C';
    putLe16(out, 0);
    putLe16(out, 0);
    putLe16(out, width);
    putLe16(out, height);
    out += '\0';
    out += '\x08';  // LZW minimum code size
    return out;
}

// The literals take 0 to 255, so these two follow and the dictionary starts at 258.
constexpr unsigned kGifClear = 256, kGifEnd = 257;

}  // namespace

std::string overlongGif(std::size_t fileBytes) {
    std::string out = gifBeforeCodes(16, 16, {0x000000, 0xFFFFFF}, std::nullopt);
    // After each clear, a literal and then every next code in turn, each naming the string of the
    // one before and one more pixel: the dictionary's strings grow to 3,800 pixels.
    GifCodes codes;
    int width = 9;
    // Checked between rounds, so the file can exceed fileBytes by about one round. A round takes
    // some 5.4 kB and stands for 3838 * 3839 / 2 = 7,367,041 pixels, in a frame of 256.
    while (codes.size() + out.size() < fileBytes) {
        // The clear code still has the width reached before it; only the codes after it are back
        // at 9 bits.
        codes.put(kGifClear, width);
        width = 9;
        codes.put(0, width);
        for (unsigned code = 258; code < 4095; ++code) {
            codes.put(code, width);
            // Widens when the decoder does: after code 511, 512 & 511 is 0, so code 512 is written
            // with 10 bits. The limit is 12.
            if (((code + 1) & ((1u << width) - 1)) == 0 && width < 12) ++width;
        }
    }
    codes.put(kGifEnd, width);
    return out + codes.blocks() + '\x3B';
}

std::string makeGif(int width, int height, const std::vector<std::uint32_t>& paletteRgb,
                    const std::vector<std::uint8_t>& indices, std::optional<std::uint8_t> transparent) {
    // Literal codes only, 9 bits each, with a clear code often enough that the width never grows.
    GifCodes codes;
    for (size_t i = 0; i < indices.size(); ++i) {
        // A decoder adds an entry for each literal after the first, so 200 of them fill it up to
        // 258 + 199 = 457, below the 512 where codes would widen.
        if (i % 200 == 0) codes.put(kGifClear, 9);
        codes.put(indices[i], 9);
    }
    codes.put(kGifEnd, 9);
    return gifBeforeCodes(width, height, paletteRgb, transparent) + codes.blocks() + '\x3B';
}

// Gives 0xRRGGBB. The position is not checked and must lie inside a picture that was decoded.
std::uint32_t Decoded::at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return (static_cast<std::uint32_t>(rgb[i]) << 16) | (rgb[i + 1] << 8) | rgb[i + 2];
}

Decoded decodeImage(const std::string& bytes) {
    Decoded d;
    // Asks for three channels whatever the file has, so alpha is dropped from rgb, while channels
    // keeps the file's own count.
    unsigned char* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                              static_cast<int>(bytes.size()), &d.width, &d.height, &d.channels, 3);
    if (!px) return d;
    // Copied, because the decoder's buffer is freed right after.
    d.rgb.assign(px, px + static_cast<size_t>(d.width) * d.height * 3);
    stbi_image_free(px);
    d.ok = true;
    return d;
}

}  // namespace qbtest
