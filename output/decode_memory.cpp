#include "output/decode_memory.h"

#include <stb_image.h>

#include <algorithm>
#include <optional>

namespace qb::output::detail {

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// What stb_image reads of a PNG before it decodes: the header chunk, whether a tRNS chunk comes
// before the data, and the sizes of the data chunks.
struct PngFacts {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    int depth = 8;
    int colourType = 6;
    bool interlaced = false;
    bool transparency = false;
    std::uint64_t firstData = 0;  // the first IDAT chunk's length
    std::uint64_t allData = 0;    // all IDAT chunks' lengths
};

std::uint64_t bigEndian32(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

// The facts of a PNG file; nothing for another file or one cut before its header chunk ends.
std::optional<PngFacts> pngFacts(std::string_view file) {
    // The header chunk follows the signature: length, "IHDR", width, height, bit depth, colour
    // type, compression, filter, interlace.
    if (file.substr(0, kPngSignature.size()) != kPngSignature || file.size() < 29 || file.substr(12, 4) != "IHDR")
        return std::nullopt;
    PngFacts facts;
    facts.width = bigEndian32(file.substr(16, 4));
    facts.height = bigEndian32(file.substr(20, 4));
    facts.depth = static_cast<unsigned char>(file[24]);
    facts.colourType = static_cast<unsigned char>(file[25]);
    facts.interlaced = file[28] != 0;
    // Each chunk: length, type, data, checksum.
    for (std::size_t at = kPngSignature.size(); file.size() - at >= 8;) {
        const std::uint64_t length = bigEndian32(file.substr(at, 4));
        const std::string_view type = file.substr(at + 4, 4);
        if (type == "IDAT") {
            if (facts.allData == 0) facts.firstData = length;
            facts.allData += length;
        } else if (type == "tRNS" && facts.allData == 0) {
            facts.transparency = true;
        } else if (type == "IEND") {
            break;
        }
        if (length > file.size() - at - 8) break;
        at += 12 + static_cast<std::size_t>(length);
        if (at > file.size()) break;
    }
    return facts;
}

// A buffer that stb_image grows by doubling from its first size until need fits: its last size,
// and the one before that it is copied from.
struct Grown {
    std::uint64_t size = 0;
    std::uint64_t before = 0;
};
Grown grown(std::uint64_t first, std::uint64_t need) {
    Grown buffer{std::max<std::uint64_t>(first, 1), 0};
    while (buffer.size < need) {
        buffer.before = buffer.size;
        buffer.size *= 2;
    }
    return buffer;
}

// The samples a pixel of the colour type stores (a palette's index: one).
std::uint64_t pngSamples(int colourType) {
    if (colourType == 3) return 1;
    return (colourType & 2 ? 3 : 1) + (colourType & 4 ? 1 : 0);
}

// The bytes of a PNG's rows width pixels wide, each with its filter byte.
std::uint64_t pngRowBytes(const PngFacts& png, std::uint64_t samples, std::uint64_t width) {
    return (samples * width * static_cast<std::uint64_t>(png.depth) + 7) / 8 + 1;
}

std::uint64_t pngPeakBytes(const PngFacts& png) {
    const bool palette = png.colourType == 3;
    // Samples filtered and inflated, and those unfiltered (stb adds alpha to RGB for RGBA and
    // to a picture with a transparent colour; a palette's indices are expanded afterwards).
    const std::uint64_t samples = pngSamples(png.colourType);
    std::uint64_t outSamples = samples;
    if (!palette && (samples == 3 || png.transparency)) outSamples = samples + 1;
    const std::uint64_t bytes = png.depth == 16 ? 2 : 1;
    const std::uint64_t w = png.width, h = png.height, pixels = w * h;
    const std::uint64_t image = pixels * outSamples * bytes;

    // The inflated rows: stb's guess, and what the rows (of all seven passes) take.
    const std::uint64_t guess = (w * static_cast<std::uint64_t>(png.depth) + 7) / 8 * h * samples + h;
    std::uint64_t rows = pngRowBytes(png, samples, w) * h;
    std::uint64_t largestPass = 0;
    if (png.interlaced) {
        static constexpr int xStart[] = {0, 4, 0, 2, 0, 1, 0}, yStart[] = {0, 0, 4, 0, 2, 0, 1};
        static constexpr int xStep[] = {8, 8, 4, 4, 2, 2, 1}, yStep[] = {8, 8, 8, 4, 4, 2, 2};
        rows = 0;
        for (int p = 0; p < 7; ++p) {
            const std::uint64_t pw = w > static_cast<std::uint64_t>(xStart[p]) ? (w - xStart[p] + xStep[p] - 1) / xStep[p] : 0;
            const std::uint64_t ph = h > static_cast<std::uint64_t>(yStart[p]) ? (h - yStart[p] + yStep[p] - 1) / yStep[p] : 0;
            if (pw == 0 || ph == 0) continue;
            rows += pngRowBytes(png, samples, pw) * ph;
            largestPass = std::max(largestPass, pw * ph * outSamples * bytes);
        }
    }
    const Grown inflated = grown(guess, rows);
    const Grown compressed = grown(std::max<std::uint64_t>(png.firstData, 4096), png.allData);

    // Reading the data chunks, then inflating them.
    std::uint64_t peak = compressed.size + compressed.before;
    peak = std::max(peak, compressed.size + inflated.size + inflated.before);
    // Unfiltering: the inflated rows beside the image (and an interlaced one's pass).
    peak = std::max(peak, inflated.size + image + largestPass);
    if (palette) {
        peak = std::max(peak, inflated.size + image + pixels * 4);
    } else if (outSamples != 4) {
        peak = std::max(peak, image + pixels * 4 * bytes);
    }
    // Sixteen bits a sample end in a copy at eight beside the wide image.
    if (bytes == 2) peak = std::max(peak, pixels * 4 * 2 + pixels * 4);
    return peak;
}

}  // namespace

bool pngBeyondDecoder(std::string_view file) {
    const std::optional<PngFacts> png = pngFacts(file);
    if (!png || png->width == 0 || png->height == 0) return false;
    constexpr std::uint64_t kMostSide = 1u << 24;
    // A palette's pixels are checked as four samples.
    const std::uint64_t samples = png->colourType == 3 ? 4 : pngSamples(png->colourType);
    return png->width > kMostSide || png->height > kMostSide || png->width * png->height * samples > (1ull << 30);
}

std::uint64_t decodePeakBytes(std::string_view file, std::uint64_t width, std::uint64_t height) {
    const std::uint64_t pixels = width * height;
    if (const std::optional<PngFacts> png = pngFacts(file)) return pngPeakBytes(*png);
    const auto* data = reinterpret_cast<const stbi_uc*>(file.data());
    const int length = static_cast<int>(std::min<std::size_t>(file.size(), 1u << 30));
    if (file.substr(0, 4) == "GIF8") return pixels * 9;  // the picture, the one before it and its history
    if (stbi_is_hdr_from_memory(data, length)) return pixels * 20;  // four floats a pixel, then the bytes
    if (stbi_is_16_bit_from_memory(data, length)) return pixels * 12;
    return pixels * 8;
}

}  // namespace qb::output::detail
