// Baking the interface fonts: glyph ranges, the characters in use, which font has which
// character, fallbacks and broken font files.
#include <gtest/gtest.h>

#include <stb_truetype.h>

#include <filesystem>
#include <vector>

#include "app/ui/font_coverage.h"
#include "app/ui/fonts.h"
#include "app/ui/headless_imgui.h"
#include "support/stuck_fifo.h"
#include "support/temp_dir.h"

using namespace qb::app;

namespace {

// The tests share this set of paths and never change it. A test that needs a font to be absent
// copies it and points one entry at a missing file, so the others still see the installed fonts.
const FontSources kDebian = debianFontSources();
const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool installed(const std::string& path) { return std::filesystem::exists(path); }

// Members are built in the order declared, and atlas binds to ImGui's IO, which needs a live
// context, so imgui has to stay above it. SetUp runs after that and skips the test body when
// either DejaVu file is absent, because the labels expected below name those files.
class FontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!installed(kMono) || !installed(kSans)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    }
    qbtest::HeadlessImGui imgui;
    qbtest::TempDir dir;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;

    // The lookup without fallback gives null for a character that was not baked. The ordinary
    // lookup would hand back the font's fallback glyph and make each character look present.
    // Fonts[0] is read anew on each call, so the answer is about the latest build.
    bool has(ImWchar c) { return atlas.Fonts[0]->FindGlyphNoFallback(c) != nullptr; }
    // Height in pixels of the drawn glyph's box, 0 when the glyph is missing. A missing glyph
    // therefore fails the comparisons of heights below instead of passing unseen.
    float glyphHeight(ImWchar c) {
        const ImFontGlyph* g = atlas.Fonts[0]->FindGlyphNoFallback(c);
        return g ? g->Y1 - g->Y0 : 0;
    }
};

TEST_F(FontsTest, TheSystemFontCarriesTheExtendedScriptsAndSymbols) {
    const FontResult r = buildFontAtlas(atlas, {"", true, 16, {}}, kDebian);
    EXPECT_EQ(r.label, "DejaVuSansMono.ttf");
    EXPECT_TRUE(r.fromFile);
    ASSERT_TRUE(atlas.IsBuilt());
    EXPECT_FLOAT_EQ(atlas.Fonts[0]->FontSize, 16);
    // Latin-1, Latin Extended-A, Greek, Cyrillic, punctuation, and symbols from the merged font.
    for (ImWchar c : {ImWchar('A'), ImWchar(0xE9), ImWchar(0x0151), ImWchar(0x03A9), ImWchar(0x0416), ImWchar(0x2026),
                      ImWchar(0x2014), ImWchar(0x2192), ImWchar(0x2713), ImWchar(0x20AC), ImWchar(0xFFFD)}) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(has(c));
    }
}

TEST_F(FontsTest, TheFontsLendTheCharactersInUseThatTheAtlasIsBakedWith) {
    if (!installed(kDebian.cjkFont)) GTEST_SKIP() << "fonts-wqy-microhei is not installed";
    if (!installed(kDebian.devanagariFont)) GTEST_SKIP() << "fonts-lohit-deva is not installed";
    // Chinese outside ImGui's common list, Japanese, Korean, Devanagari with a vowel sign and a
    // virama, Hebrew and Arabic (which DejaVu has).
    const std::vector<char16_t> inUse = {0x5C4F, 0x6D4F, 0x8F91, 0x5C49, 0x3042, 0x30AB, 0xD55C, 0x0915,
                                         0x093F, 0x094D, 0x0964, 0x05D0, 0x05E9, 0x0627, 0x0644};
    // With no characters in use, the result still reports in covered what the fonts could supply,
    // while the cjk and devanagari flags stay false because nothing from those fonts was asked
    // for.
    FontResult r = buildFontAtlas(atlas, {"", true, 16, {}}, kDebian);
    EXPECT_FALSE(r.cjk);
    EXPECT_FALSE(r.devanagari);
    for (char16_t c : inUse) {
        SCOPED_TRACE(int(c));
        EXPECT_TRUE(r.covered.test(c));  // a font has it
        EXPECT_FALSE(has(c));            // but start-up does not bake it
    }
    EXPECT_FALSE(r.covered.test(0x0D85));  // Sinhala: no font here has it
    // The empty path takes the system font as the first font and kSans takes a custom one. The
    // borrowed characters must arrive in both cases, whichever font leads.
    for (const std::string& custom : {std::string(), kSans}) {
        SCOPED_TRACE(custom);
        r = buildFontAtlas(atlas, {custom, true, 16, inUse}, kDebian);
        EXPECT_TRUE(r.cjk);
        EXPECT_TRUE(r.devanagari);
        for (char16_t c : inUse) {
            SCOPED_TRACE(int(c));
            EXPECT_TRUE(has(c));
        }
        EXPECT_TRUE(has(0x2713));  // the interface's ranges stay
        // Devanagari letters stand about as tall as Latin capitals (a font sized by its ascent and
        // descent alone would draw them a third smaller).
        const float latin = glyphHeight('H'), devanagari = glyphHeight(0x0915);
        // If the H is 12 pixels high, the Devanagari letter must be more than 9.6 and less than
        // 12. One drawn a third smaller would be about 8 and fail the lower bound.
        EXPECT_GT(devanagari, 0.8f * latin);
        EXPECT_LT(devanagari, 1.0f * latin);
    }
    // The built-in font borrows them too.
    r = buildFontAtlas(atlas, {"", false, 16, inUse}, kDebian);
    EXPECT_EQ(r.label, "built-in");
    for (char16_t c : inUse) {
        SCOPED_TRACE(int(c));
        EXPECT_TRUE(has(c));
    }
    // Without the CJK font those are not baked.
    FontSources noCjk = kDebian;
    // Nothing is written to this path in the temporary folder, so the font cannot be read. The
    // Chinese character drops out of both covered and the atlas, while Devanagari still comes from
    // its own font.
    noCjk.cjkFont = (dir / "missing.ttc").string();
    r = buildFontAtlas(atlas, {"", true, 16, inUse}, noCjk);
    EXPECT_FALSE(r.cjk);
    EXPECT_FALSE(r.covered.test(0x5C4F));
    EXPECT_FALSE(has(0x5C4F));
    EXPECT_TRUE(has(0x0915));
}

