/*
 * Checks the UI preferences from their defaults through the resets to reading, clamping and
 * writing ui_prefs.json. The reading tests put a text into the data folder, load it and compare
 * the whole record with the defaults plus the expected edit, so a field that moves by accident
 * fails as well. Fields are judged one by one: a wrong type keeps the default, while a number out
 * of range is replaced by a rule of its field. The writing tests look at the text itself and then
 * at whether a record returns equal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "app/core/settings/ui_prefs.h"
#include "store/data_dir_fixture.h"

namespace qb::app {

// Readable differences in failed comparisons.
void PrintTo(const UiPrefs& p, std::ostream* os) {
    *os << "{theme=" << p.theme_preset << " scale=" << p.font_scale << " font=" << p.custom_font_path
        << " crisp=" << p.crisp_font << " motion=" << p.reduce_motion << " tips=" << p.show_tooltips
        << " toast=" << p.toast_seconds << " disc=" << p.discovery_timeout_ms << " lw=" << p.left_width
        << " rw=" << p.right_width << " lc=" << p.left_collapsed << " rc=" << p.right_collapsed
        << " fit=" << p.device_fit << " win=" << p.window.x << "," << p.window.y << "," << p.window.w << ","
        << p.window.h << "," << p.window.maximized << " keys=";
    // The chords are printed in index order, so the place of a differing number tells which action
    // it belongs to. GoogleTest finds this function through the namespace of UiPrefs, which is why
    // it stands in qb::app.
    for (Chord c : p.keybinds) *os << c << ",";
    *os << "}";
}

}  // namespace qb::app

namespace {

using qb::app::UiPrefs;

class UiPrefsFileTest : public storetest::DataDirTest {
protected:
    // Replaces the file left by an earlier call and loads through the normal path, so one test can
    // run many texts in a row.
    UiPrefs loadText(const std::string& text) {
        put("ui_prefs.json", text);
        return qb::app::loadUiPrefs();
    }
};

// Filled by defaultUiPrefs, so the expected records do not rest on what a newly made UiPrefs
// happens to hold.
UiPrefs defaults() {
    UiPrefs p;
    qb::app::defaultUiPrefs(p);
    return p;
}

// The other tests build their expectations on defaults(), so a wrong default would pass there
// unnoticed. Here the values are written out once as literals.
TEST(UiPrefsDefaults, MatchTheTableAndTheActionChords) {
    const UiPrefs p = defaults();
    EXPECT_EQ(p.theme_preset, "dark");
    EXPECT_EQ(p.font_scale, 1.0f);
    EXPECT_EQ(p.custom_font_path, "");
    EXPECT_TRUE(p.crisp_font);
    EXPECT_FALSE(p.reduce_motion);
    EXPECT_TRUE(p.show_tooltips);
    EXPECT_EQ(p.toast_seconds, 4.0f);
    EXPECT_EQ(p.discovery_timeout_ms, 1500);
    EXPECT_EQ(p.left_width, 380.0f);
    EXPECT_EQ(p.right_width, 0.0f);
    EXPECT_FALSE(p.left_collapsed);
    EXPECT_FALSE(p.right_collapsed);
    EXPECT_TRUE(p.device_fit);
    EXPECT_EQ(p.window, (qb::app::WindowPrefs{-1, -1, 1440, 900, false}));
    // A chord is one number with a low part below 512 and flags from 65536 upwards: 65576 is 65536
    // + 40, and 196630 is 3 * 65536 + 22. The value 41 has no flags at all.
    const int chords[] = {65576, 65551, 65561, 65544, 196630, 65543, 65541, 65590,
                          196615, 196623, 65555, 65583, 65584, 41, 65556};
    const char* names[] = {"convert", "fetch", "paste", "export", "send", "discover", "open_library", "open_settings",
                           "open_devices", "open_log", "toggle_device_preview", "toggle_left_panel",
                           "toggle_right_panel", "cancel_jobs", "quit"};
    // One index joins the chord, the stored name and the label of an action, so both lists above
    // must follow the order of the actions. The file uses the names, not the index.
    for (int i = 0; i < qb::app::kKeyActionCount; ++i) {
        EXPECT_EQ(p.keybinds[i], chords[i]) << i;
        EXPECT_STREQ(qb::app::keyActionName(i), names[i]);
    }
    EXPECT_STREQ(qb::app::keyActionLabel(7), "settings window");
}

// Changes fields of all three sections and also left_width, which belongs to none of them. Each
// reset then works on its own copy, so its effect is seen alone.
TEST(UiPrefsResets, TouchOnlyTheirOwnFields) {
    UiPrefs changed = defaults();
    changed.theme_preset = "light";
    changed.font_scale = 2.0f;
    changed.custom_font_path = "/f.ttf";
    changed.crisp_font = false;
    changed.reduce_motion = true;
    changed.show_tooltips = false;
    changed.toast_seconds = 9.0f;
    // Zero differs from this action's default of 65544, so it shows whether a reset touched the
    // chords.
    changed.keybinds[3] = 0;
    changed.left_width = 500.0f;

    UiPrefs a = changed;
    qb::app::resetAppearancePrefs(a);
    EXPECT_EQ(a.theme_preset, "dark");
    EXPECT_EQ(a.font_scale, 1.0f);
    EXPECT_EQ(a.custom_font_path, "");
    EXPECT_TRUE(a.crisp_font);
    // This and the next check look at fields of the other two sections, which must keep their
    // changed values.
    EXPECT_TRUE(a.reduce_motion);
    EXPECT_EQ(a.keybinds[3], 0);

    UiPrefs k = changed;
    qb::app::resetKeybinds(k);
    EXPECT_EQ(k.keybinds, defaults().keybinds);
    EXPECT_EQ(k.theme_preset, "light");

    UiPrefs s = changed;
    qb::app::resetSystemPrefs(s);
    EXPECT_FALSE(s.reduce_motion);
    EXPECT_TRUE(s.show_tooltips);
    EXPECT_EQ(s.toast_seconds, 4.0f);
    EXPECT_EQ(s.font_scale, 2.0f);
    EXPECT_EQ(s.left_width, 500.0f);
}

TEST_F(UiPrefsFileTest, MissingEmptyOrNonObjectFilesGiveTheDefaults) {
    EXPECT_EQ(qb::app::loadUiPrefs(), defaults());
    // Loading without a file returns the defaults but does not create the file.
    EXPECT_FALSE(exists("ui_prefs.json"));
    // The text is taken whole or not at all. The third one is cut off after a readable font_scale
    // of 2, yet that value is not used; text after the object and comments also reject the file.
    for (const char* text : {"", "[1,2]", "{\"font_scale\": 2", "\"dark\"", "null", "{} trailing", "/* c */ {}"}) {
        EXPECT_EQ(loadText(text), defaults()) << text;
    }
}

