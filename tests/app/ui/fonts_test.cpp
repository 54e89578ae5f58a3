// Baking the interface fonts: glyph ranges, fallbacks and broken font files.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/ui/fonts.h"
#include "app/ui/headless_imgui.h"
#include "support/stuck_fifo.h"
#include "support/temp_dir.h"

using namespace qb::app;

namespace {

const FontSources kDebian = debianFontSources();
const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool installed(const std::string& path) { return std::filesystem::exists(path); }

class FontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!installed(kMono) || !installed(kSans)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    }
    qbtest::HeadlessImGui imgui;
    qbtest::TempDir dir;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;

    bool has(ImWchar c) { return atlas.Fonts[0]->FindGlyphNoFallback(c) != nullptr; }
};

TEST_F(FontsTest, TheSystemFontCarriesTheExtendedScriptsAndSymbols) {
    const FontResult r = buildFontAtlas(atlas, {"", true, 16}, kDebian);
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

TEST_F(FontsTest, CjkIsMergedWhenTheFontIsInstalled) {
    if (!installed(kDebian.cjkFont)) GTEST_SKIP() << "fonts-wqy-microhei is not installed";
    const FontResult r = buildFontAtlas(atlas, {"", true, 16}, kDebian);
    EXPECT_TRUE(r.cjk);
    for (ImWchar c : {ImWchar(0x4E2D), ImWchar(0x6587), ImWchar(0x3042), ImWchar(0x30AB), ImWchar(0xD55C)}) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(has(c));
    }
    // Without the CJK font those are not baked.
    FontSources noCjk = kDebian;
    noCjk.cjkFont = (dir / "missing.ttc").string();
    EXPECT_FALSE(buildFontAtlas(atlas, {"", true, 16}, noCjk).cjk);
    EXPECT_FALSE(has(0x4E2D));
}

TEST_F(FontsTest, ACustomFontWinsOverTheSystemFont) {
    const FontResult r = buildFontAtlas(atlas, {kSans, true, 20}, kDebian);
    EXPECT_EQ(r.label, "DejaVuSans.ttf");
    EXPECT_TRUE(r.fromFile);
    EXPECT_FLOAT_EQ(atlas.Fonts[0]->FontSize, 20);
}

TEST_F(FontsTest, BrokenOrMissingFontsFallBackToTheNextChoice) {
    const std::string full = qbtest::readAll(kSans);
    qbtest::StuckFifo fifo(dir / "pipe.ttf");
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
        const FontResult r = buildFontAtlas(atlas, {c.custom, c.crisp, 16}, kDebian);
        EXPECT_EQ(r.label, c.label);
        EXPECT_EQ(r.fromFile, std::string(c.label) != "built-in");
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
        EXPECT_TRUE(atlas.IsBuilt());
        EXPECT_GT(w, 0);
        EXPECT_TRUE(has('A'));
    }
    EXPECT_FALSE(fifo.readerWaited());
}

TEST_F(FontsTest, NoUsableSystemFontGivesTheBuiltInFont) {
    FontSources none = kDebian;
    none.systemFonts = {(dir / "a.ttf").string(), (dir / "b.ttf").string()};
    const FontResult r = buildFontAtlas(atlas, {"", true, 16}, none);
    EXPECT_EQ(r.label, "built-in");
    EXPECT_FALSE(r.fromFile);
}

TEST(FontFiles, UsableFilesAreRealFontsWhoseTablesLieInside) {
    if (!installed(kSans)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    qbtest::TempDir dir;
    const std::string full = qbtest::readAll(kSans);
    EXPECT_TRUE(isUsableFontFile(kSans));
    const std::size_t cuts[] = {0, 11, 12, 200, full.size() / 2, full.size() - 4};
    for (std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        qbtest::writeAll(dir / "cut.ttf", full.substr(0, cut));
        EXPECT_FALSE(isUsableFontFile((dir / "cut.ttf").string()));
    }
    // The whole file again under another name is fine.
    qbtest::writeAll(dir / "copy.ttf", full);
    EXPECT_TRUE(isUsableFontFile((dir / "copy.ttf").string()));
    if (installed(kDebian.cjkFont)) {
        EXPECT_TRUE(isUsableFontFile(kDebian.cjkFont));  // a collection
    }
}

}  // namespace