TEST_F(FontsTest, EachCharacterComesFromTheFirstFontThatHasIt) {
    if (!installed(kDebian.cjkFont) || !installed(kDebian.devanagariFont))
        GTEST_SKIP() << "fonts-wqy-microhei or fonts-lohit-deva is not installed";
    // The position in this list is the number fontFor returns, so the order here and the font
    // numbers in the cases must change together. A character that several fonts have goes to the
    // earliest one.
    const std::vector<std::string> fonts = {kMono, kSans, kDebian.cjkFont, kDebian.devanagariFont};
    FontCoverage coverage;
    for (const std::string& path : fonts) coverage.add(readFontFile(path));
    struct Case {
        char32_t c;
        int font;
    };
    const Case cases[] = {
        {'A', 0},    {0x0627, 0}, {0x2713, 0},  // the monospaced font has Latin, Arabic letters, symbols
        {0x05D0, 1}, {0x05E9, 1},              // Hebrew comes from DejaVu Sans
        {0x5C4F, 2}, {0x3042, 2}, {0xD55C, 2},  // CJK, kana and Hangul from the CJK font
        {0x0915, 3}, {0x093F, 3},  // Devanagari from its own
        {0x0D85, -1}, {0xE000, -1}, {0x1F600, -1},  // Sinhala, a stand-in and an emoji: none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.c));
        EXPECT_EQ(coverage.fontFor(c.c), c.font);
        // The set of covered characters is asked only about 16-bit values. The emoji 0x1F600 lies
        // beyond them and is checked through fontFor alone.
        if (c.c < 0x10000) {
            EXPECT_EQ(coverage.all().test(c.c), c.font >= 0);
        }
    }
}

// Two independent readings of the same bytes are compared, the coverage set built in one go and
// stb_truetype's lookup of one character at a time. A font that is not installed is passed over,
// and the test is skipped only when none was read.
TEST(FontCoverageMaps, TheCharacterMapsReadWholeAgreeWithTheRasteriser) {
    const FontSources sources = debianFontSources();
    std::vector<std::string> fonts = {kMono, kSans, sources.cjkFont, sources.devanagariFont};
    int checked = 0;
    for (const std::string& path : fonts) {
        if (!installed(path)) continue;
        SCOPED_TRACE(path);
        const std::string bytes = readFontFile(path);
        ASSERT_FALSE(bytes.empty());
        FontCoverage coverage;
        coverage.add(bytes);
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        stbtt_fontinfo info;
        // A collection holds several faces, so the offset of face 0 is looked up first; for a
        // plain font it is 0. The info keeps pointing into bytes, which must outlive the loop
        // below.
        ASSERT_TRUE(stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0)));
        // Differences are counted and checked once, since an expectation inside the loop could
        // print tens of thousands of failures for one bad font.
        std::size_t differ = 0, count = 0;
        for (int c = 1; c < 0x10000; ++c) {
            // Glyph index 0 means that the font has no glyph for the character.
            const bool has = stbtt_FindGlyphIndex(&info, c) != 0;
            count += has;
            differ += has != coverage.all().test(static_cast<std::size_t>(c));
        }
        EXPECT_EQ(differ, 0u);
        // Without this, two readers that both found nothing would agree perfectly and the
        // comparison would pass.
        EXPECT_GT(count, 400u);
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "no font installed";
    // Bytes that are no font give no characters.
    FontCoverage none;
    none.add("");
    none.add("not a font at all, just words");
    EXPECT_TRUE(none.all().none());
    EXPECT_EQ(none.fontFor('A'), -1);
}

