/*
 * Checks a JPEG decoder that shrinks while decoding, using files made in memory. The header is
 * read first and gives size, kind, scans and blocks; from these follow the memory estimate and the
 * scale, and then the picture is decoded to RGB. Pixels are compared with stb_image as an
 * independent decoder. The remaining tests feed damaged or excessive files and require that a
 * result and a failure reason exclude each other.
 */
#include "output/jpeg_decode.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "support/jpeg_images.h"
#include "support/test_images.h"

using qb::output::detail::decodeJpegForWidth;
using qb::output::detail::DecodedRgb;
using qb::output::detail::JpegFailure;
using qb::output::detail::jpegDecodeBytes;
using qb::output::detail::JpegHeader;
using qb::output::detail::jpegScaleDenominator;
using qb::output::detail::kMaxJpegScans;
using qb::output::detail::kMaxJpegWarnings;
using qb::output::detail::looksLikeJpeg;
using qb::output::detail::readJpegHeader;
using qbtest::JpegOptions;
using qbtest::makeJpeg;

namespace {

// Everything else keeps the defaults of JpegOptions, which give a baseline colour file with 4:2:0
// sampling, as the header test below confirms.
JpegOptions sized(int width, int height) {
    JpegOptions o;
    o.width = width;
    o.height = height;
    return o;
}

// stb_image's RGB decoding at full size.
std::vector<unsigned char> stbRgb(const std::string& file, int& width, int& height) {
    // Receives the number of channels in the file, which is not needed: the final argument 3 makes
    // stb convert to RGB, so grey and CMYK files compare in the same way as colour.
    int channels = 0;
    unsigned char* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()),
                                              static_cast<int>(file.size()), &width, &height, &channels, 3);
    if (px == nullptr) return {};
    // Copied into a vector so that stb's buffer can be freed here. An empty vector stands for a
    // failed decoding, and the caller has to check for it.
    std::vector<unsigned char> rgb(px, px + static_cast<std::size_t>(width) * height * 3);
    stbi_image_free(px);
    return rgb;
}

// The mean absolute difference per sample between the decoding and stb's, the latter averaged
// over boxes of denominator x denominator pixels (the scaled decoding's pixels).
double meanDifference(const DecodedRgb& got, const std::vector<unsigned char>& full, int width, int height,
                      int denominator) {
    double sum = 0;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            for (int c = 0; c < 3; ++c) {
                double box = 0;
                int n = 0;
                // Boxes at the right and bottom edges are clipped to the picture, and n counts
                // only the pixels really added. With a width of 5 and a denominator of 2, the
                // third output pixel covers column 4 alone. n stays above zero as long as the
                // decoded size is no larger than the full size divided by the denominator, rounded
                // up.
                for (int dy = 0; dy < denominator && y * denominator + dy < height; ++dy)
                    for (int dx = 0; dx < denominator && x * denominator + dx < width; ++dx, ++n)
                        box += full[(static_cast<std::size_t>(y * denominator + dy) * width + x * denominator + dx) * 3 + c];
                sum += std::abs(box / n - got.rgb[(static_cast<std::size_t>(y) * got.width + x) * 3 + c]);
            }
    return sum / (static_cast<double>(got.width) * got.height * 3);
}

// JPEG stores its numbers with the high byte first: 8000 is 0x1F40 and is written as 0x1F, 0x40.
void putBe16(std::string& out, unsigned v) {
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

// Only the markers that say what a picture is: a frame of the given kind and sampling (one
// byte per component, H << 4 | V), one empty scan, the end.
std::string headerOnly(unsigned frameMarker, int width, int height, const std::vector<unsigned>& sampling) {
    std::string out = "\xFF\xD8";
    out += '\xFF';
    out += static_cast<char>(frameMarker);
    // A segment's length counts its own two bytes but not the marker. Those two, one for
    // precision, two each for height and width and one for the component count make 8, and each
    // component adds 3, so a colour frame says 17.
    putBe16(out, 8 + 3 * static_cast<unsigned>(sampling.size()));
    out += '\x08';
    // The frame header holds the height before the width, the reverse of this function's
    // parameters.
    putBe16(out, static_cast<unsigned>(height));
    putBe16(out, static_cast<unsigned>(width));
    out += static_cast<char>(sampling.size());
    for (std::size_t c = 0; c < sampling.size(); ++c) {
        // Component identifiers count from 1, while the loop counts from 0.
        out += static_cast<char>(c + 1);
        out += static_cast<char>(sampling[c]);
        out += '\0';
    }
    out += "\xFF\xDA";
    putBe16(out, 8);
    out += '\x01';
    out += "\x01\x00";
    out += std::string("\x00\x3F\x00", 3);
    return out + "\xFF\xD9";
}

}  // namespace

