#include "output/epaper_image.h"

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/stoppable_work.h"
#include "core/work_cancel.h"
#include "output/decode_memory.h"

namespace qb::output::detail {

namespace {

struct StbiFree {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};
using StbiPixels = std::unique_ptr<unsigned char, StbiFree>;

// Turns RGBA pixels into RGB ones composited over white, in the same buffer: pixel i moves
// from byte 4i to byte 3i, after it has been read whole.
void compositeOverWhiteInPlace(unsigned char* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* in = pixels + i * 4;
        const unsigned a = in[3];
        unsigned char rgb[3];
        for (int c = 0; c < 3; ++c) rgb[c] = static_cast<unsigned char>((in[c] * a + 255 * (255 - a) + 127) / 255);
        std::copy(rgb, rgb + 3, pixels + i * 3);
    }
}

std::vector<unsigned char> toGrey(const unsigned char* rgb, std::size_t pixels) {
    std::vector<unsigned char> grey(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const long g = std::lround(0.299 * rgb[i * 3] + 0.587 * rgb[i * 3 + 1] + 0.114 * rgb[i * 3 + 2]);
        grey[i] = static_cast<unsigned char>(std::min(g, 255L));
    }
    return grey;
}

struct Size {
    int width = 0;
    int height = 0;
};

// The size a w x h picture is written at: at most target wide, never enlarged, and then, when a
// side is still longer than a JPEG's, shrunk further to fit keeping its shape. Nothing when that
// would leave a side under one pixel.
std::optional<Size> encodedSize(int w, int h, int target) {
    long outW = w;
    long outH = h;
    if (target < w) {
        const double scale = static_cast<double>(target) / w;
        outW = std::max(1L, std::lround(w * scale));
        outH = std::max(1L, std::lround(h * scale));
    }
    if (outW > kMaxJpegSide || outH > kMaxJpegSide) {
        const double fit = static_cast<double>(kMaxJpegSide) / std::max(w, h);
        const double fitW = w * fit;
        const double fitH = h * fit;
        if (std::min(fitW, fitH) < 1.0) return std::nullopt;
        outW = std::min<long>(kMaxJpegSide, std::lround(fitW));
        outH = std::min<long>(kMaxJpegSide, std::lround(fitH));
    }
    return Size{static_cast<int>(outW), static_cast<int>(outH)};
}

struct Encoded {
    std::optional<TranscodedImage> image;
    ImageRefusal refusal = ImageRefusal::notEncoded;
    std::chrono::nanoseconds time{0};
};

// Decodes, composites over white, shrinks, makes grey and encodes, measuring the processor time
// of this thread; ends early, with nothing, once stopped.
Encoded decodeAndEncode(const std::string& bytes, int target, bool grayscale, int quality,
                        const std::atomic<bool>& stopped) {
    const DecodeTimer timer;
    Encoded out;
    auto end = [&](ImageRefusal why) {
        out.refusal = why;
        out.time = timer.done();
        return std::move(out);
    };
    int w = 0, h = 0, channelsInFile = 0;
    StbiPixels decoded(stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                             static_cast<int>(bytes.size()), &w, &h, &channelsInFile, 4));
    if (!decoded) return end(ImageRefusal::damaged);
    // Trust the decoder's size, not the probe's, for the buffers below.
    if (w <= 0 || h <= 0) return end(ImageRefusal::damaged);
    if (static_cast<std::int64_t>(w) * h > kMaxImagePixels) return end(ImageRefusal::tooLarge);
    const std::optional<Size> size = encodedSize(w, h, target);
    if (!size) return end(ImageRefusal::shapeLost);
    if (stopped) return end(ImageRefusal::notEncoded);
    compositeOverWhiteInPlace(decoded.get(), static_cast<std::size_t>(w) * h);

    // A picture kept at its size is encoded from the decoder's buffer, now RGB.
    std::vector<unsigned char> pixels;
    if (size->width != w || size->height != h) {
        pixels.resize(static_cast<std::size_t>(size->width) * size->height * 3);
        if (!stbir_resize_uint8_srgb(decoded.get(), w, h, 0, pixels.data(), size->width, size->height, 0, 3,
                                     STBIR_ALPHA_CHANNEL_NONE, 0))
            return end(ImageRefusal::notEncoded);
        decoded.reset();
    }
    if (stopped) return end(ImageRefusal::notEncoded);
    const unsigned char* rgb = decoded ? decoded.get() : pixels.data();
    const std::size_t rgbBytes = static_cast<std::size_t>(size->width) * size->height * 3;

    int channels = 3;
    std::vector<unsigned char> grey;
    if (grayscale) {
        grey = toGrey(rgb, static_cast<std::size_t>(size->width) * size->height);
        rgb = grey.data();
        channels = 1;
    }

    std::string jpeg;
    jpeg.reserve(rgbBytes / 4);
    if (!stbi_write_jpg_to_func(appendJpegBytes, &jpeg, size->width, size->height, channels, rgb, quality) ||
        jpeg.empty())
        return end(ImageRefusal::notEncoded);
    out.image = TranscodedImage{std::move(jpeg), "image/jpeg", size->width, size->height};
    out.time = timer.done();
    return out;
}

std::string millionsOr(std::int64_t count) {
    return count >= 1000000 && count % 1000000 == 0 ? std::to_string(count / 1000000) + " million"
                                                     : std::to_string(count);
}

