// Drawn texts against the font atlas: the characters it lacks are gathered by characters (never
// bytes), the atlas grown with them draws them, and a text's missing characters are counted as a
// reader counts characters.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/window/glyph_demand.h"
#include "app/ui/drawn_glyphs.h"
#include "app/ui/fonts.h"
#include "app/ui/headless_imgui.h"

using namespace qb::app;

namespace {

// Chinese (屏 is outside ImGui's common list), Hindi with a conjunct, Hebrew, Arabic, a Latin
// letter with a combining accent, a line break, an emoji, a stand-in and a stray byte.
const std::string kMixed =
    "\xE5\xB1\x8F\xE5\xB9\x95 "                           // 屏幕
    "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xBF "   // क्षि
    "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D "                   // שלום
    "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 "                   // سلام
    "e\xCC\x81\n"                                         // é, then a line break
    "\xF0\x9F\x98\x80 \xEE\x80\x80 \xC3(";                // 😀, U+E000, a stray byte

class DrawnGlyphs : public ::testing::Test {
protected:
    void SetUp() override {
        const FontSources sources = debianFontSources();
        for (const std::string& path : {sources.systemFonts[0], sources.cjkFont, sources.devanagariFont})
            if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
    }
    void bake() {
        const FontResult r =
            buildFontAtlas(*ImGui::GetIO().Fonts, {"", true, 16, demand.inUse()}, debianFontSources());
        demand.setCovered(r.covered);
    }
    const ImFont& font() const { return *ImGui::GetIO().Fonts->Fonts[0]; }

    qbtest::HeadlessImGui imgui;
    GlyphDemand demand;
};

TEST_F(DrawnGlyphs, TheAtlasGrownWithTheCharactersItLackedDrawsThemAll) {
    bake();
    // All but the Latin letter, the spaces and the line break.
    EXPECT_GE(countMissingGlyphs(font(), kMixed), 14u);
    noteDrawnGlyphs(demand, font(), kMixed);
    demand.endFrame();
    ASSERT_TRUE(demand.pending());
    EXPECT_TRUE(demand.take());
    // Hebrew, Arabic, Devanagari and Chinese: outside the interface's ranges, each from the first
    // font that has it.
    EXPECT_EQ(demand.inUse(), (std::vector<char16_t>{0x05D5, 0x05DC, 0x05DD, 0x05E9, 0x0627, 0x0633, 0x0644, 0x0645,
                                                     0x0915, 0x0937, 0x093F, 0x094D, 0x5C4F, 0x5E55}));
    bake();
    // What no font can draw stays: the emoji, the stand-in and the stray byte.
    EXPECT_EQ(countMissingGlyphs(font(), kMixed), 3u);
    noteDrawnGlyphs(demand, font(), kMixed);
    demand.endFrame();
    EXPECT_FALSE(demand.pending());
    // A scale change bakes them again at the new size.
    const FontResult big = buildFontAtlas(*ImGui::GetIO().Fonts, {"", true, 24, demand.inUse()}, debianFontSources());
    EXPECT_FLOAT_EQ(font().FontSize, 24);
    EXPECT_EQ(countMissingGlyphs(font(), kMixed), 3u);
    EXPECT_TRUE(big.cjk);
}

TEST_F(DrawnGlyphs, MissingCharactersAreCountedAsAReaderCountsThem) {
    bake();
    noteDrawnGlyphs(demand, font(), kMixed);
    demand.endFrame();
    demand.take();
    bake();
    struct Case {
        const char* what;
        std::string text;
        std::size_t missing;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"Latin", "Harbour lights", 0},
        {"line breaks", "a\nb\r\n", 0},
        {"the grown scripts", kMixed.substr(0, kMixed.find('\n')), 0},
        {"a letter no font has", "\xE0\xB6\x85", 1},  // Sinhala a
        {"with a combining accent it is still one character", "\xE0\xB6\x85\xCC\x81", 1},
        {"two of them", "\xE0\xB6\x85\xE0\xB6\x85", 2},
        {"an emoji", "\xF0\x9F\x98\x80", 1},
        {"a stand-in", "\xEE\x80\x80", 1},
        {"a stray byte", "\xC3", 1},
        {"a control character", "\x01", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(countMissingGlyphs(font(), c.text), c.missing);
    }
}

TEST(VisibleLines, LinesWhollyAboveOrBelowTheClipAreLeftOut) {
    const std::string text = "zero\none\ntwo\nthree";
    // Lines of height 10 from y 0: line n spans n*10 to n*10+10.
    struct Case {
        const char* what;
        float top, bottom;
        bool wrapped;
        const char* shown;
    };
    const Case cases[] = {
        {"all of it", 0, 100, false, "zero\none\ntwo\nthree"},
        {"the first line ends at the clip", 10, 100, false, "zero\none\ntwo\nthree"},
        {"the first line ends above the clip", 10.5f, 100, false, "one\ntwo\nthree"},
        {"the last line starts at the clip's bottom", 0, 30, false, "zero\none\ntwo\nthree"},
        {"the last line starts below it", 0, 29.5f, false, "zero\none\ntwo\n"},
        {"only the middle", 15, 25, false, "one\ntwo\n"},
        {"nothing in view", 50, 60, false, ""},
        {"wrapped text stays whole", 15, 25, true, "zero\none\ntwo\nthree"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(visibleLines(text, 0, 10, c.top, c.bottom, c.wrapped), c.shown);
    }
}

}  // namespace
