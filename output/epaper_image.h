#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/settings.h"
#include "output/decode_budget.h"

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
// The longest side a JPEG can say it has.
inline constexpr std::int32_t kMaxJpegSide = 65535;

// Why a picture was not re-encoded.
enum class ImageRefusal {
    unreadable,     // not a format the decoder knows, or empty
    damaged,        // the header reads but the picture does not decode
    tooLarge,       // more than kMaxImagePixels
    notEncoded,     // shrinking or writing the JPEG failed
    shapeLost,      // so long and thin that within kMaxJpegSide a side would be under one pixel
    decodeMemory,   // decoding it alone would hold more than the book's memory at once
    articlePixels,  // the article's pictures have decoded the pixels of its budget
    articleTime,    // the article's pictures have spent the processor time of its budget
    bookTime,       // the book's pictures have spent the processor time of its budget
};

// The refusal as a sentence for the user, naming the limit that was passed.
std::string imageRefusalText(ImageRefusal refusal, const DecodeLimits& limits = {});

// How the pictures of a book are re-encoded.
struct PictureStyle {
    std::int32_t maxWidth = 480;
    bool grayscale = false;
    std::int32_t quality = 85;
};
// The style's: its imageMaxWidthPx when above 0, lowered to 2000; 480 otherwise.
PictureStyle pictureStyle(const StyleSettings& style);

// What re-encoding one picture gave and took.
struct TranscodeOutcome {
    std::optional<TranscodedImage> image;
    ImageRefusal refusal = ImageRefusal::notEncoded;  // why image is empty
    std::int64_t pixels = 0;  // taken from the article's pixels, weighed by decodeWorkPerPixel (0 when refused before)
    std::chrono::nanoseconds time{0};  // processor time of the decoding and encoding
};

// Any picture stb_image decodes, composited over white, shrunk to at most maxWidth (480 when
// maxWidth <= 0, never below 16, never enlarged) and then, when a side is still longer than
// kMaxJpegSide, to fit it keeping its shape, optionally grey, as a JPEG at the given quality (85
// outside 1..100, at least 10).
// With an article, the picture is refused when decoding it alone would hold more than the book's
// memory at once, when the book's processor time is spent, or when the article's pixels or time
// are; it takes its pixels (weighed by the work its format needs, see decodeWorkPerPixel) from
// the article's, waits for its share of the book's memory, and its processor time is added to both.
// The stop of this thread's work is asked before the picture and while it waits; the decoding runs
// where that stop reaches the caller at once (see runStoppable).
TranscodeOutcome transcodePicture(const std::string& bytes, const PictureStyle& style, ArticleDecode* article);

// transcodePicture's picture, empty with the reason in *refusal (when given) when there is none.
std::optional<TranscodedImage> transcodeJpeg(const std::string& bytes, std::int32_t maxWidth, bool grayscale,
                                             std::int32_t quality, ArticleDecode* article = nullptr,
                                             ImageRefusal* refusal = nullptr);

// stb_image_write's output callback: appends size bytes to the std::string at context.
void appendJpegBytes(void* context, void* data, int size);

}  // namespace qb::output::detail