TEST(JpegDecode, ScaleIsTheSmallestNotNarrowerThanTheTarget) {
    struct Case {
        int width, height, target;
        int denominator, outWidth, outHeight;
    };
    const Case cases[] = {
        {3840, 40, 480, 8, 480, 5},    // an eighth exactly as wide as the target
        {3832, 40, 480, 4, 958, 10},   // an eighth one pixel short
        {3839, 40, 480, 4, 960, 10},   // an eighth that only rounds up to the target
        {1980, 1320, 480, 4, 495, 330},
        {960, 30, 480, 2, 480, 15},
        {958, 30, 480, 1, 958, 30},    // a half one pixel short
        {300, 20, 480, 1, 300, 20},    // narrower than the target: full size
        {2400, 16, 0, 1, 2400, 16},    // no target: full size
        {4100, 16, 2000, 2, 2050, 8},
        {1, 1, 480, 1, 1, 1},
        {6, 400, 480, 1, 6, 400},      // narrow and tall: scaling would round its width up
    };
    // The scale may only be used if the unrounded width reaches the target. 3839 / 8 is 479.875,
    // which rounds up to 480 but is still too narrow, so a quarter is chosen and gives 959.75,
    // rounded up to 960.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " for " + std::to_string(c.target));
        EXPECT_EQ(jpegScaleDenominator(c.width, c.target), c.denominator);
        // Starts with a value other than the expected one, so the check for none proves that a
        // successful decoding resets it.
        JpegFailure failure = JpegFailure::unreadable;
        const auto decoded = decodeJpegForWidth(makeJpeg(sized(c.width, c.height)), c.target, &failure);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(failure, JpegFailure::none);
        EXPECT_EQ(decoded->width, c.outWidth);
        EXPECT_EQ(decoded->height, c.outHeight);
        EXPECT_EQ(decoded->rgb.size(), static_cast<std::size_t>(c.outWidth) * c.outHeight * 3);
    }
}

TEST(JpegDecode, ColourModelsDecodeAsStbImageDoes) {
    struct Case {
        const char* name;
        int components;
        bool progressive, subsampled;
    };
    const Case cases[] = {
        {"grey", 1, false, false},
        {"grey progressive", 1, true, false},
        {"colour 4:2:0", 3, false, true},
        {"colour 4:4:4 progressive", 3, true, false},
        {"colour 4:2:0 progressive", 3, true, true},
        {"CMYK", 4, false, false},
    };
    for (const Case& c : cases) {
        JpegOptions o = sized(160, 96);
        o.components = c.components;
        o.progressive = c.progressive;
        o.subsampled = c.subsampled;
        o.grain = 3;
        const std::string file = makeJpeg(o);
        int w = 0, h = 0;
        const std::vector<unsigned char> full = stbRgb(file, w, h);
        ASSERT_FALSE(full.empty()) << c.name;
        // With a width of 160 these targets divide exactly and cover each scale: 0 means full
        // size, 80 a half, 40 a quarter and 20 an eighth.
        for (const int target : {0, 80, 40, 20}) {
            SCOPED_TRACE(std::string(c.name) + " for " + std::to_string(target));
            const auto decoded = decodeJpegForWidth(file, target, nullptr);
            ASSERT_TRUE(decoded);
            const int denominator = target == 0 ? 1 : 160 / target;
            ASSERT_EQ(decoded->width, 160 / denominator);
            // The bound is looser for scaled pictures because their reference is a plain box
            // average of stb's full-size pixels, which need not match the decoder's own way of
            // shrinking.
            EXPECT_LT(meanDifference(*decoded, full, w, h, denominator), target == 0 ? 1.5 : 3.0);
        }
    }
}

