#include "output/epaper_image.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "output/decode_memory.h"
#include "support/jpeg_images.h"
#include "support/test_images.h"

// GCC names AddressSanitizer with a macro, clang with a feature.
#if defined(__SANITIZE_ADDRESS__)
#define QB_WATCH_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QB_WATCH_ALLOCATIONS 1
#endif
#endif
#if QB_WATCH_ALLOCATIONS
// From the sanitizer runtime (GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
#endif

using qb::output::detail::ImageRefusal;
using qb::output::detail::imageRefusalText;
using qb::output::detail::transcodeJpeg;
using qbtest::decodeImage;
using qbtest::solidPng;

namespace {

// Colours after a JPEG round trip: equal within a small tolerance per channel.
bool near(std::uint32_t got, std::uint32_t want, int tolerance = 3) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = (got >> shift) & 0xFF, b = (want >> shift) & 0xFF;
        if (std::abs(a - b) > tolerance) return false;
    }
    return true;
}

std::string hex(std::uint32_t c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06x", c);
    return buf;
}

}  // namespace

TEST(TranscodeJpeg, TransparentPixelBecomesWhite) {
    const auto out = transcodeJpeg(solidPng(1, 1, 10, 20, 30, 0), 480, false, 85);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->mimeType, "image/jpeg");
    EXPECT_EQ(out->width, 1);
    EXPECT_EQ(out->height, 1);
    const auto d = decodeImage(out->data);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(out->data.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_TRUE(near(d.at(0, 0), 0xFFFFFF)) << hex(d.at(0, 0));
}

TEST(TranscodeJpeg, SizesFollowTheWidthRule) {
    struct Case {
        int w, h, maxWidth, wantW, wantH;
    };
    const Case cases[] = {
        {300, 200, 480, 300, 200},   // never enlarged
        {1000, 333, 480, 480, 160},  // 159.84 rounds to 160
        {2000, 1, 16, 16, 1},        // height raised to 1
        {1000, 100, 0, 480, 48},     // 0 means 480
        {1000, 100, -5, 480, 48},
        {100, 10, 10, 16, 2},  // below 16 means 16
        {481, 3, 480, 480, 3},
    };
    for (const auto& c : cases) {
        const auto out = transcodeJpeg(solidPng(c.w, c.h, 200, 100, 50), c.maxWidth, false, 85);
        ASSERT_TRUE(out) << c.w << "x" << c.h;
        EXPECT_EQ(out->width, c.wantW) << c.w << "x" << c.h << " max " << c.maxWidth;
        EXPECT_EQ(out->height, c.wantH) << c.w << "x" << c.h << " max " << c.maxWidth;
        const auto d = decodeImage(out->data);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.width, c.wantW);
        EXPECT_EQ(d.height, c.wantH);
        EXPECT_TRUE(near(d.at(d.width / 2, d.height / 2), 0xC86432)) << hex(d.at(d.width / 2, d.height / 2));
    }
}

TEST(TranscodeJpeg, QualityIsClampedToTheUsedRange) {
    // The encoder is deterministic, so the same effective quality gives the same bytes.
    std::string rows;
    for (int i = 0; i < 64 * 64; ++i) {
        rows += static_cast<char>(i * 7);
        rows += static_cast<char>(i * 13);
        rows += static_cast<char>(i);
    }
    const std::string png = qbtest::makePng(64, 64, 2, 8, rows);
    auto at = [&](int q) { return transcodeJpeg(png, 480, false, q).value().data; };
    const std::string q85 = at(85), q10 = at(10), q100 = at(100);
    EXPECT_EQ(at(0), q85);
    EXPECT_EQ(at(-1), q85);
    EXPECT_EQ(at(101), q85);
    EXPECT_EQ(at(5), q10);
    EXPECT_EQ(at(1), q10);
    EXPECT_NE(q10, q85);
    EXPECT_NE(q100, q85);
    EXPECT_LT(q10.size(), q100.size());
}

