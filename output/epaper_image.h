#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/settings.h"
#include "output/decode_budget.h"
#include "output/picture_steps.h"

namespace qb::output::detail {

// A picture re-encoded for the e-paper reader.
struct TranscodedImage {
    std::string data;  // the JPEG file
    std::string mimeType;  // "image/jpeg"
    std::int32_t width = 0;
    std::int32_t height = 0;
};


// Why a picture was not re-encoded.
enum class ImageRefusal {
    unreadable,     // not a format the decoder knows, or empty
    damaged,        // the header reads but the picture does not decode
    tooLarge,       // larger than its decoder reads at all
    notEncoded,     // shrinking or writing the JPEG failed
    shapeLost,      // so long and thin that within kMaxJpegSide a side would be under one pixel
    decodeMemory,   // decoding it alone would hold more than the book's memory at once
    articleTime,    // the article's pictures have spent the processor time of its budget
    bookTime,       // the book's pictures have spent the processor time of its budget
    decodeTime,     // its worker passed the processor time of one picture
    decodeOutOfMemory,  // its worker passed the memory the picture may hold
    notRead,        // its worker ended without an answer
    decodeStalled,  // its worker used no processor time for the idle time of one picture, unanswered
    noDecoder,      // no picture worker could be started
    tooManyScans,   // a JPEG of far more scans than any camera or encoder writes
    sixteenBitPnm,  // a PGM or PPM of 16 bits a sample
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
    std::chrono::nanoseconds time{0};  // processor time of the worker that decoded and encoded it
};

// Any picture stb_image decodes (a JPEG through libjpeg-turbo, at the fraction of its size that
// the width needs), composited over white, shrunk to at most maxWidth (480 when
// maxWidth <= 0, never below 16, never enlarged) and then, when a side is still longer than
// kMaxJpegSide, to fit it keeping its shape, optionally grey, as a JPEG at the given quality (85
// outside 1..100, at least 10).
// The header refuses what cannot fit at all: a picture whose decoding alone would hold more than
// the book's memory at once (the default limits' without an article), judged by what its decoder
// holds. The decoding runs in a picture worker (the book's, or one of its own without an article)
// under a memory limit of what its decoder holds for it, a processor time limit (the picture's
// own, and what is left of the article's and the book's) and the wall time of one picture. Past
// one, the worker is killed and the picture left out for it. With an article, the picture
// waits for its share of the book's memory, and the worker's processor time is added to the
// article's and the book's. A stop of this thread's work kills the worker at once and throws
// WorkCancelled.
TranscodeOutcome transcodePicture(const std::string& bytes, const PictureStyle& style, ArticleDecode* article);

// transcodePicture's picture, empty with the reason in *refusal (when given) when there is none.
std::optional<TranscodedImage> transcodeJpeg(const std::string& bytes, std::int32_t maxWidth, bool grayscale,
                                             std::int32_t quality, ArticleDecode* article = nullptr,
                                             ImageRefusal* refusal = nullptr);

}  // namespace qb::output::detail