TEST(JpegDecode, HeaderSaysSizeKindAndScans) {
    struct Case {
        const char* name;
        JpegOptions options;
        int components;
        bool progressive;
        int scans;
        std::uint64_t blocks;
    };
    // The variants are copied from one another before they are changed, so each differs from its
    // source only in the fields set here. The table below stores copies, and later changes to
    // these variables would not reach it.
    JpegOptions grey = sized(100, 50);
    grey.components = 1;
    JpegOptions greyProgressive = grey;
    greyProgressive.progressive = true;
    JpegOptions colourProgressive = sized(100, 50);
    colourProgressive.progressive = true;
    JpegOptions cmyk = sized(100, 50);
    cmyk.components = 4;
    JpegOptions manyScans = grey;
    manyScans.progressive = true;
    manyScans.scans = 250;
    // Blocks are counted with the padding that fills up whole sampling units. At 4:2:0 a unit is
    // 16 pixels wide and high, so 100x50 needs 7x4 units: 112 luma blocks and 28 for each chroma
    // component, 168 in all. The scan counts above 1 require the reader to go on past the first
    // scan to the end of the file.
    const Case cases[] = {
        // 13x7 blocks; 4:2:0 keeps luma in 2x2 units (14x8) and chroma at half (7x4 each).
        {"grey", grey, 1, false, 1, 13 * 7},
        {"grey progressive", greyProgressive, 1, true, 6, 13 * 7},
        {"colour 4:2:0", sized(100, 50), 3, false, 1, 14 * 8 + 2 * 7 * 4},
        {"colour progressive", colourProgressive, 3, true, 10, 14 * 8 + 2 * 7 * 4},
        {"CMYK", cmyk, 4, false, 1, 4 * 13 * 7},
        {"250 scans", manyScans, 1, true, 250, 13 * 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = makeJpeg(c.options);
        EXPECT_TRUE(looksLikeJpeg(file));
        const auto header = readJpegHeader(file);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->width, 100);
        EXPECT_EQ(header->height, 50);
        EXPECT_EQ(header->components, c.components);
        EXPECT_EQ(header->progressive, c.progressive);
        EXPECT_EQ(header->scans, c.scans);
        EXPECT_EQ(header->blocks, c.blocks);
    }
}

TEST(JpegDecode, ScansAreRefusedPastTheLimit) {
    // The limit itself must still be accepted and one more refused, which pins down the comparison
    // on both sides.
    for (const int scans : {kMaxJpegScans, kMaxJpegScans + 1}) {
        SCOPED_TRACE(scans);
        const std::string file = qbtest::manyScanJpeg(64, 64, scans);
        // Reading the header has to succeed even past the limit, since the refusal belongs to
        // decoding. The check also makes sure that the generated file really has the intended
        // number of scans.
        ASSERT_EQ(readJpegHeader(file)->scans, scans);
        JpegFailure failure = JpegFailure::none;
        const auto decoded = decodeJpegForWidth(file, 480, &failure);
        EXPECT_EQ(decoded.has_value(), scans <= kMaxJpegScans);
        EXPECT_EQ(failure, scans <= kMaxJpegScans ? JpegFailure::none : JpegFailure::tooManyScans);
    }
}

TEST(JpegDecode, CorruptDataWarningsAreBounded) {
    const std::string file = makeJpeg(sized(64, 48));
    for (const int warnings : {kMaxJpegWarnings, kMaxJpegWarnings + 1}) {
        SCOPED_TRACE(warnings);
        // Each comment segment after a stray byte is one warning of extraneous data.
        std::string strays;
        // Five bytes a round: a stray zero, the comment marker, and a length of 2 that covers only
        // itself, so the comment is empty. The explicit size is needed because the literal
        // contains zero bytes, at which a plain C string would end.
        for (int i = 0; i < warnings; ++i) strays += std::string("\x00\xFF\xFE\x00\x02", 5);
        JpegFailure failure = JpegFailure::none;
        // The first quantisation table is a segment boundary ahead of the frame, so the strays sit
        // between intact segments and the picture data itself stays whole.
        const std::size_t tables = file.find("\xFF\xDB");
        const auto decoded =
            decodeJpegForWidth(file.substr(0, tables) + strays + file.substr(tables), 480, &failure);
        EXPECT_EQ(decoded.has_value(), warnings <= kMaxJpegWarnings);
        EXPECT_EQ(failure, warnings <= kMaxJpegWarnings ? JpegFailure::none : JpegFailure::damaged);
    }
}