TEST(TranscodeJpeg, GreyOutputIsGrey) {
    const auto white = transcodeJpeg(solidPng(16, 16, 255, 255, 255), 480, true, 100);
    const auto red = transcodeJpeg(solidPng(16, 16, 255, 0, 0), 480, true, 100);
    ASSERT_TRUE(white && red);
    const auto dw = decodeImage(white->data), dr = decodeImage(red->data);
    ASSERT_TRUE(dw.ok && dr.ok);
    // stb's JPEG writer stores grey pixels as three equal channels.
    for (const auto* d : {&dw, &dr})
        for (size_t i = 0; i < d->rgb.size(); i += 3) {
            ASSERT_EQ(d->rgb[i], d->rgb[i + 1]);
            ASSERT_EQ(d->rgb[i], d->rgb[i + 2]);
        }
    EXPECT_TRUE(near(dw.at(8, 8), 0xFFFFFF, 1)) << hex(dw.at(8, 8));
    EXPECT_TRUE(near(dr.at(8, 8), 0x4C4C4C, 1)) << hex(dr.at(8, 8));  // lround(76.245) = 76
    // Colour output keeps its colour.
    const auto colour = transcodeJpeg(solidPng(16, 16, 255, 0, 0), 480, false, 100);
    EXPECT_TRUE(near(decodeImage(colour->data).at(8, 8), 0xFF0000, 2));
}

TEST(TranscodeJpeg, SourceFormatsDecodeAndComposite) {
    struct Case {
        const char* what;
        std::string bytes;
        std::uint32_t topLeft, bottomRight;
    };
    // Grey: black then white; grey + alpha: half-transparent black over white.
    const std::string grey = qbtest::makePng(2, 2, 0, 8, std::string("\x00\x40\x80\xFF", 4));
    const std::string greyAlpha = qbtest::makePng(2, 1, 4, 8, std::string("\x00\x80\xFF\xFF", 4));
    // 16-bit RGBA: red at alpha 0x8080 (128 after reduction to 8 bits), then opaque blue.
    const std::string rgba16 =
        qbtest::makePng(2, 1, 6, 16, std::string("\xFF\xFF\x00\x00\x00\x00\x80\x80" "\x00\x00\x00\x00\xFF\xFF\xFF\xFF", 16));
    // 16-bit grey.
    const std::string grey16 = qbtest::makePng(2, 1, 0, 16, std::string("\x00\x00\xFF\xFF", 4));
    // GIF: index 0 transparent, index 1 blue.
    std::vector<std::uint8_t> idx(8 * 8, 1);
    idx[0] = 0;
    const std::string gif = qbtest::makeGif(8, 8, {0xFF0000, 0x0000FF}, idx, 0);
    const Case cases[] = {
        {"grey", grey, 0x000000, 0xFFFFFF},
        {"grey and alpha", greyAlpha, 0x7F7F7F, 0xFFFFFF},
        {"16-bit RGBA", rgba16, 0xFF7F7F, 0x0000FF},
        {"16-bit grey", grey16, 0x000000, 0xFFFFFF},
        {"GIF with transparency", gif, 0xFFFFFF, 0x0000FF},
    };
    for (const auto& c : cases) {
        const auto out = transcodeJpeg(c.bytes, 480, false, 100);
        ASSERT_TRUE(out) << c.what;
        const auto d = decodeImage(out->data);
        ASSERT_TRUE(d.ok) << c.what;
        // Tiny pictures blur across neighbours in JPEG; compare with a loose tolerance.
        EXPECT_TRUE(near(d.at(0, 0), c.topLeft, 40)) << c.what << " " << hex(d.at(0, 0));
        EXPECT_TRUE(near(d.at(d.width - 1, d.height - 1), c.bottomRight, 40))
            << c.what << " " << hex(d.at(d.width - 1, d.height - 1));
    }
}

TEST(TranscodeJpeg, CompositeArithmeticIsExactOnLargeAreas) {
    // Half-transparent red over white: (255*128 + 255*127 + 127) / 255 = 255, (0 + 32385 + 127) / 255 = 127.
    const auto out = transcodeJpeg(solidPng(32, 32, 255, 0, 0, 128), 480, false, 100);
    ASSERT_TRUE(out);
    const auto d = decodeImage(out->data);
    EXPECT_TRUE(near(d.at(16, 16), 0xFF7F7F, 2)) << hex(d.at(16, 16));
}

