#include "output/decode_memory.h"

#include <stb_image.h>

#include <algorithm>
#include <optional>

namespace qb::output::detail {

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

struct PngHeader {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    int depth = 8;
    int colourType = 6;
    bool interlaced = false;
};

std::uint64_t bigEndian32(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

// The header chunk of a PNG file; nothing for another file or a cut one.
std::optional<PngHeader> pngHeader(std::string_view file) {
    // The header chunk follows the signature: length, "IHDR", width, height, bit depth, colour
    // type, compression, filter, interlace.
    if (file.substr(0, kPngSignature.size()) != kPngSignature || file.size() < 29 || file.substr(12, 4) != "IHDR")
        return std::nullopt;
    return PngHeader{bigEndian32(file.substr(16, 4)), bigEndian32(file.substr(20, 4)), static_cast<unsigned char>(file[24]),
                     static_cast<unsigned char>(file[25]), file[28] != 0};
}

std::uint64_t pngBytesPerPixel(const PngHeader& header) {
    const bool interlaced = header.interlaced;
    const std::uint64_t bytes = header.depth == 16 ? 2 : 1;
    if (header.colourType == 3) return interlaced ? 7 : 6;  // indices, the index image and the expanded one
    std::uint64_t samples = 1;
    switch (header.colourType) {
        case 2: samples = 3; break;
        case 4: samples = 2; break;
        case 6: samples = 4; break;
        default: break;
    }
    // Inflated rows beside the image at four samples, and the largest of the seven passes.
    const std::uint64_t peak = samples * bytes + 4 * bytes + (interlaced ? 2 * bytes : 0);
    // Sixteen bits a sample end in a copy at eight beside the wide image.
    return bytes == 2 ? std::max<std::uint64_t>(peak, 12) : peak;
}

bool progressiveJpeg(std::string_view file) {
    // Markers from the start of image to the first frame header.
    std::size_t at = 2;
    while (at + 4 <= file.size()) {
        if (static_cast<unsigned char>(file[at]) != 0xFF) return false;
        const auto marker = static_cast<unsigned char>(file[at + 1]);
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xC2) return true;
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xDA) return false;
        const std::size_t length =
            static_cast<std::size_t>(static_cast<unsigned char>(file[at + 2])) << 8 | static_cast<unsigned char>(file[at + 3]);
        at += 2 + length;
    }
    return false;
}

}  // namespace

std::uint64_t pngClaimedPixels(std::string_view file) {
    const std::optional<PngHeader> header = pngHeader(file);
    return header ? header->width * header->height : 0;
}

std::uint64_t decodeBytesPerPixel(std::string_view file, int channels) {
    const auto components = static_cast<std::uint64_t>(std::clamp(channels, 1, 4));
    if (file.substr(0, kPngSignature.size()) == kPngSignature) {
        const std::optional<PngHeader> header = pngHeader(file);
        return header ? pngBytesPerPixel(*header) : 8;
    }
    if (file.size() >= 2 && static_cast<unsigned char>(file[0]) == 0xFF && static_cast<unsigned char>(file[1]) == 0xD8) {
        // Every component's samples (and, progressive, two bytes a coefficient), one more for the
        // padding of blocks and the line buffers.
        return 4 + (progressiveJpeg(file) ? 3 : 1) * components + 1;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(file.data());
    const int length = static_cast<int>(std::min<std::size_t>(file.size(), 1u << 30));
    if (stbi_is_hdr_from_memory(data, length)) return 20;  // four floats a pixel, then the bytes
    if (stbi_is_16_bit_from_memory(data, length)) return 12;
    return 8;
}

}  // namespace qb::output::detail