TEST(GlyphRanges, CharactersJoinTheRangesSortedAndJoined) {
    const ImWchar base[] = {0x20, 0x7E, 0x400, 0x4FF, 0};
    struct Case {
        const char* what;
        std::vector<char16_t> add;
        std::vector<ImWchar> ranges;
    };
    // Ranges are inclusive pairs ended by a 0, and a lone character is a pair of itself twice.
    // Adding 0x7F to 0x20-0x7E stretches that pair, but 0x80 leaves 0x7F uncovered between them
    // and so gets its own pair. The repeated 0x915 appears once, and 0x5C4E and 0x5C4F merge
    // though given out of order. For 0xFFFF the next value no longer fits in 16 bits, where it
    // would wrap to the 0 that ends the list.
    const Case cases[] = {
        {"nothing added", {}, {0x20, 0x7E, 0x400, 0x4FF, 0}},
        {"inside a range", {0x41, 0x410}, {0x20, 0x7E, 0x400, 0x4FF, 0}},
        {"touching a range's end", {0x7F}, {0x20, 0x7F, 0x400, 0x4FF, 0}},
        {"one past the end", {0x80}, {0x20, 0x7E, 0x80, 0x80, 0x400, 0x4FF, 0}},
        {"touching a range's start", {0x3FF}, {0x20, 0x7E, 0x3FF, 0x4FF, 0}},
        {"one before the start", {0x3FE}, {0x20, 0x7E, 0x3FE, 0x3FE, 0x400, 0x4FF, 0}},
        {"unsorted, neighbours", {0x5C4F, 0x915, 0x5C4E, 0x915}, {0x20, 0x7E, 0x400, 0x4FF, 0x915, 0x915, 0x5C4E, 0x5C4F, 0}},
        {"the last 16-bit character", {0xFFFF}, {0x20, 0x7E, 0x400, 0x4FF, 0xFFFF, 0xFFFF, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(glyphRangesWith(base, c.add), c.ranges);
    }
    // A null base stands for no ranges, and the result still carries the closing 0 that ImGui
    // needs to find the end.
    EXPECT_EQ(glyphRangesWith(nullptr, {}), std::vector<ImWchar>{0});
    EXPECT_EQ(glyphRangesWith(nullptr, {0x5C4F}), (std::vector<ImWchar>{0x5C4F, 0x5C4F, 0}));
}

TEST_F(FontsTest, ACustomFontWinsOverTheSystemFont) {
    const FontResult r = buildFontAtlas(atlas, {kSans, true, 20, {}}, kDebian);
    EXPECT_EQ(r.label, "DejaVuSans.ttf");
    EXPECT_TRUE(r.fromFile);
    EXPECT_FLOAT_EQ(atlas.Fonts[0]->FontSize, 20);
}

TEST_F(FontsTest, RebuildsFromTheCacheReadNoFile) {
    const std::string custom = (dir / "custom.ttf").string();
    // The font is a copy in the temporary folder, so it can be deleted between the builds.
    qbtest::writeAll(custom, qbtest::readAll(kSans));
    FontFileCache files;
    FontResult r = buildFontAtlas(atlas, {custom, true, 16, {}}, kDebian, &files);
    EXPECT_EQ(r.label, "custom.ttf");
    // With the file gone, the next build can give the custom label only from the bytes kept in
    // files.
    std::filesystem::remove(custom);
    // Grown and at another size, from the bytes read before.
    r = buildFontAtlas(atlas, {custom, true, 24, {0x05D0}}, kDebian, &files);
    EXPECT_EQ(r.label, "custom.ttf");
    EXPECT_EQ(r.customProblem, FontFileProblem::none);
    EXPECT_FLOAT_EQ(atlas.Fonts[0]->FontSize, 24);
    EXPECT_TRUE(has(0x05D0));
    // Read again, the file is gone.
    files.clear();
    // The cleared cache sends the build back to the disk, where the file is missing. It reports
    // the custom font as unreadable and falls back to the system font instead of failing.
    r = buildFontAtlas(atlas, {custom, true, 24, {0x05D0}}, kDebian, &files);
    EXPECT_EQ(r.label, "DejaVuSansMono.ttf");
    EXPECT_EQ(r.customProblem, FontFileProblem::unreadable);
}

TEST_F(FontsTest, BrokenOrMissingFontsFallBackToTheNextChoice) {
    const std::string full = qbtest::readAll(kSans);
    // Opening a pipe for reading normally blocks until somebody opens it for writing, so a loader
    // that opened this one like a plain file would hang the test.
    qbtest::StuckFifo fifo(dir / "pipe.ttf");
    // The files are all written while the table below is being built, before the first case runs,
    // so each needs a name of its own or a later one would overwrite it.
    const auto file = [&](const std::string& name, const std::string& bytes) {
        qbtest::writeAll(dir / name, bytes);
        return (dir / name).string();
    };
    struct Case {
        const char* what;
        std::string custom;
        bool crisp;
        const char* label;
    };
    // The crisp flag decides where a bad custom font leads: to the system font when on, to the
    // built-in one when off. The cut font keeps its first third, so its header reads well while
    // table data is gone.
    const Case cases[] = {
        {"missing custom, crisp on", (dir / "none.ttf").string(), true, "DejaVuSansMono.ttf"},
        {"missing custom, crisp off", (dir / "none.ttf").string(), false, "built-in"},
        {"text file", file("notes.ttf", "this is not a font at all, just words"), true, "DejaVuSansMono.ttf"},
        {"empty file", file("empty.ttf", ""), false, "built-in"},
        {"truncated font", file("cut.ttf", full.substr(0, full.size() / 3)), false, "built-in"},
        {"header only", file("head.ttf", full.substr(0, 12)), false, "built-in"},
        {"a folder", dir.str(), false, "built-in"},
        {"a pipe nobody writes to", fifo.str(), true, "DejaVuSansMono.ttf"},
        {"a device without an end", "/dev/zero", false, "built-in"},
        {"no custom, crisp off", "", false, "built-in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FontResult r = buildFontAtlas(atlas, {c.custom, c.crisp, 16, {}}, kDebian);
        EXPECT_EQ(r.label, c.label);
        // The label is wrapped in a string because comparing two char pointers would compare
        // addresses, not text.
        EXPECT_EQ(r.fromFile, std::string(c.label) != "built-in");
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels makes ImGui rasterise the atlas if it has not yet done so, which
        // shows that the font chosen can really be drawn and not just named.
        atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
        EXPECT_TRUE(atlas.IsBuilt());
        EXPECT_GT(w, 0);
        EXPECT_TRUE(has('A'));
    }
    EXPECT_FALSE(fifo.readerWaited());
}

TEST_F(FontsTest, NoUsableSystemFontGivesTheBuiltInFont) {
    FontSources none = kDebian;
    // Neither candidate exists, so the search has to run through the whole list before it settles
    // on the built-in font, even with crisp on.
    none.systemFonts = {(dir / "a.ttf").string(), (dir / "b.ttf").string()};
    const FontResult r = buildFontAtlas(atlas, {"", true, 16, {}}, none);
    EXPECT_EQ(r.label, "built-in");
    EXPECT_FALSE(r.fromFile);
}

TEST(FontFiles, UsableFilesAreRealFontsWhoseTablesLieInside) {
    if (!installed(kSans)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    qbtest::TempDir dir;
    const std::string full = qbtest::readAll(kSans);
    EXPECT_TRUE(isUsableFontFile(kSans));
    // The cuts sit at the edges: no bytes, one short of the 12-byte header, the header alone, then
    // ever more of the tables. The last loses just 4 bytes, which shows only if the tables'
    // extents are compared with the file's size.
    const std::size_t cuts[] = {0, 11, 12, 200, full.size() / 2, full.size() - 4};
    for (std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        qbtest::writeAll(dir / "cut.ttf", full.substr(0, cut));
        EXPECT_FALSE(isUsableFontFile((dir / "cut.ttf").string()));
    }
    // The whole file again under another name is fine.
    qbtest::writeAll(dir / "copy.ttf", full);
    EXPECT_TRUE(isUsableFontFile((dir / "copy.ttf").string()));
    // A condition and not a skip, since the checks above need only DejaVu Sans and should count
    // without the CJK font.
    if (installed(kDebian.cjkFont)) {
        EXPECT_TRUE(isUsableFontFile(kDebian.cjkFont));  // a collection
    }
}

}  // namespace