TEST(TranscodeJpeg, BadInputGivesNothingAndSaysWhy) {
    const std::string good = solidPng(64, 64, 1, 2, 3);
    std::vector<std::uint8_t> idx(40 * 40, 1);
    const std::string gif = qbtest::makeGif(40, 40, {0, 0xFFFFFF}, idx);
    const struct {
        const char* what;
        std::string bytes;
        ImageRefusal refusal;
    } cases[] = {
        {"empty", "", ImageRefusal::unreadable},
        {"text", "This is not a picture at all.\n", ImageRefusal::unreadable},
        {"script", "document.title = 'not a picture';\n", ImageRefusal::unreadable},
        {"truncated PNG", good.substr(0, good.size() / 2), ImageRefusal::damaged},
        {"PNG header only", qbtest::pngHeaderOnly(64, 64), ImageRefusal::damaged},
        {"truncated GIF", gif.substr(0, 40), ImageRefusal::damaged},
        {"zero width", qbtest::pngHeaderOnly(0, 10), ImageRefusal::unreadable},
    };
    for (const auto& c : cases) {
        ImageRefusal refusal = ImageRefusal::notEncoded;
        EXPECT_FALSE(transcodeJpeg(c.bytes, 480, false, 85, nullptr, &refusal)) << c.what;
        EXPECT_EQ(refusal, c.refusal) << c.what;
    }
    EXPECT_EQ(imageRefusalText(ImageRefusal::unreadable), "Not a picture the program can read.");
    EXPECT_EQ(imageRefusalText(ImageRefusal::tooLarge), "The picture is too large for its decoder.");
}

#if QB_WATCH_ALLOCATIONS
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
namespace {
// While watching: the largest block allocated, and the peak of the bytes held (allocated less
// freed) since watching began.
std::atomic<bool> watching{false};
std::atomic<size_t> largest{0};
std::atomic<long long> held{0};
std::atomic<long long> peakHeld{0};
template <class T>
void raise(std::atomic<T>& most, T value) {
    T seen = most.load();
    while (value > seen && !most.compare_exchange_weak(seen, value)) {}
}
void onMalloc(const volatile void*, size_t size) {
    if (!watching) return;
    raise(largest, size);
    raise(peakHeld, held += static_cast<long long>(size));
}
void onFree(const volatile void* p) {
    if (watching) held -= static_cast<long long>(__sanitizer_get_allocated_size(p));
}
bool watchAllocations() {
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    largest = 0;
    held = 0;
    peakHeld = 0;
    watching = hooked;
    return hooked;
}
}  // namespace
#endif

// Small files whose headers claim 10000 x 7000 pixels (70 million) or more: refused from the
// header, before any pixel is decoded, when decoding them would hold more than the book's memory
// at once or their decoder reads no such picture; a JPEG, decoded at an eighth of its size, is
// not refused for its size, and its missing data fails the decode.
TEST(TranscodeJpeg, HugeClaimedSizeIsRefusedFromTheHeader) {
    std::string bmp = "BM";
    auto le32 = [](std::string& s, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    le32(bmp, 54 + 16);
    le32(bmp, 0);
    le32(bmp, 54);
    le32(bmp, 40);
    le32(bmp, 10000);
    le32(bmp, 7000);
    bmp += std::string("\x01\x00\x18\x00", 4);
    bmp += std::string(24, '\0');
    bmp += std::string(16, '\x55');
    const std::string jpeg = std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\x1B\x58\x27\x10\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 21) +
                             std::string(64, '\0');
    std::string gif = qbtest::makeGif(4, 4, {0}, std::vector<std::uint8_t>(16, 0));
    gif[6] = static_cast<char>(10000 & 0xFF), gif[7] = static_cast<char>(10000 >> 8);
    gif[8] = static_cast<char>(7000 & 0xFF), gif[9] = static_cast<char>(7000 >> 8);
    const struct {
        const char* what;
        std::string bytes;
        ImageRefusal refusal;
    } cases[] = {
        {"PNG", qbtest::pngHeaderOnly(10000, 7000), ImageRefusal::decodeMemory},
        // Headers the decoder itself refuses to read as too large.
        {"PNG of 20000 x 20000", qbtest::pngHeaderOnly(20000, 20000), ImageRefusal::tooLarge},
        {"PNG of 100000 x 100000", qbtest::pngHeaderOnly(100000, 100000), ImageRefusal::tooLarge},
        {"PNG of 4294967295 x 4294967295", qbtest::pngHeaderOnly(0xFFFFFFFFu, 0xFFFFFFFFu), ImageRefusal::tooLarge},
        {"BMP", bmp, ImageRefusal::decodeMemory},
        {"JPEG", jpeg, ImageRefusal::damaged},
        {"GIF", gif, ImageRefusal::decodeMemory},
        // Just under the book's memory the header passes; the missing data then fails the decode.
        {"PNG of 8000 x 7500", qbtest::pngHeaderOnly(8000, 7500), ImageRefusal::damaged},
    };
    for (const auto& c : cases) {
        ASSERT_LT(c.bytes.size(), 1000u) << c.what;
#if QB_WATCH_ALLOCATIONS
        ASSERT_TRUE(watchAllocations());
#endif
        ImageRefusal refusal = ImageRefusal::notEncoded;
        EXPECT_FALSE(transcodeJpeg(c.bytes, 480, false, 85, nullptr, &refusal)) << c.what;
        EXPECT_EQ(refusal, c.refusal) << c.what;
#if QB_WATCH_ALLOCATIONS
        watching = false;
        EXPECT_LT(largest.load(), 1u << 20) << c.what << ": a pixel buffer was allocated";
#endif
    }
}

