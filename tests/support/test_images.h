#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qbtest {

// PNG files made byte by byte, so tests cover colour types and depths that image writers skip.
// rows: the raw scanlines without filter bytes (width x channels x bits per sample each, in
// whole bytes). Interlaced (Adam7) only with 8 or 16 bits a sample.
std::string makePng(int width, int height, int colorType, int bitDepth, const std::string& rows,
                    bool interlaced = false);
// An 8-bit RGBA picture of one colour.
std::string solidPng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);
// An 8-bit RGB picture of random colours from the seed: it hardly compresses, nor does its JPEG.
std::string noisePng(int width, int height, unsigned seed);
// A data: address of the bytes, in Base64, of the media type.
std::string dataUrl(const std::string& mediaType, const std::string& bytes);
// Only the signature and the header chunk: a small file that claims any size.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height);

// A PNG whose header says 1x1 but whose compressed data inflates to inflatedBytes of zeros (a
// thousandth of that in the file).
std::string inflatingPng(std::uint64_t inflatedBytes);

// A 16x16 GIF whose LZW codes go on past its 256 pixels, each longer than the last, until the file
// has about fileBytes: each code costs the decoder its whole length.
std::string overlongGif(std::size_t fileBytes);

// A GIF89a with a 256-colour table (unused entries black) and optionally one transparent index.
std::string makeGif(int width, int height, const std::vector<std::uint32_t>& paletteRgb,
                    const std::vector<std::uint8_t>& indices, std::optional<std::uint8_t> transparent = {});

// A decoded picture (8 bits a channel) for checking results.
struct Decoded {
    int width = 0, height = 0, channels = 0;  // channels as stored in the file
    std::vector<std::uint8_t> rgb;  // always 3 bytes a pixel
    bool ok = false;
    // The colour of one pixel as 0xRRGGBB.
    std::uint32_t at(int x, int y) const;
};
Decoded decodeImage(const std::string& bytes);

}  // namespace qbtest
