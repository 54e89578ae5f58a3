#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qb::output::detail {

// True when file starts as a JPEG does (FF D8 FF).
bool looksLikeJpeg(std::string_view file);

// JPEGs with more scans than this are refused before decoding (cameras and encoders write ~1-20).
inline constexpr int kMaxJpegScans = 100;
// Corrupt-data warnings the decoder lets pass before it gives a picture up as damaged.
inline constexpr int kMaxJpegWarnings = 32;

struct JpegHeader {
    int width = 0;
    int height = 0;
    int components = 0;
    bool progressive = false;
    int scans = 0;
    // The 8x8 blocks of all components as the file samples them; 0 when unknown (every
    // component is then taken at full size).
    std::uint64_t blocks = 0;
};
// Reads the header and counts the scans (SOS markers) by walking the file's markers; nothing
// when the file is not a readable JPEG.
std::optional<JpegHeader> readJpegHeader(std::string_view file);

// The scale denominator (1, 2, 4 or 8) the decoding for targetWidth uses: the largest whose
// scaled width (width / denominator, unrounded) is not below min(targetWidth, width); 1 when
// targetWidth <= 0.
int jpegScaleDenominator(int width, int targetWidth);

// Bytes the decoding of this JPEG for targetWidth holds at its peak (coefficient buffers of a
// progressive file, the scaled output rows), judged from the header; for memory shares/limits.
std::uint64_t jpegDecodeBytes(const JpegHeader& header, int targetWidth);

struct DecodedRgb {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // 3 bytes a pixel, rows packed
};
enum class JpegFailure { none, unreadable, damaged, tooManyScans };
// Decodes at the smallest of 1/8, 1/4, 1/2, 1/1 whose scaled width is not below
// min(targetWidth, full width), as RGB (grey, YCbCr, CMYK/YCCK, Adobe-inverted included). Refuses
// more than kMaxJpegScans scans (also counted while decoding), a file cut short and one with more
// than kMaxJpegWarnings corrupt-data warnings. Nothing, with the reason in *failure (when given),
// when it cannot.
std::optional<DecodedRgb> decodeJpegForWidth(std::string_view file, int targetWidth, JpegFailure* failure);

}  // namespace qb::output::detail