// Each hand edit changes one field; everything else must stay at its default.
struct EditCase {
    const char* json;
    std::function<void(UiPrefs&)> expect;  // turns the defaults into the expected record
};

// Numbers are brought to the nearest limit: font_scale to 0.5 and 3, toast_seconds to 1 and 15,
// discovery_timeout_ms to 300 and 10000. A boolean counts as 0 or 1 where a number is expected, so
// false gives a font_scale of 0.5. The reverse does not hold: 0 for crisp_font is ignored and the
// default of true stays.
TEST_F(UiPrefsFileTest, HandEditedValuesReadWithTypesAndLimits) {
    // A right_width of 0 or less reads as 0, while a positive one is held between 220 and 4000: -5
    // gives 0 but 100 gives 220. The window differs again. A position beyond 20000 either way
    // becomes -1 and not the nearest limit, so x = 30000 gives -1, whereas the size is clamped, w
    // = 100 to 640 and h = 479 to 480.
    const EditCase cases[] = {
        {R"({"font_scale": 10})", [](UiPrefs& p) { p.font_scale = 3.0f; }},
        {R"({"font_scale": 3.0})", [](UiPrefs& p) { p.font_scale = 3.0f; }},
        {R"({"font_scale": 3.01})", [](UiPrefs& p) { p.font_scale = 3.0f; }},
        {R"({"font_scale": 0.5})", [](UiPrefs& p) { p.font_scale = 0.5f; }},
        {R"({"font_scale": 0.49})", [](UiPrefs& p) { p.font_scale = 0.5f; }},
        {R"({"font_scale": "1.5"})", [](UiPrefs&) {}},
        {R"({"font_scale": false})", [](UiPrefs& p) { p.font_scale = 0.5f; }},
        {R"({"font_scale": true})", [](UiPrefs& p) { p.font_scale = 1.0f; }},
        {R"({"font_scale": 1e300})", [](UiPrefs& p) { p.font_scale = 3.0f; }},
        {R"({"font_scale": 1.25e0})", [](UiPrefs& p) { p.font_scale = 1.25f; }},
        {R"({"crisp_font": 0})", [](UiPrefs&) {}},
        {R"({"crisp_font": false})", [](UiPrefs& p) { p.crisp_font = false; }},
        {R"({"show_tooltips": "false"})", [](UiPrefs&) {}},
        {R"({"reduce_motion": true, "device_fit": false})", [](UiPrefs& p) { p.reduce_motion = true; p.device_fit = false; }},
        {R"({"left_collapsed": true, "right_collapsed": 1})", [](UiPrefs& p) { p.left_collapsed = true; }},
        {R"({"discovery_timeout_ms": 2500.9})", [](UiPrefs& p) { p.discovery_timeout_ms = 2500; }},
        {R"({"discovery_timeout_ms": 50})", [](UiPrefs& p) { p.discovery_timeout_ms = 300; }},
        {R"({"discovery_timeout_ms": 299})", [](UiPrefs& p) { p.discovery_timeout_ms = 300; }},
        {R"({"discovery_timeout_ms": 300})", [](UiPrefs& p) { p.discovery_timeout_ms = 300; }},
        {R"({"discovery_timeout_ms": 10000})", [](UiPrefs& p) { p.discovery_timeout_ms = 10000; }},
        {R"({"discovery_timeout_ms": 10001})", [](UiPrefs& p) { p.discovery_timeout_ms = 10000; }},
        // Integers wrap to 32 bits: 2^32 + 5000 reads as 5000.
        {R"({"discovery_timeout_ms": 4294972296})", [](UiPrefs& p) { p.discovery_timeout_ms = 5000; }},
        // A fraction beyond the 32-bit range is the lowest int, then clamped.
        {R"({"discovery_timeout_ms": 3e10})", [](UiPrefs& p) { p.discovery_timeout_ms = 300; }},
        {R"({"discovery_timeout_ms": true})", [](UiPrefs& p) { p.discovery_timeout_ms = 300; }},
        {R"({"discovery_timeout_ms": null})", [](UiPrefs&) {}},
        {R"({"toast_seconds": 0.5})", [](UiPrefs& p) { p.toast_seconds = 1.0f; }},
        {R"({"toast_seconds": 16})", [](UiPrefs& p) { p.toast_seconds = 15.0f; }},
        {R"({"toast_seconds": 15})", [](UiPrefs& p) { p.toast_seconds = 15.0f; }},
        {R"({"left_width": 100})", [](UiPrefs& p) { p.left_width = 220.0f; }},
        {R"({"left_width": 220})", [](UiPrefs& p) { p.left_width = 220.0f; }},
        {R"({"left_width": 4001})", [](UiPrefs& p) { p.left_width = 4000.0f; }},
        {R"({"right_width": 100})", [](UiPrefs& p) { p.right_width = 220.0f; }},
        {R"({"right_width": 0})", [](UiPrefs& p) { p.right_width = 0.0f; }},
        {R"({"right_width": -5})", [](UiPrefs& p) { p.right_width = 0.0f; }},
        {R"({"right_width": 5000})", [](UiPrefs& p) { p.right_width = 4000.0f; }},
        {R"({"theme_preset": "Dark"})", [](UiPrefs&) {}},
        {R"({"theme_preset": "solarized"})", [](UiPrefs&) {}},
        {R"({"theme_preset": 3})", [](UiPrefs&) {}},
        {R"({"theme_preset": "light"})", [](UiPrefs& p) { p.theme_preset = "light"; }},
        {R"({"theme_preset": "marlo"})", [](UiPrefs& p) { p.theme_preset = "marlo"; }},
        {R"({"theme_preset": "custom"})", [](UiPrefs& p) { p.theme_preset = "custom"; }},
        {R"({"theme_preset": "file:"})", [](UiPrefs& p) { p.theme_preset = "file:"; }},
        {R"({"theme_preset": "file:/x/Ä.json"})", [](UiPrefs& p) { p.theme_preset = "file:/x/Ä.json"; }},
        {R"({"theme_preset": "File:/x.json"})", [](UiPrefs&) {}},
        {R"({"custom_font_path": "/usr/share/fonts/a.ttf"})", [](UiPrefs& p) { p.custom_font_path = "/usr/share/fonts/a.ttf"; }},
        {R"({"window": {"x": 30000, "y": -20000, "w": 100}})",
         [](UiPrefs& p) { p.window.x = -1; p.window.y = -20000; p.window.w = 640; }},
        {R"({"window": {"x": 20000, "y": -20001, "h": 479, "maximized": true}})",
         [](UiPrefs& p) { p.window.x = 20000; p.window.y = -1; p.window.h = 480; p.window.maximized = true; }},
        {R"({"window": {"w": 10001, "h": 10001, "maximized": 1}})", [](UiPrefs& p) { p.window.w = 10000; p.window.h = 10000; }},
        {R"({"window": [1, 2, 3, 4]})", [](UiPrefs&) {}},
        {R"({"x": 5, "w": 700})", [](UiPrefs&) {}},
        {R"({"keybinds": {"quit": 0}})", [](UiPrefs& p) { p.keybinds[14] = 0; }},
        {R"({"keybinds": {"quit": 512}})", [](UiPrefs& p) { p.keybinds[14] = 0; }},
        {R"({"keybinds": {"quit": -1}})", [](UiPrefs& p) { p.keybinds[14] = 0; }},
        {R"({"keybinds": {"quit": 524288}})", [](UiPrefs& p) { p.keybinds[14] = 0; }},
        {R"({"keybinds": {"quit": 524287}})", [](UiPrefs& p) { p.keybinds[14] = 0; }},
        {R"({"keybinds": {"quit": 459263}})", [](UiPrefs& p) { p.keybinds[14] = 459263; }},
        {R"({"keybinds": {"quit": 459264}})", [](UiPrefs& p) { p.keybinds[14] = 0; }},
        {R"({"keybinds": {"quit": 65536}})", [](UiPrefs& p) { p.keybinds[14] = 65536; }},
        {R"({"keybinds": {"quit": 511}})", [](UiPrefs& p) { p.keybinds[14] = 511; }},
        {R"({"keybinds": {"quit": "Ctrl+Q", "fetch": 65552}})", [](UiPrefs& p) { p.keybinds[1] = 65552; }},
        {R"({"keybinds": {"Quit": 0, "nope": 5}})", [](UiPrefs&) {}},
        {R"({"keybinds": [0, 0]})", [](UiPrefs&) {}},
        {R"({"unknown": {"deep": [1, 2]}, "font_scale": 2})", [](UiPrefs& p) { p.font_scale = 2.0f; }},
    };
    // A chord that is a number but not valid becomes 0, while one of another type keeps its
    // default. 459263 is 0x70000 + 511, the highest low part with three flags, and is kept; 459264
    // carries the low part to 512 and becomes 0. 524287 has bits set between the two parts and
    // becomes 0 too.
    for (const EditCase& c : cases) {
        UiPrefs expected = defaults();
        c.expect(expected);
        // Theme names must match in case, and "file:" passes with any path after it or none.
        // Loading does not ask whether that file exists; the text is kept as it is.
        EXPECT_EQ(loadText(c.json), expected) << c.json;
    }
}

