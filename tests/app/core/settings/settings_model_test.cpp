// The Settings window's logic without a window: the search, the section resets, the helper
// fields, the shortcut capture, the theme picker and the saves it relies on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "../app_test_support.h"
#include "app/core/app.h"
#include "app/core/settings/chord_capture.h"
#include "app/core/settings/settings_resets.h"
#include "app/core/settings/settings_search.h"
#include "app/core/settings/theme_file.h"
#include "app/core/settings/theme_picker.h"
#include "store/data_dir_fixture.h"
#include "store/settings_store.h"

namespace {

using qb::app::App;
using qb::app::Chord;
using qb::app::ChordCapture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Keeps the order of settingsSections(), so the expected lists below check the order of the
// sections as well as the filter.
std::vector<std::string> shownSections(const std::string& filter) {
    std::vector<std::string> shown;
    for (const auto& s : qb::app::settingsSections())
        if (qb::app::sectionMatches(filter, s.title, s.keywords)) shown.push_back(s.title);
    return shown;
}

TEST(SettingsSearch, ShowsTheSectionsWhoseTitleOrWordsHoldTheText) {
    const std::vector<std::string> all = {"Appearance", "Keyboard Shortcuts", "Conversion", "Output & Files",
                                          "Spider packs (defaults)", "Device & Network", "System", "About"};
    struct Case {
        std::string filter;
        std::vector<std::string> shown;
    };
    // The filter is trimmed, ignores ASCII case and is then looked up as one piece of text. So "
    // line height " finds Conversion, while "height line" finds nothing although both words occur.
    // A filter of blanks counts as empty and shows every section.
    const Case cases[] = {
        {"", all},
        {"   ", all},
        {"CSS", {"Conversion"}},
        {"images", {"Output & Files", "Spider packs (defaults)"}},
        {"font", {"Appearance", "Conversion"}},
        {"about", {"About"}},
        {" line height ", {"Conversion"}},
        {"height line", {}},
        {"PORT", {"Appearance", "Output & Files", "Device & Network"}},  // "import export" holds it too
        {"zzz", {}},
    };
    for (const Case& c : cases) EXPECT_THAT(shownSections(c.filter), ElementsAreArray(c.shown)) << c.filter;
    // Only A-Z fold: other bytes compare exactly.
    EXPECT_TRUE(qb::app::filterMatches("ÉTÉ", "ÉTÉ"));
    EXPECT_FALSE(qb::app::filterMatches("été", "ÉTÉ"));
}

// A settings record with every field the sections edit away from its default.
qb::Settings changedSettings() {
    // A field left at its default here could not show whether a reset touched it, so a new field
    // that a section resets needs a value here too.
    qb::Settings s;
    s.style.preset = qb::StylePreset::large;
    s.style.fontSizePercent = 150;
    s.style.marginEm = 2;
    s.style.customCss = "p{}";
    s.style.hyphenate = true;
    s.extract.keepInfobox = true;
    s.extract.keepTables = false;
    s.filename.template_ = "{author}";
    s.filename.maxLength = 30;
    s.filename.lowercase = true;
    s.filename.spaceReplacement = "_";
    s.includeCover = false;
    s.includeSourceNote = false;
    s.includeImages = false;
    s.cacheImages = false;
    s.lastExportDir = "/tmp/out";
    s.packLimits.depth = 2;
    s.packLimits.maxArticles = 99;
    s.packLimits.sameDomainOnly = false;
    s.helperServerEnabled = false;
    s.helperPort = 9999;
    s.helperAllowedOrigins = {"http://x"};
    s.defaultDeviceId = "dev-1";
    return s;
}

TEST(SettingsResets, EachSectionResetsItsOwnFieldsOnly) {
    const qb::Settings changed = changedSettings();
    const qb::Settings fresh;

    // Every block starts again from the changed record, then checks both the fields its reset
    // restores and some that belong to other sections.
    qb::Settings s = changed;
    qb::app::resetConversionSettings(s);
    EXPECT_EQ(s.style.fontSizePercent, 100);
    EXPECT_EQ(s.style.marginEm, 0.8);
    EXPECT_EQ(s.style.customCss, "");
    EXPECT_FALSE(s.extract.keepInfobox);
    EXPECT_TRUE(s.extract.keepTables);
    EXPECT_EQ(s.filename.template_, "{author}");
    EXPECT_EQ(s.lastExportDir, "/tmp/out");
    EXPECT_EQ(s.packLimits.maxArticles, 99);
    EXPECT_EQ(s.helperPort, 9999);

    s = changed;
    qb::app::resetOutputSettings(s);
    EXPECT_EQ(s.filename.template_, "{title}");
    EXPECT_EQ(s.filename.maxLength, 80);
    EXPECT_FALSE(s.filename.lowercase);
    EXPECT_EQ(s.filename.spaceReplacement, "");
    EXPECT_TRUE(s.includeCover && s.includeSourceNote && s.includeImages && s.cacheImages);
    EXPECT_EQ(s.lastExportDir, "");
    EXPECT_EQ(s.style.fontSizePercent, 150);
    EXPECT_EQ(s.packLimits.depth, 2);

    s = changed;
    qb::app::resetPackDefaults(s);
    EXPECT_EQ(s.packLimits.depth, 1);
    EXPECT_EQ(s.packLimits.maxArticles, 20);
    EXPECT_TRUE(s.packLimits.sameDomainOnly);
    EXPECT_EQ(s.lastExportDir, "/tmp/out");

    s = changed;
    // The network section is spread over two records: the helper fields are in the settings and
    // the discovery timeout is in the preferences.
    qb::app::UiPrefs prefs;
    prefs.discovery_timeout_ms = 5000;
    prefs.toast_seconds = 9;
    qb::app::resetNetworkSettings(s, prefs);
    EXPECT_TRUE(s.helperServerEnabled);
    EXPECT_EQ(s.helperPort, 8134);
    EXPECT_EQ(s.helperAllowedOrigins, fresh.helperAllowedOrigins);
    EXPECT_EQ(prefs.discovery_timeout_ms, 1500);
    // It lies in the same record as the timeout but is not a network field, so it must survive.
    EXPECT_EQ(prefs.toast_seconds, 9);
    EXPECT_EQ(s.packLimits.maxArticles, 99);
    EXPECT_EQ(s.defaultDeviceId, "dev-1");
}

TEST(HelperFields, OriginsTextAndConfirmedPort) {
    // Each line is trimmed and blank lines are dropped. Order and duplicates are kept, as the next
    // check shows.
    EXPECT_THAT(qb::app::originsFromText("  http://a  \n\n\t http://b\n"), ElementsAre("http://a", "http://b"));
    EXPECT_THAT(qb::app::originsFromText("x\nx"), ElementsAre("x", "x"));
    EXPECT_TRUE(qb::app::originsFromText(" \n ").empty());
    // Every origin ends with a line break, the last one too, and an empty list gives an empty
    // text.
    EXPECT_EQ(qb::app::originsToText({"http://a", "http://b"}), "http://a\nhttp://b\n");
    EXPECT_EQ(qb::app::originsToText({}), "");
    // Ports from 1024 to 65535 are kept. Anything else becomes the default 8134 and is not moved
    // to the nearest limit: 80 gives 8134, not 1024.
    const std::pair<int, int> ports[] = {{80, 8134},       {1023, 8134}, {1024, 1024}, {65535, 65535},
                                         {65536, 8134},    {0, 8134},    {-5, 8134},   {9000, 9000}};
    for (const auto& [typed, kept] : ports) EXPECT_EQ(qb::app::confirmedHelperPort(typed), kept) << typed;
}

TEST(ChordCaptureTest, WaitsForHeldKeysThenTakesTheFirstRealKey) {
    // This is 0x10000 + 40, the Ctrl bit with the key code of Enter.
    Chord chord = 65576;
    ChordCapture capture;
    capture.start(&chord);
    EXPECT_TRUE(capture.capturing(&chord));
    // The Enter that pressed the button is still down: nothing is taken yet.
    capture.noteKeysHeld(true);
    // Refused although it is a real key, because the capture is not armed until a frame reports
    // that no key is held.
    EXPECT_FALSE(capture.press(40, false, false, false));
    EXPECT_EQ(chord, 65576);
    capture.noteKeysHeld(false);
    EXPECT_TRUE(capture.armed());
    // A modifier alone records nothing and the capture goes on.
    EXPECT_FALSE(capture.press(225, false, true, false));
    EXPECT_TRUE(capture.active());
    EXPECT_TRUE(capture.press(62, false, true, false));  // Shift+F5
    // The key code sits in the low bits and each modifier adds its own bit above them: 62 + 131072
    // = 131134.
    EXPECT_EQ(chord, 62 | 0x20000);
    EXPECT_FALSE(capture.active());
    // The change is handed out once. Asking again gives false, so one capture leads to one save.
    EXPECT_TRUE(capture.takeChanged(&chord));
    EXPECT_FALSE(capture.takeChanged(&chord));

    // Escape ends with the old chord; the same chord again is no change.
    capture.start(&chord);
    capture.noteKeysHeld(false);
    EXPECT_FALSE(capture.press(41, false, false, false));
    EXPECT_FALSE(capture.active());
    EXPECT_EQ(chord, 62 | 0x20000);
    // Pressing the chord that is already set is accepted as input but reported as no change, so
    // nothing would be saved for it.
    capture.start(&chord);
    capture.noteKeysHeld(false);
    EXPECT_FALSE(capture.press(62, false, true, false));
    EXPECT_FALSE(capture.takeChanged(&chord));

    // Starting on another chord moves the capture there.
    Chord other = 0;
    capture.start(&chord);
    // There is a single target at a time. Starting on other without ending the first capture
    // leaves chord as it was.
    capture.start(&other);
    EXPECT_FALSE(capture.capturing(&chord));
    capture.noteKeysHeld(false);
    EXPECT_TRUE(capture.press(22, true, false, true));
    // Ctrl and the third modifier add separate bits: 22 + 65536 + 262144 = 327702.
    EXPECT_EQ(other, 22 | 0x10000 | 0x40000);
    // A change is reported only to the chord it belongs to, and asking for the wrong one does not
    // use it up.
    EXPECT_FALSE(capture.takeChanged(&chord));
    EXPECT_TRUE(capture.takeChanged(&other));
}

// A capture lives only while its button is drawn and no text box has the keyboard; once it
// has ended, no key reaches the chord.
TEST(ChordCaptureTest, EndsUnchangedWhenItsButtonIsGoneOrATextBoxHasTheKeys) {
    // Each case is one step that has to end a capture which is running and armed.
    struct Case {
        const char* what;
        std::function<void(ChordCapture&)> frameAfterStart;
    };
    // The first case leaves out markDrawn(). The second draws the button but reports a text box in
    // use. In the third the question takesKeys(true) itself ends the capture, before the frame is
    // over.
    const Case cases[] = {
        {"a frame without its button", [](ChordCapture& c) { c.endFrame(false); }},
        {"a text box edited in a frame", [](ChordCapture& c) { c.markDrawn(); c.endFrame(true); }},
        {"a key while a text box has the keyboard", [](ChordCapture& c) { EXPECT_FALSE(c.takesKeys(true)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chord chord = 65576;
        ChordCapture capture;
        capture.start(&chord);
        capture.endFrame(false);  // the frame that started it drew its button
        // The mark counts for one frame only, so the button has to call this in every frame it is
        // drawn.
        capture.markDrawn();
        capture.noteKeysHeld(false);
        capture.endFrame(false);
        // Shows that the ordinary frames above did not end the capture, so that whatever ends it
        // below is the step of the case.
        ASSERT_TRUE(capture.capturing(&chord));
        ASSERT_TRUE(capture.takesKeys(false));
        c.frameAfterStart(capture);
        EXPECT_FALSE(capture.active());
        EXPECT_FALSE(capture.takesKeys(false));
        // The keys were released and the capture was armed, so this press would have been recorded
        // had the capture still been active.
        EXPECT_FALSE(capture.press(5, true, false, false));  // Ctrl+B
        EXPECT_EQ(chord, 65576);
        EXPECT_FALSE(capture.takeChanged(&chord));
    }
}

class SettingsAppTest : public storetest::DataDirTest {
protected:
    App app;

    // The record as settings.json holds it.
    std::string storedText(const qb::Settings& settings) {
        // Writes over settings.json on each call. Two records are then compared by the text that
        // would be saved.
        qb::store::saveSettings(settings);
        return qbtest::readAll(qb::store::settingsFile());
    }
};

TEST_F(SettingsAppTest, ResetEverythingKeepsTheDeviceAndTheWindowPlace) {
    app.settings = changedSettings();
    app.uiPrefs.window = {10, 20, 800, 600, true};
    app.uiPrefs.toast_seconds = 12;
    app.uiPrefs.keybinds[0] = 0;
    app.setThemePreset("light");
    // Choosing the preset above has set flags already. They are cleared so that the check further
    // down sees only what the reset sets.
    app.styleDirty = app.fontsDirty = false;
    qb::app::resetEverything(app);
    // The default device is the one settings field that survives; everything else must match a new
    // record.
    qb::Settings expected;
    expected.defaultDeviceId = "dev-1";
    EXPECT_EQ(storedText(app.settings), storedText(expected));
    qb::app::UiPrefs prefs;
    qb::app::defaultUiPrefs(prefs);
    // The window place is likewise the only preference kept, so the changed toast time and the
    // cleared shortcut must both be back at their defaults.
    prefs.window = {10, 20, 800, 600, true};
    EXPECT_EQ(app.uiPrefs, prefs);
    EXPECT_EQ(app.theme, qb::app::themeMarloDark());
    EXPECT_TRUE(app.styleDirty && app.fontsDirty && app.prefsDirty && app.settingsDirty);
    EXPECT_TRUE(app.helperRestartPending);
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].text, "all settings reset to defaults");
}

TEST_F(SettingsAppTest, ComboTextsAndExportNames) {
    // Two files may carry the same theme name. The path in the key is what tells them apart.
    const std::vector<qb::app::ThemeFileEntry> files = {{"Sea", "/t/sea.json"}, {"Sea", "/t/sea2.json"}};
    EXPECT_EQ(qb::app::themeComboPreview("dark", files), "marlo dark (default)");
    EXPECT_EQ(qb::app::themeComboPreview("light", files), "paper light");
    EXPECT_EQ(qb::app::themeComboPreview("marlo", files), "marlo (tessel)");
    EXPECT_EQ(qb::app::themeComboPreview("custom", files), "custom (ui_theme.json)");
    EXPECT_EQ(qb::app::themeComboPreview("file:/t/sea2.json", files), "Sea");
    // A file key that is not in the list has no name to show, so the key itself is displayed.
    EXPECT_EQ(qb::app::themeComboPreview("file:/t/other.json", files), "file:/t/other.json");
    std::vector<std::string> labels, keys;
    for (const auto& c : qb::app::themeChoices(files)) {
        labels.push_back(c.label);
        keys.push_back(c.key);
    }
    EXPECT_THAT(labels, ElementsAre("marlo dark (default)", "paper light", "marlo (tessel)", "Sea", "Sea",
                                    "custom (ui_theme.json)"));
    EXPECT_THAT(keys, ElementsAre("dark", "light", "marlo", "file:/t/sea.json", "file:/t/sea2.json", "custom"));
    // Characters that do not suit a file name each become an underscore, while blanks stay. An
    // empty name falls back to my-theme.
    EXPECT_EQ(qb::app::themeExportFileName("My: Theme?"), "My_ Theme_.json");
    EXPECT_EQ(qb::app::themeExportFileName(""), "my-theme.json");
    // The quote, the star and both slashes are replaced, which gives four underscores, but the
    // angle brackets and the bar are kept.
    EXPECT_EQ(qb::app::themeExportFileName("a\"*/\\<|>"), "a____<|>.json");
    // Scales are compared with a small tolerance: a difference of 0.01 still counts as the same
    // choice and 0.05 does not.
    EXPECT_TRUE(qb::app::scaleChoiceOn(1.25f, 1.26f));
    EXPECT_FALSE(qb::app::scaleChoiceOn(1.25f, 1.3f));
}

TEST_F(SettingsAppTest, AnEditMakesTheThemeCustomAndAPresetChoiceKeepsTheEdit) {
    app.setThemePreset("light");
    app.theme.amber = {0.1f, 0.2f, 0.3f, 1};
    // Called after the colour was changed in place. It switches the stored key to "custom" and
    // sets the three flags that lead to a redraw of the style and a save.
    qb::app::markThemeCustom(app);
    EXPECT_EQ(app.uiPrefs.theme_preset, "custom");
    EXPECT_EQ(app.theme.name, "Custom");
    EXPECT_TRUE(app.themeDirty && app.styleDirty && app.prefsDirty);
    // The name is replaced only on the way from a preset to custom. Once the theme is custom,
    // further edits keep the name the user gave it.
    app.theme.name = "Renamed";
    qb::app::markThemeCustom(app);
    EXPECT_EQ(app.theme.name, "Renamed");

    // Choosing a preset before the edit was saved writes it first; "custom" brings it back.
    app.setThemePreset("marlo");
    EXPECT_EQ(app.theme, qb::app::themeMarloTessel());
    qb::app::Theme saved;
    ASSERT_TRUE(qb::app::loadThemeFile(saved, qb::app::customThemePath()));
    EXPECT_EQ(saved.amber, (qb::app::Color{0.1f, 0.2f, 0.3f, 1}));
    // The edit is no longer in memory after the switch to the preset, so name and colour can only
    // come from ui_theme.json.
    app.setThemePreset("custom");
    EXPECT_EQ(app.theme.name, "Renamed");
    EXPECT_EQ(app.theme.amber, (qb::app::Color{0.1f, 0.2f, 0.3f, 1}));
}

TEST_F(SettingsAppTest, ImportCopiesIntoTheThemesFolderAndExportWritesTheThemeInUse) {
    qb::app::Theme sea = qb::app::themePaperLight();
    sea.name = "Sea";
    sea.bg = {0.1f, 0.4f, 0.6f, 1};
    const std::string outside = (dir / "elsewhere" / "sea.json").string();
    ASSERT_TRUE(qb::app::saveThemeFile(sea, outside));
    // Set by hand so that the check below proves the import clears it, which marks the known list
    // of theme files as out of date.
    app.themeFilesListed = true;
    // The copy keeps the file name of its source, so importing another file with the same name
    // writes over it.
    const std::string copy = (std::filesystem::path(qb::app::themesDir()) / "sea.json").string();

    ASSERT_TRUE(qb::app::importThemeFile(app, outside));
    EXPECT_EQ(app.theme, sea);
    EXPECT_EQ(app.uiPrefs.theme_preset, "file:" + copy);
    EXPECT_FALSE(app.themeFilesListed);
    EXPECT_EQ(app.toasts.back().text, "imported theme: Sea");
    // Picking the copy itself again works too.
    EXPECT_TRUE(qb::app::importThemeFile(app, copy));

    // Not a theme: the copy replaces the file of that name and stays, the theme does not change.
    put("elsewhere/bad/sea.json", "not json");
    EXPECT_FALSE(qb::app::importThemeFile(app, (dir / "elsewhere" / "bad" / "sea.json").string()));
    EXPECT_EQ(app.toasts.back().text, "theme import failed");
    EXPECT_EQ(app.toasts.back().kind, 2);
    // The theme in memory stays as it was, even though the file it came from has just been
    // replaced.
    EXPECT_EQ(app.theme, sea);
    EXPECT_EQ(qbtest::readAll(copy), "not json");
    EXPECT_FALSE(qb::app::importThemeFile(app, (dir / "missing.json").string()));

    const std::string exported = (dir / "out.json").string();
    app.themeFilesListed = true;
    // The export takes the theme from memory. The copy in the themes folder holds "not json" by
    // now and could not supply it.
    ASSERT_TRUE(qb::app::exportThemeFile(app, exported));
    qb::app::Theme back;
    ASSERT_TRUE(qb::app::loadThemeFile(back, exported));
    EXPECT_EQ(back, sea);
    EXPECT_EQ(app.toasts.back().text, "exported theme: " + exported);
    EXPECT_FALSE(app.themeFilesListed);
    // out.json is a regular file, so no folder can be made at that path and the write has to fail.
    const std::string blocked = (dir / "out.json" / "x.json").string();
    EXPECT_FALSE(qb::app::exportThemeFile(app, blocked));
    EXPECT_EQ(app.toasts.back().text, "cannot write " + blocked);
}

TEST_F(SettingsAppTest, AFailedSaveIsKeptUntilASaveSucceeds) {
    std::filesystem::create_directories(at("settings.json/x"));
    std::filesystem::create_directories(at("ui_prefs.json/x"));
    app.markSettingsDirty(false);
    app.markPrefsDirty();
    // Both writes are tried and each keeps its own problem text, so a failure of the settings does
    // not hide one of the preferences.
    EXPECT_FALSE(app.saveNow());
    EXPECT_EQ(app.settingsSaved.problem, "Cannot save the settings: Could not write " + qb::store::settingsFile());
    EXPECT_EQ(app.prefsSaved.problem, "Cannot save " + qb::app::uiPrefsPath());

    // The debounced save job reports the same way.
    app.markSettingsDirty(false);
    app.tick(app.settingsDirtyAt + 1.0);
    apptest::drain(app);
    EXPECT_EQ(app.settingsSaved.problem, "Cannot save the settings: Could not write " + qb::store::settingsFile());

    std::filesystem::remove_all(at("settings.json"));
    std::filesystem::remove_all(at("ui_prefs.json"));
    // The failed save left the flag clear, so without a new mark the tick would start no job and
    // the old problem would stay.
    app.markSettingsDirty(false);
    app.tick(app.settingsDirtyAt + 1.0);
    apptest::drain(app);
    EXPECT_EQ(app.settingsSaved.problem, "");
    // The preferences problem is cleared by a preferences save, here through saveNow(), which
    // returns true when nothing failed.
    app.markPrefsDirty();
    EXPECT_TRUE(app.saveNow());
    EXPECT_EQ(app.prefsSaved.problem, "");
}

}  // namespace
