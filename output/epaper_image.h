#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qb::output::detail {

// A picture re-encoded for the e-paper reader.
struct TranscodedImage {
    std::string data;  // the JPEG file
    std::string mimeType;  // "image/jpeg"
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The largest picture decoded, in pixels; larger ones are refused from their header.
inline constexpr std::int64_t kMaxImagePixels = 60000000;

// What decoding a picture may hold at its peak, per pixel: the decoder's working copy beside
// the decoded RGBA pixels.
inline constexpr std::int64_t kDecodeBytesPerPixel = 8;

class DecodeBudget;

// Why a picture was not re-encoded.
enum class ImageRefusal {
    unreadable,  // not a format the decoder knows, or empty
    damaged,     // the header reads but the picture does not decode
    tooLarge,    // more than kMaxImagePixels
    notEncoded,  // shrinking or writing the JPEG failed
    bookPixels,  // the book's pictures have decoded the pixels of its budget
    bookTime,    // the book's pictures have spent the time of its budget
};

// The refusal as a sentence for the user; the budget's limits are named when it is given.
std::string imageRefusalText(ImageRefusal refusal, const DecodeBudget* budget = nullptr);

// Any picture stb_image decodes, composited over white, shrunk to at most maxWidth (480 when
// maxWidth <= 0, never below 16, never enlarged), optionally grey, as a JPEG at the given
// quality (85 outside 1..100, at least 10). Empty for an empty, undecodable or oversized picture,
// with the reason in *refusal when given.
// With a budget, the picture takes its pixels from the book's total (refused when the pixels or
// the time are spent), the decoding waits for its share of the memory (kDecodeBytesPerPixel per
// pixel), and the time it takes is added.
std::optional<TranscodedImage> transcodeJpeg(const std::string& bytes, std::int32_t maxWidth, bool grayscale,
                                             std::int32_t quality, DecodeBudget* budget = nullptr,
                                             ImageRefusal* refusal = nullptr);

// stb_image_write's output callback: appends size bytes to the std::string at context.
void appendJpegBytes(void* context, void* data, int size);

}  // namespace qb::output::detail