TEST(JpegDecode, BrokenFilesGiveAReason) {
    JpegOptions progressive = sized(96, 64);
    progressive.progressive = true;
    const std::string baseline = makeJpeg(sized(96, 64));
    const std::string layered = makeJpeg(progressive);
    const std::size_t firstScan = baseline.find("\xFF\xDA");
    std::string noWidth = baseline;
    const std::size_t frame = noWidth.find("\xFF\xC0");
    // From the marker on there are two bytes of marker, two of length, one of precision and two of
    // height, which puts the width at offsets 7 and 8.
    noWidth[frame + 7] = noWidth[frame + 8] = '\0';
    struct Case {
        const char* name;
        std::string file;
        JpegFailure failure;
    };
    // The dividing line is the frame header. Files without a usable one are unreadable, while
    // whatever goes wrong after it counts as damaged. In this three-component file the scan header
    // takes 14 bytes with its marker, so cutting at 6 ends inside it and cutting at 14 leaves it
    // complete but without any picture data.
    const Case cases[] = {
        {"empty", "", JpegFailure::unreadable},
        {"a PNG", qbtest::solidPng(4, 4, 1, 2, 3), JpegFailure::unreadable},
        {"only its start", baseline.substr(0, 3), JpegFailure::unreadable},
        {"no frame", baseline.substr(0, baseline.find("\xFF\xC0")), JpegFailure::unreadable},
        {"width 0", noWidth, JpegFailure::unreadable},
        {"cut in the first scan's header", baseline.substr(0, firstScan + 6), JpegFailure::damaged},
        {"cut after the first scan's header", baseline.substr(0, firstScan + 14), JpegFailure::damaged},
        {"cut halfway", baseline.substr(0, baseline.size() / 2), JpegFailure::damaged},
        {"without its end", baseline.substr(0, baseline.size() - 2), JpegFailure::damaged},
        {"progressive cut halfway", layered.substr(0, layered.size() / 2), JpegFailure::damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegFailure failure = JpegFailure::none;
        const auto decoded = decodeJpegForWidth(c.file, 480, &failure);
        EXPECT_EQ(decoded.has_value(), c.failure == JpegFailure::none);
        EXPECT_EQ(failure, c.failure);
    }
}

TEST(JpegDecode, FlippedBytesNeverCrash) {
    JpegOptions progressive = sized(96, 64);
    progressive.progressive = true;
    for (const std::string& file : {makeJpeg(sized(96, 64)), makeJpeg(progressive)}) {
        // The fixed seed makes the run repeatable, so a failing round can be reproduced. It starts
        // afresh for each of the two files.
        std::mt19937 random(7);
        for (int round = 0; round < 300; ++round) {
            std::string broken = file;
            // Up to four bytes are replaced, but the first two are spared: without the start
            // marker a file would be turned away at once and the deeper code would not be reached.
            for (int i = 0; i < 4; ++i)
                broken[2 + random() % (broken.size() - 2)] = static_cast<char>(random() & 0xFF);
            JpegFailure failure = JpegFailure::none;
            const auto decoded = decodeJpegForWidth(broken, 48, &failure);
            // Either outcome is acceptable for a broken file. What must hold is that they agree: a
            // picture comes with no failure and a full buffer, a missing picture with a reason.
            if (decoded) {
                EXPECT_EQ(failure, JpegFailure::none);
                EXPECT_EQ(decoded->rgb.size(), static_cast<std::size_t>(decoded->width) * decoded->height * 3);
            } else {
                EXPECT_NE(failure, JpegFailure::none);
            }
        }
    }
}

TEST(JpegDecode, MemoryOfLargePhotographsFromTheHeader) {
    constexpr std::uint64_t kMiB = 1 << 20;
    // 8000x6000: 750,000 luma blocks, 187,500 of each chroma at 4:2:0, 64 coefficients of 2 bytes.
    constexpr std::uint64_t kCoefficients420 = (750000ull + 2 * 187500) * 128;
    struct Case {
        const char* name;
        unsigned marker;
        std::vector<unsigned> sampling;
        // The lower bound is inclusive and the upper one exclusive. For progressive files the
        // lower bound is the coefficient store, which must be held for the whole picture because
        // each scan refines it: 144,000,000 bytes at 4:2:0, about 137 MiB, and twice that at
        // 4:4:4. Baseline files need no such store, so their bound is far lower.
        std::uint64_t atLeast, below;
    };
    const Case cases[] = {
        {"progressive 4:2:0", 0xC2, {0x22, 0x11, 0x11}, kCoefficients420, 200 * kMiB},
        {"progressive 4:4:4", 0xC2, {0x11, 0x11, 0x11}, 3 * 750000ull * 128, 512 * kMiB},
        {"baseline 4:2:0", 0xC0, {0x22, 0x11, 0x11}, 0, 16 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the header is needed for the estimate, so a picture of 48 million pixels can be
        // tested without encoding or decoding one.
        const auto header = readJpegHeader(headerOnly(c.marker, 8000, 6000, c.sampling));
        ASSERT_TRUE(header);
        const std::uint64_t bytes = jpegDecodeBytes(*header, 480);
        EXPECT_GE(bytes, c.atLeast);
        EXPECT_LT(bytes, c.below);
    }
    // Decoding at full size holds the full picture too.
    const auto header = readJpegHeader(headerOnly(0xC0, 8000, 6000, {0x22, 0x11, 0x11}));
    // A target as wide as the picture rules out shrinking, so the estimate must include all
    // 144,000,000 bytes of RGB output. At a target of 480 the same header stayed below 16 MiB.
    EXPECT_GE(jpegDecodeBytes(*header, 8000), 8000ull * 6000 * 3);
}