std::string secondsText(std::chrono::milliseconds time) {
    const auto seconds = std::max<std::int64_t>(1, (time.count() + 999) / 1000);
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

std::string bytesText(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1u << 20;
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

}  // namespace

std::string imageRefusalText(ImageRefusal refusal, const DecodeLimits& limits) {
    switch (refusal) {
        case ImageRefusal::articlePixels:
            return "The article's pictures would pass " + millionsOr(limits.articlePixels) + " pixels in all.";
        case ImageRefusal::articleTime:
            return "The article's pictures took more than " + secondsText(limits.articleTime) +
                   " of processor time to re-encode.";
        case ImageRefusal::bookTime:
            return "The book's pictures took more than " + secondsText(limits.bookTime) +
                   " of processor time to re-encode.";
        case ImageRefusal::decodeMemory:
            return "Decoding the picture would take more than " + bytesText(limits.bytesAtOnce) + " of memory.";
        case ImageRefusal::shapeLost:
            return "The picture is too long and thin to keep its shape within " + std::to_string(kMaxJpegSide) +
                   " pixels.";
        case ImageRefusal::unreadable: return "Not a picture the program can read.";
        case ImageRefusal::damaged: return "The picture is damaged or cut short.";
        case ImageRefusal::tooLarge:
            return "The picture is too large (more than " + std::to_string(kMaxImagePixels / 1000000) +
                   " million pixels).";
        case ImageRefusal::notEncoded: break;
    }
    return "The picture could not be re-encoded.";
}

PictureStyle pictureStyle(const StyleSettings& style) {
    return {style.imageMaxWidthPx > 0 ? std::min(style.imageMaxWidthPx, 2000) : 480, style.grayscaleImages,
            style.imageQuality};
}

void appendJpegBytes(void* context, void* data, int size) {
    if (size > 0) static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

TranscodeOutcome transcodePicture(const std::string& bytes, const PictureStyle& style, ArticleDecode* article) {
    TranscodeOutcome outcome;
    auto refuse = [&outcome](ImageRefusal why) {
        outcome.refusal = why;
        return std::move(outcome);
    };
    if (bytes.empty()) return refuse(ImageRefusal::unreadable);
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return refuse(ImageRefusal::tooLarge);

    // The header alone decides whether the picture is worth decoding.
    int w = 0, h = 0, channelsInFile = 0;
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h,
                               &channelsInFile)) {
        // The decoder reads no PNG header that claims far more than it decodes.
        const bool claimsTooMuch = pngClaimedPixels(bytes) > static_cast<std::uint64_t>(kMaxImagePixels);
        return refuse(claimsTooMuch ? ImageRefusal::tooLarge : ImageRefusal::unreadable);
    }
    if (w <= 0 || h <= 0) return refuse(ImageRefusal::damaged);
    const std::int64_t pixels = static_cast<std::int64_t>(w) * h;
    if (pixels > kMaxImagePixels) return refuse(ImageRefusal::tooLarge);
    const int target = style.maxWidth <= 0 ? 480 : std::max(16, style.maxWidth);
    const std::optional<Size> size = encodedSize(w, h, target);
    if (!size) return refuse(ImageRefusal::shapeLost);

    // The file, and the decoder's peak or the decoded picture beside the shrunk one (whose grey copy
    // and JPEG come when the decoded one is gone), whichever is more.
    const auto count = static_cast<std::uint64_t>(pixels);
    const auto outCount = static_cast<std::uint64_t>(size->width) * static_cast<std::uint64_t>(size->height);
    const std::uint64_t share =
        bytes.size() + std::max(count * decodeBytesPerPixel(bytes, channelsInFile), count * 4 + outCount * 3);
    DecodeBudget* book = article != nullptr ? &article->book() : nullptr;
    if (article != nullptr) {
        if (share > book->limits().bytesAtOnce) return refuse(ImageRefusal::decodeMemory);
        if (!book->timeLeft()) return refuse(ImageRefusal::bookTime);
        const std::int64_t work = pixels * decodeWorkPerPixel(bytes);
        switch (article->admit(work)) {
            case ArticleDecode::Admission::outOfPixels: return refuse(ImageRefusal::articlePixels);
            case ArticleDecode::Admission::outOfTime: return refuse(ImageRefusal::articleTime);
            case ArticleDecode::Admission::admitted: break;
        }
        outcome.pixels = work;
    }

    checkWorkCancel();
    auto held = std::make_shared<DecodeShare>(book, share);
    // Where a stop can come, the decoding works from a copy of its own (see runStoppable).
    auto input = workCancelTest() != nullptr
                     ? std::make_shared<const std::string>(bytes)
                           : std::shared_ptr<const std::string>(std::shared_ptr<const std::string>(), &bytes);
    const int quality = (style.quality < 1 || style.quality > 100) ? 85 : std::max(10, style.quality);
    Encoded encoded = runStoppable([input = std::move(input), held = std::move(held), target, grey = style.grayscale,
                                    quality](const std::atomic<bool>& stopped) {
        return decodeAndEncode(*input, target, grey, quality, stopped);
    });
    if (article != nullptr) {
        article->spend(encoded.time);
        book->spend(encoded.time);
    }
    outcome.image = std::move(encoded.image);
    outcome.refusal = encoded.refusal;
    outcome.time = encoded.time;
    return outcome;
}

std::optional<TranscodedImage> transcodeJpeg(const std::string& bytes, std::int32_t maxWidth, bool grayscale,
                                             std::int32_t quality, ArticleDecode* article, ImageRefusal* refusal) {
    TranscodeOutcome outcome = transcodePicture(bytes, {maxWidth, grayscale, quality}, article);
    if (!outcome.image && refusal != nullptr) *refusal = outcome.refusal;
    return std::move(outcome.image);
}

}  // namespace qb::output::detail