TEST(UiPrefsClamp, KeepsAndReplacesWidthsLikeTheFile) {
    UiPrefs p = defaults();
    // NaN is neither below nor above a limit, so comparing with the two limits would let it
    // through. It needs a case of its own, which gives each width its default: 380 on the left and
    // 0 on the right. JSON has no NaN, so this is tested on the record and not through a file.
    p.left_width = std::numeric_limits<float>::quiet_NaN();
    p.right_width = std::numeric_limits<float>::quiet_NaN();
    qb::app::clampUiPrefs(p);
    EXPECT_EQ(p.left_width, 380.0f);
    EXPECT_EQ(p.right_width, 0.0f);
}

TEST_F(UiPrefsFileTest, DefaultsAreWrittenSortedWithFractionsAndNoFinalNewline) {
    ASSERT_TRUE(qb::app::saveUiPrefs(defaults()));
    const std::string text = get("ui_prefs.json");
    ASSERT_FALSE(text.empty());
    // The key that comes first in byte order must stand right at the start, with an indent of two
    // spaces.
    EXPECT_EQ(text.rfind("{\n  \"crisp_font\": true,\n", 0), 0u) << text;
    // Float fields keep a fraction even when whole, 380.0, while integers such as the chord 65551
    // below are written without one.
    EXPECT_NE(text.find("\"left_width\": 380.0,"), std::string::npos);
    EXPECT_NE(text.find("\"right_width\": 0.0,"), std::string::npos);
    EXPECT_NE(text.find("\"font_scale\": 1.0,"), std::string::npos);
    EXPECT_NE(text.find("\"fetch\": 65551,"), std::string::npos);
    // The members of window are sorted too, and the two closing braces at the end of the pattern
    // show that it is the last key.
    EXPECT_NE(text.find("\"window\": {\n    \"h\": 900,\n    \"maximized\": false,\n    \"w\": 1440,\n    \"x\": -1,\n    \"y\": -1\n  }\n}"),
              std::string::npos)
        << text;
    EXPECT_NE(text.back(), '\n');
    // Keys in byte order at the top level: window last, keybinds between font_scale and left_collapsed.
    EXPECT_LT(text.find("\"font_scale\""), text.find("\"keybinds\""));
    EXPECT_LT(text.find("\"keybinds\""), text.find("\"left_collapsed\""));
}