// Camera originals above 60 megapixels are decoded at an eighth of their size and kept: 61 MP
// from a full-frame camera, 108 MP from a phone's main camera.
TEST(TranscodeJpeg, CameraOriginalsAreKeptWhateverTheirPixels) {
    const struct {
        int width, height;
    } cases[] = {{9568, 6376}, {12000, 9000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        qbtest::JpegOptions options;
        options.width = c.width;
        options.height = c.height;
        options.plain = true;  // small and quick to make, yet every block is decoded
        const std::string jpeg = qbtest::makeJpeg(options);
        qb::output::detail::DecodeBudget budget;
        qb::output::detail::ArticleDecode article(budget);
        const auto out = qb::output::detail::transcodePicture(jpeg, {480, false, 85}, &article);
        ASSERT_TRUE(out.image) << imageRefusalText(out.refusal);
        EXPECT_EQ(out.image->width, 480);
        EXPECT_EQ(out.image->height, std::lround(480.0 * c.height / c.width));
    }
}

// A 108-megapixel baseline JPEG is charged the memory of its decode at the eighth the reader's
// width needs (some 10 MB beside its file), not that of a decode at full size (over 300 MB): a
// book that may hold 16 MiB at once decodes it, one of 8 MiB leaves it out for memory.
TEST(DecodeMemory, ALargeBaselineJpegIsChargedItsDecodeAtTheReadersWidth) {
    using namespace qb::output::detail;
    qbtest::JpegOptions options;
    options.width = 12000;
    options.height = 9000;
    options.plain = true;
    const std::string jpeg = qbtest::makeJpeg(options);
    const struct {
        std::uint64_t bytesAtOnce;
        bool kept;
    } cases[] = {{16u << 20, true}, {8u << 20, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytesAtOnce);
        DecodeLimits limits;
        limits.bytesAtOnce = c.bytesAtOnce;
        DecodeBudget budget(limits);
        ArticleDecode article(budget);
        const TranscodeOutcome out = transcodePicture(jpeg, {480, false, 85}, &article);
        if (c.kept) {
            ASSERT_TRUE(out.image) << imageRefusalText(out.refusal, limits);
            EXPECT_EQ(out.image->width, 480);
        } else {
            EXPECT_FALSE(out.image);
            EXPECT_EQ(out.refusal, ImageRefusal::decodeMemory);
        }
    }
}

// A PGM or PPM of 16 bits a sample (any maximum over 255) is refused with its reason: stb_image
// would convert it with its 8-bit routine and read past its buffer. One of 8 bits is decoded.
TEST(TranscodeJpeg, SixteenBitPnmIsRefusedAndEightBitIsDecoded) {
    auto pnm = [](char kind, int maxValue) {
        const std::size_t samples = kind == '6' ? 3 : 1, bytes = maxValue > 255 ? 2 : 1;
        return std::string("P") + kind + "\n64 48\n" + std::to_string(maxValue) + "\n" +
               std::string(64 * 48 * samples * bytes, '\x90');
    };
    const struct {
        const char* what;
        std::string file;
        bool kept;
    } cases[] = {
        {"16-bit PGM", pnm('5', 65535), false},
        {"16-bit PPM", pnm('6', 65535), false},
        {"10-bit PPM", pnm('6', 1023), false},
        {"8-bit PGM", pnm('5', 255), true},
        {"8-bit PPM", pnm('6', 255), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageRefusal refusal = ImageRefusal::notEncoded;
        const auto out = transcodeJpeg(c.file, 480, false, 95, nullptr, &refusal);
        if (!c.kept) {
            EXPECT_FALSE(out);
            EXPECT_EQ(refusal, ImageRefusal::sixteenBitPnm);
            continue;
        }
        ASSERT_TRUE(out) << imageRefusalText(refusal);
        EXPECT_EQ(out->width, 64);
        EXPECT_TRUE(near(decodeImage(out->data).at(32, 24), 0x909090)) << hex(decodeImage(out->data).at(32, 24));
    }
    EXPECT_EQ(imageRefusalText(ImageRefusal::sixteenBitPnm),
              "The program does not read PGM and PPM pictures of 16 bits a sample.");
}

namespace {

// The size a JPEG's frame header says it has.
std::pair<int, int> jpegSize(const std::string& jpeg) {
    int w = 0, h = 0, channels = 0;
    stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(jpeg.data()), static_cast<int>(jpeg.size()), &w, &h, &channels);
    return {w, h};
}

}  // namespace

// A JPEG says its size in 16 bits: a picture still longer than that after the width rule is
// shrunk to fit, keeping its shape, and one whose other side would fall under a pixel is left out.
TEST(TranscodeJpeg, LongSidesFitTheJpegLimitKeepingTheShape) {
    const struct {
        const char* what;
        int w, h, maxWidth;
        int wantW, wantH;  // 0: left out
    } cases[] = {
        {"tall and narrow", 200, 70000, 480, 187, 65535},
        {"at the limit", 30, 65535, 480, 30, 65535},
        {"one pixel over", 30, 65536, 480, 30, 65535},
        {"wide, with a wide target", 70000, 20, 100000, 65535, 19},
        {"two pixels wide", 2, 131070, 480, 1, 65535},
        {"one pixel wide", 1, 70000, 480, 0, 0},
        {"a line of a million", 1, 1000000, 480, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageRefusal refusal = ImageRefusal::notEncoded;
        const auto out = transcodeJpeg(solidPng(c.w, c.h, 90, 140, 200), c.maxWidth, false, 85, nullptr, &refusal);
        if (c.wantW == 0) {
            EXPECT_FALSE(out);
            EXPECT_EQ(refusal, ImageRefusal::shapeLost);
            continue;
        }
        ASSERT_TRUE(out);
        EXPECT_EQ(out->width, c.wantW);
        EXPECT_EQ(out->height, c.wantH);
        EXPECT_EQ(jpegSize(out->data), std::make_pair(c.wantW, c.wantH));
    }
    EXPECT_EQ(imageRefusalText(ImageRefusal::shapeLost),
              "The picture is too long and thin to keep its shape within 65535 pixels.");
}

// What decoding holds follows the file's format, not only its pixels: sixteen bits a sample and
// interlacing make a PNG hold far more than eight bytes a pixel (the inflated rows of an
// interlaced one outgrow the decoder's first guess and double), and a GIF holds nine. The
// judgement from the header is at least what stb_image holds at its peak, measured where the
// allocator can be watched, and not far above it.
TEST(DecodeMemory, PeakBytesAreWhatTheDecoderHolds) {
    using qb::output::detail::decodePeakBytes;
    constexpr int kWidth = 240, kHeight = 180;
    constexpr std::uint64_t kPixels = kWidth * kHeight;
    // Noise, so that the compressed data is as large as the rows.
    auto png = [](int colourType, int bits, bool interlaced) {
        const int samples = colourType == 0 ? 1 : colourType == 2 ? 3 : colourType == 4 ? 2 : 4;
        std::string rows((kPixels * samples * bits + 7) / 8, '\0');
        std::uint32_t state = 7;
        for (char& c : rows) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
        return qbtest::makePng(kWidth, kHeight, colourType, bits, rows, interlaced);
    };
    auto side = [](int w, int h, int colourType, int bits, bool interlaced) {
        std::string png = qbtest::pngHeaderOnly(w, h);
        png[24] = static_cast<char>(bits), png[25] = static_cast<char>(colourType), png[28] = interlaced ? 1 : 0;
        return png;
    };
    const struct {
        const char* what;
        std::string file;
        std::uint64_t perPixel;  // of a 1000 x 1000 picture
    } cases[] = {
        {"1-bit grey", png(0, 1, false), 5},
        {"grey", png(0, 8, false), 5},
        {"grey and alpha", png(4, 8, false), 6},
        {"RGB", png(2, 8, false), 7},
        {"RGBA", png(6, 8, false), 8},
        {"grey interlaced", png(0, 8, true), 5},
        {"RGB interlaced", png(2, 8, true), 12},
        {"RGBA interlaced", png(6, 8, true), 14},
        {"16-bit grey", png(0, 16, false), 12},
        {"16-bit RGB interlaced", png(2, 16, true), 24},
        {"16-bit RGBA", png(6, 16, false), 16},
        {"16-bit RGBA interlaced", png(6, 16, true), 28},
        {"GIF", qbtest::makeGif(kWidth, kHeight, {0xFF0000, 0x00FF00}, std::vector<std::uint8_t>(kPixels, 1)), 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t judged = decodePeakBytes(c.file, kWidth, kHeight);
        // The same kind of file of a million pixels, judged from its header alone.
        const std::string large = c.file.substr(0, 3) == "GIF" ? std::string()
                                                                : side(1000, 1000, c.file[25], c.file[24], c.file[28] != 0);
        if (!large.empty()) EXPECT_EQ(decodePeakBytes(large, 1000, 1000) / 1000000, c.perPixel);
        else EXPECT_EQ(judged, kPixels * c.perPixel);
#if QB_WATCH_ALLOCATIONS
        ASSERT_TRUE(watchAllocations());
        int w = 0, h = 0, n = 0;
        stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(c.file.data()),
                                                static_cast<int>(c.file.size()), &w, &h, &n, 4);
        watching = false;
        ASSERT_NE(pixels, nullptr);
        stbi_image_free(pixels);
        const auto measured = static_cast<std::uint64_t>(peakHeld.load());
        EXPECT_GE(judged, measured) << "judged " << judged << " bytes, the decoder held " << measured;
        EXPECT_LE(judged, measured + measured / 8 + 4096) << "judged " << judged << " bytes, the decoder held " << measured;
#endif
    }
}

// A picture takes the memory its format needs from the book's at once: one that alone would
// need more than all of it is left out unread; one of the same size that needs less decodes.
TEST(DecodeMemory, APictureThatAloneNeedsMoreThanTheBooksMemoryIsLeftOut) {
    using namespace qb::output::detail;
    const std::string deep = qbtest::makePng(100, 100, 6, 16, std::string(100u * 100 * 8, '\x30'), true);
    const std::string plain = qbtest::makePng(100, 100, 6, 8, std::string(100u * 100 * 4, '\x30'));
    DecodeLimits limits;
    limits.bytesAtOnce = 100 * 100 * 12;  // above 8 bytes a pixel, under 28
    DecodeBudget budget(limits);
    ArticleDecode article(budget);
    ImageRefusal refusal = ImageRefusal::notEncoded;
    EXPECT_FALSE(transcodeJpeg(deep, 480, false, 85, &article, &refusal));
    EXPECT_EQ(refusal, ImageRefusal::decodeMemory);
    EXPECT_EQ(imageRefusalText(refusal, limits), "Decoding the picture would take more than 120000 bytes of memory.");
    EXPECT_TRUE(transcodeJpeg(plain, 480, false, 85, &article, &refusal));
    EXPECT_EQ(imageRefusalText(refusal), "Decoding the picture would take more than 512 MiB of memory.");
}
