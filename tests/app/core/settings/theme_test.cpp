/*
 * Checks themes from the tables that name their fields to the files that store them. The tables
 * pair a text key with a pointer to a Theme member, and the tests walk them to set, compare and
 * restore fields without naming each one. A Theme becomes text through themeToJson and returns
 * through themeFromJson, which builds on the dark preset and leaves its target alone when the text
 * is not a JSON object. The file tests run the same conversion in a data folder, and also cover
 * paths that must be refused and the listing of the themes folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../app_test_support.h"
#include "app/core/app.h"
#include "app/core/settings/theme.h"
#include "app/core/settings/theme_file.h"
#include "store/data_dir_fixture.h"
#include "support/stuck_fifo.h"

namespace {

using qb::app::Color;
using qb::app::Theme;

// Counts the rows before the one with a null key, which ends the table and is not counted. A table
// without that row would be read past its end. The template serves the colour, scalar and pair
// tables, whose row types share only the key as far as this loop is concerned.
template <class Row>
int rows(const Row* first) {
    int n = 0;
    for (const Row* r = first; r->key != nullptr; ++r) ++n;
    return n;
}

TEST(ThemeTables, HaveTheirRowsInOrderAndEndAtANullKey) {
    EXPECT_EQ(rows(qb::app::themeColorTable()), 20);
    EXPECT_EQ(qb::app::themeColorCount(), 20);
    EXPECT_EQ(rows(qb::app::themeScalarTable()), 12);
    EXPECT_EQ(rows(qb::app::themePairTable()), 4);
    const auto* c = qb::app::themeColorTable();
    // Keys and labels overlap: the key "amber" is labelled "accent", while the key "accent" is
    // labelled "heading". Code that looks a colour up by its label would therefore reach the wrong
    // field.
    EXPECT_STREQ(c[4].key, "amber");
    EXPECT_STREQ(c[4].label, "accent");
    EXPECT_STREQ(c[6].key, "accent");
    EXPECT_STREQ(c[6].label, "heading");
    EXPECT_STREQ(c[19].group, "device preview");
    // Each row reaches its own field.
    Theme t;
    for (const auto* row = qb::app::themeColorTable(); row->key != nullptr; ++row) {
        Theme probe;
        // The four channels all differ, so a setter that swaps two of them is caught. The values
        // are exact in binary, which makes the equality check exact too.
        ASSERT_TRUE(qb::app::setThemeColor(probe, row->key, Color{0.25f, 0.5f, 0.75f, 0.125f}));
        EXPECT_EQ(probe.*(row->member), (Color{0.25f, 0.5f, 0.75f, 0.125f})) << row->key;
        // With the one written field put back, the probe must equal a default Theme again. Any
        // difference left means the setter also wrote somewhere else.
        probe.*(row->member) = t.*(row->member);
        EXPECT_EQ(probe, t) << row->key << " changed another field";
    }
}

// Wrong case, a longer name, an empty key and a trailing space are all refused with false, and the
// theme stays as it was. There is no trimming or case folding to rely on.
TEST(ThemeColor, OnlyExactKeysAreSet) {
    const Theme before = qb::app::themeMarloDark();
    for (const char* key : {"Bg", "background", "", "paper_head "}) {
        Theme t = before;
        EXPECT_FALSE(qb::app::setThemeColor(t, key, Color{1, 0, 0, 1})) << key;
        EXPECT_EQ(t, before);
    }
    Theme t = before;
    EXPECT_TRUE(qb::app::setThemeColor(t, "paper_head", Color{1, 0, 0, 1}));
    Theme expected = before;
    expected.paper_head = Color{1, 0, 0, 1};
    EXPECT_EQ(t, expected);
}

TEST(ThemePresets, DifferOnlyInColoursAndWindowRounding) {
    const Theme dark = qb::app::themeMarloDark();
    const Theme light = qb::app::themePaperLight();
    const Theme tessel = qb::app::themeMarloTessel();
    EXPECT_EQ(dark.name, "Marlo Dark");
    EXPECT_EQ(light.name, "Paper Light");
    EXPECT_EQ(tessel.name, "Marlo (tessel)");
    // Channels are compared as exact floats, so the preset must hold the very result of this
    // division, about 0.106 for 27.
    EXPECT_EQ(dark.bg, (Color{27 / 255.0f, 22 / 255.0f, 19 / 255.0f, 1}));
    EXPECT_EQ(light.amber, (Color{200 / 255.0f, 90 / 255.0f, 30 / 255.0f, 1}));
    EXPECT_EQ(dark.check, dark.amber);
    EXPECT_EQ(light.check, light.amber);
    // The check colour follows amber in the dark and light presets but live in this one, so
    // changing amber alone does not carry over here.
    EXPECT_EQ(tessel.check, tessel.live);
    EXPECT_EQ(tessel.window_rounding, 4.0f);
    EXPECT_EQ(dark.window_rounding, 5.0f);
    for (const Theme* t : {&light, &tessel}) {
        EXPECT_EQ(t->paper, dark.paper);
        EXPECT_EQ(t->paper_ink, dark.paper_ink);
        EXPECT_EQ(t->paper_head, dark.paper_head);
        // The rounding is 4 in one preset and 5 in dark. Setting it equal in a copy first lets the
        // loop below compare every scalar row without an exception for that key.
        Theme sameGeometry = *t;
        sameGeometry.window_rounding = dark.window_rounding;
        for (const auto* row = qb::app::themeScalarTable(); row->key != nullptr; ++row) {
            EXPECT_EQ(sameGeometry.*(row->scalar), dark.*(row->scalar)) << row->key;
        }
        for (const auto* row = qb::app::themePairTable(); row->key != nullptr; ++row) {
            EXPECT_EQ(sameGeometry.*(row->pair), dark.*(row->pair)) << row->key;
        }
        for (const auto* row = qb::app::themeColorTable(); row->key != nullptr; ++row) {
            EXPECT_EQ((t->*(row->member)).a, 1.0f) << row->key;
        }
    }
    // A default theme: the preset name and geometry with its own plain colours.
    const Theme plain;
    EXPECT_EQ(plain.name, "Marlo Dark");
    // A default Theme carries the dark preset's name but not its colours: the background is plain
    // black. Code that wants the dark theme has to call themeMarloDark.
    EXPECT_EQ(plain.bg, (Color{0, 0, 0, 1}));
    EXPECT_EQ(plain.amber, (Color{1, 0.5f, 0.2f, 1}));
    EXPECT_EQ(plain.frame_padding, dark.frame_padding);
}

// The limit itself counts as dark: 0.5 gives false and 0.51 gives true.
TEST(ThemeLightness, TheBackgroundDecidesAtOneHalf) {
    struct Case {
        float grey;
        bool light;
    };
    for (const Case& c : {Case{0.5f, false}, Case{0.51f, true}, Case{0.0f, false}, Case{1.0f, true}}) {
        Theme t;
        // With equal red, green and blue, the brightness is the grey value whatever weights the
        // channels have, so the cases test the limit and not the weighting.
        t.bg = Color{c.grey, c.grey, c.grey, 1};
        // The foreground's red runs against the background, so a check that looked at the wrong
        // colour would give the opposite answer at 0 and 1.
        t.fg = Color{1 - c.grey, 0, 0, 1};
        EXPECT_EQ(qb::app::isLightTheme(t), c.light) << c.grey;
    }
    EXPECT_TRUE(qb::app::isLightTheme(qb::app::themePaperLight()));
    EXPECT_FALSE(qb::app::isLightTheme(qb::app::themeMarloDark()));
    EXPECT_FALSE(qb::app::isLightTheme(qb::app::themeMarloTessel()));
}

TEST(ThemeJson, WritesSortedKeysWithExactFloats) {
    const std::string text = qb::app::themeToJson(qb::app::themeMarloDark());
    // Searching backwards from position 0 can only match at the very start, so this is a test of
    // the prefix.
    EXPECT_EQ(text.rfind("{\n  \"colors\": {\n    \"accent\": [\n      0.8784313797950745,", 0), 0u) << text.substr(0, 80);
    // Floats are written with the digits of their value as a double: 0.95f becomes
    // 0.949999988079071. These longer digits are what bring back the same float on reading.
    EXPECT_NE(text.find("\"paper\": [\n      0.949999988079071,"), std::string::npos);
    EXPECT_NE(text.find("\"window_padding\": [\n      16.0,\n      14.0\n    ],"), std::string::npos);
    EXPECT_NE(text.find("\"frame_border\": 1.0,"), std::string::npos);
    EXPECT_NE(text.find("  },\n  \"name\": \"Marlo Dark\"\n}"), std::string::npos);
    EXPECT_NE(text.back(), '\n');
    EXPECT_LT(text.find("\"colors\""), text.find("\"geometry\""));
    EXPECT_LT(text.find("\"bezel\""), text.find("\"bg\""));
}

TEST(ThemeJson, EveryThemeRoundTripsBitForBit) {
    Theme odd = qb::app::themeMarloTessel();
    odd.name = "Mürbe \"quoted\"";
    // One third and 0.1 have no exact binary form, 1e-7 is small enough to need an exponent, and
    // an alpha of 0 must not be taken for a missing one.
    odd.bg = Color{1.0f / 3.0f, 0.1f, 1e-7f, 0.0f};
    // 19.999998 lies just below the upper limit of 20, so it must come back neither rounded nor
    // clamped. The scrollbar size of 6 below sits exactly on its lower limit.
    odd.frame_padding = {0.1f, 19.999998f};
    odd.scrollbar_size = 6.0f;
    for (const Theme& t : {qb::app::themeMarloDark(), qb::app::themePaperLight(), qb::app::themeMarloTessel(), Theme{}, odd}) {
        Theme back = qb::app::themePaperLight();
        ASSERT_TRUE(qb::app::themeFromJson(back, qb::app::themeToJson(t))) << t.name;
        EXPECT_EQ(back, t) << t.name;
        EXPECT_EQ(qb::app::themeToJson(back), qb::app::themeToJson(t));
    }
}

// Colour channels are clamped to 0 and 1, and geometry to the limits of its field. A value of the
// wrong shape is dropped by itself and the rest is still read.
TEST(ThemeJson, ReadsOverTheDarkBaseAndClamps) {
    const Theme dark = qb::app::themeMarloDark();
    struct Case {
        const char* json;
        // Turns the dark theme into the expected result. Being a plain function pointer, it takes
        // only lambdas without captures.
        void (*expect)(Theme&);
    };
    // A colour needs at least three numbers; the fourth is alpha, 1 if absent, and later ones are
    // ignored, so [2, -1, 0.5, 0.25, 9] reads as 1, 0, 0.5, 0.25. One entry of another type drops
    // the whole colour. A pair is stricter and needs exactly two numbers: [1, 2, 3] is dropped,
    // while [-3, 50] becomes 0 and 20.
    const Case cases[] = {
        {"{}", [](Theme&) {}},
        {R"({"name": 5})", [](Theme&) {}},
        {R"({"name": "Mine"})", [](Theme& t) { t.name = "Mine"; }},
        {R"({"bg": [1, 0, 0]})", [](Theme& t) { t.bg = Color{1, 0, 0, 1}; }},
        {R"({"colors": {"bg": [2, -1, 0.5, 0.25, 9]}})", [](Theme& t) { t.bg = Color{1, 0, 0.5f, 0.25f}; }},
        {R"({"colors": {"bg": [1, 0]}})", [](Theme&) {}},
        {R"({"colors": {"bg": [1, "x", 0]}})", [](Theme&) {}},
        {R"({"colors": {"bg": [1, 0, 0, true]}})", [](Theme&) {}},
        {R"({"colors": {"bg": "#ff0000"}})", [](Theme&) {}},
        {R"({"colors": {"Bg": [1, 0, 0], "nope": [1, 1, 1]}})", [](Theme&) {}},
        {R"({"colors": {"info": [0, 1e0, 5E-1, 0]}})", [](Theme& t) { t.info = Color{0, 1, 0.5f, 0}; }},
        // With a colors object the top level's colour keys are not read.
        {R"({"colors": {}, "bg": [1, 0, 0]})", [](Theme&) {}},
        {R"({"colors": [], "warn": [0, 0, 1]})", [](Theme& t) { t.warn = Color{0, 0, 1, 1}; }},
        {R"({"geometry": {"window_rounding": 99, "frame_padding": [-3, 50]}})",
         [](Theme& t) { t.window_rounding = 14; t.frame_padding = {0, 20}; }},
        {R"({"geometry": {"window_rounding": 14, "scrollbar_size": 5.9, "grab_min_size": 24.1}})",
         [](Theme& t) { t.window_rounding = 14; t.scrollbar_size = 6; t.grab_min_size = 24; }},
        {R"({"geometry": {"frame_padding": [1, 2, 3], "item_spacing": [1, "2"], "window_border": "1"}})", [](Theme&) {}},
        {R"({"geometry": {"item_inner_spacing": [0, 20], "window_padding": [30, 30.5]}})",
         [](Theme& t) { t.item_inner_spacing = {0, 20}; t.window_padding = {30, 30}; }},
        {R"({"geometry": [1, 2]})", [](Theme&) {}},
    };
    for (const Case& c : cases) {
        Theme expected = dark;
        c.expect(expected);
        // The target starts as the light theme although dark is expected. A successful read
        // replaces the whole target, so nothing of its former content may remain.
        Theme got = qb::app::themePaperLight();
        ASSERT_TRUE(qb::app::themeFromJson(got, c.json)) << c.json;
        EXPECT_EQ(got, expected) << c.json;
    }
    // Empty text, a root that is not an object, a missing brace and a comment all fail, and the
    // target keeps its theme, so a caller can go on using it.
    for (const char* bad : {"", "[]", "[{}]", "{\"bg\": [1,0,0]", "\"x\"", "// c\n{}"}) {
        Theme got = qb::app::themePaperLight();
        EXPECT_FALSE(qb::app::themeFromJson(got, bad)) << bad;
        EXPECT_EQ(got, qb::app::themePaperLight());
    }
}

class ThemeFileTest : public storetest::DataDirTest {};

TEST_F(ThemeFileTest, SavedFileLoadsBackAndAMissingFileLeavesTheThemeAlone) {
    EXPECT_EQ(qb::app::customThemePath(), (dir / "ui_theme.json").string());
    EXPECT_EQ(qb::app::themesDir(), (dir / "themes").string());
    Theme edited = qb::app::themeMarloTessel();
    edited.name = "Custom";
    edited.amber = Color{0.1f, 0.2f, 0.3f, 0.4f};
    ASSERT_TRUE(qb::app::saveThemeFile(edited, qb::app::customThemePath()));
    // The file holds exactly the text of themeToJson, with nothing added around it.
    EXPECT_EQ(get("ui_theme.json"), qb::app::themeToJson(edited));
    Theme back;
    ASSERT_TRUE(qb::app::loadThemeFile(back, qb::app::customThemePath()));
    EXPECT_EQ(back, edited);

    Theme untouched = qb::app::themePaperLight();
    EXPECT_FALSE(qb::app::loadThemeFile(untouched, (dir / "missing.json").string()));
    EXPECT_EQ(untouched, qb::app::themePaperLight());
    // This makes blocked.json a folder with an entry in it, which can neither be opened for
    // writing nor replaced by renaming a file over it.
    std::filesystem::create_directories(at("blocked.json/x"));
    EXPECT_FALSE(qb::app::saveThemeFile(edited, at("blocked.json").string()));
}

// A theme key naming a pipe or a device is refused at once, so the window's start never waits
// on it: the dark theme is used and the log says why.
TEST_F(ThemeFileTest, APipeOrADeviceIsRefusedAtOnce) {
    // Opening a pipe for reading normally waits for a writer, and /dev/zero never ends, so an
    // ordinary read of either would not return.
    qbtest::StuckFifo fifo(at("pipe.json"));
    for (const std::string& path : {fifo.str(), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        Theme untouched = qb::app::themePaperLight();
        EXPECT_FALSE(qb::app::loadThemeFile(untouched, path));
        EXPECT_EQ(untouched, qb::app::themePaperLight());
        qb::app::App app;
        // Starting from light makes the fall back to dark visible; otherwise dark could simply be
        // the value left from before.
        app.setThemePreset("light");
        app.setThemePreset("file:" + path);
        EXPECT_EQ(app.uiPrefs.theme_preset, "dark");
        EXPECT_EQ(app.theme, qb::app::themeMarloDark());
        EXPECT_TRUE(apptest::logHas(app, "Cannot read the theme file " + path + ". Dark theme used."));
    }
    // The false results above do not show how they came about. This checks that neither the direct
    // load nor the preset change waited on the pipe.
    EXPECT_FALSE(fifo.readerWaited());
}

TEST_F(ThemeFileTest, ListingTakesJsonFilesByNameInByteOrder) {
    EXPECT_TRUE(qb::app::listThemeFiles().empty());
    put("themes/b.json", R"({"name": "Zed"})");
    // Text that is no theme is still listed, under the file name without its extension: "a".
    put("themes/a.json", "not json");
    put("themes/c.txt", "{}");
    // The extension matches in any case. As "{}" gives no name, the entry shows the name of the
    // dark base.
    put("themes/NOTES.JSON", "{}");
    // To std::filesystem a name that only begins with a dot has no extension, and this file is not
    // listed.
    put("themes/.json", "{}");
    put("themes/e.Json", R"({"name": ""})");
    put("themes/lower.json", R"({"name": "alpha"})");
    // A folder is left out despite its name, and so is the link below that leads nowhere. The link
    // to b.json is listed under its own path with the name "Zed" from its target.
    std::filesystem::create_directories(at("themes/folder.json"));
    std::filesystem::create_symlink(at("themes/b.json"), at("themes/link.json"));
    std::filesystem::create_symlink(at("themes/none"), at("themes/dangling.json"));
    const auto list = qb::app::listThemeFiles();
    std::vector<std::string> names;
    for (const auto& e : list) names.push_back(e.name + "|" + std::filesystem::path(e.path).filename().string());
    // Joining the theme's name and the file name lets one comparison check both, as well as the
    // order. Capitals come first in byte order, so "Zed" stands before "a".
    const std::vector<std::string> expected = {"Marlo Dark|NOTES.JSON", "Zed|b.json", "Zed|link.json", "a|a.json",
                                               "alpha|lower.json", "e|e.Json"};
    // Equal names may come in any order.
    std::vector<std::string> sortedNames = names;
    // The two "Zed" entries are at positions 1 and 2. If link.json came first they are swapped, so
    // either order passes; the size check keeps a short list from being read past its end.
    if (sortedNames.size() > 2 && sortedNames[1] > sortedNames[2]) std::swap(sortedNames[1], sortedNames[2]);
    EXPECT_EQ(sortedNames, expected);
    for (const auto& e : list) EXPECT_EQ(std::filesystem::path(e.path).parent_path(), at("themes"));
}

}  // namespace