TEST_F(UiPrefsFileTest, WrittenRecordReadsBackEqual) {
    // Every value must lie within its limits, or loading would clamp it and the records would
    // differ. The window's position of -20000 and 20000 is exactly on the edge.
    UiPrefs p = defaults();
    p.theme_preset = "file:/home/ä/themes/x.json";
    p.font_scale = 1.1f;
    p.custom_font_path = "/fonts/Noto Sans.ttf";
    p.crisp_font = false;
    p.reduce_motion = true;
    p.show_tooltips = false;
    p.toast_seconds = 7.3f;
    p.discovery_timeout_ms = 4321;
    p.left_width = 612.7f;
    p.right_width = 333.3f;
    p.left_collapsed = true;
    p.right_collapsed = true;
    p.device_fit = false;
    p.window = {-20000, 20000, 1920, 1080, true};
    // A stored 0 must come back as 0 and not turn into the action's default chord.
    p.keybinds[0] = 0;
    // This is 458752 + 20 = 458772: three flags and a low part below 512, so the reader keeps it.
    p.keybinds[14] = 0x70000 | 20;
    ASSERT_TRUE(qb::app::saveUiPrefs(p));
    // 1.1f is slightly more than 1.1, and the file shows that value as a double. Turned back into
    // a float it is the same number, which the exact comparison below needs.
    EXPECT_NE(get("ui_prefs.json").find("\"font_scale\": 1.100000023841858,"), std::string::npos);
    EXPECT_EQ(qb::app::loadUiPrefs(), p);
}

TEST_F(UiPrefsFileTest, PathIsInTheDataFolderAndAFailedWriteReportsFalse) {
    EXPECT_EQ(qb::app::uiPrefsPath(), (dir / "ui_prefs.json").string());
    // The folder takes the file's own name and is not empty, so the write can neither open it nor
    // put a new file in its place. The caller learns of this only from the returned false.
    std::filesystem::create_directories(at("ui_prefs.json/blocked"));
    EXPECT_FALSE(qb::app::saveUiPrefs(defaults()));
}

}  // namespace
