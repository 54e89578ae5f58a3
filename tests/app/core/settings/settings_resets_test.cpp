// The Settings window's resets over every field of settings.json and ui_prefs.json: each one
// sets the fields of its own section to their defaults and leaves every other field alone.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/app.h"
#include "app/core/settings/settings_resets.h"
#include "app/core/settings/ui_prefs.h"
#include "store/data_dir_fixture.h"
#include "store/settings_store.h"

namespace {

using nlohmann::json;
using qb::app::App;

// Each field of the two files by its path ("/settings/style/marginEm"); lists count as one field.
void collect(const json& value, const std::string& path, std::map<std::string, json>& out) {
    // Whatever is not an object ends the walk and is stored whole under its path. With the path
    // "/settings", {"style": {"marginEm": 2.0}} gives the one entry "/settings/style/marginEm"
    // with 2.0. An empty object adds no entry, since its loop has no members to visit.
    if (!value.is_object()) {
        out[path] = value;
        return;
    }
    for (const auto& [key, member] : value.items()) collect(member, path + "/" + key, out);
}

// The app's state goes through the real save functions and is read back from disk, so the
// comparison covers what the files hold, under their JSON names. Each call overwrites both files,
// and the returned map holds its own copies. The "/settings" and "/prefs" prefixes keep equal
// names in the two files apart.
std::map<std::string, json> storedFields(const App& app) {
    qb::store::saveSettings(app.settings);
    qb::app::saveUiPrefs(app.uiPrefs);
    std::map<std::string, json> fields;
    collect(json::parse(qbtest::readAll(qb::store::settingsFile())), "/settings", fields);
    collect(json::parse(qbtest::readAll(qb::app::uiPrefsPath())), "/prefs", fields);
    return fields;
}

// Every field away from its default.
void changeEverything(App& app) {
    // Each value here must differ from its default. The test compares the two snapshots first, so
    // a stored field that is forgotten here fails with its path.
    qb::Settings& s = app.settings;
    s.style = {qb::StylePreset::large, 150, 2.0, 2.0, 1.5, 900, false, false, true, qb::TableHandling::drop, 50, "p{}"};
    s.filename = {"{author}", 30, true, "_"};
    s.includeImages = s.includeCover = s.includeSourceNote = false;
    s.extract = {true, true, false, false, false};
    s.defaultDeviceId = "dev-1";
    s.cacheImages = false;
    s.helperServerEnabled = false;
    s.helperPort = 9999;
    s.helperAllowedOrigins = {"http://x"};
    s.lastExportDir = "/tmp/out";
    s.packLimits = {2, 99, 9, 99, 900, true, true, false};
    qb::app::UiPrefs& p = app.uiPrefs;
    p.theme_preset = "light";
    p.font_scale = 1.5f;
    p.custom_font_path = "/fonts/own.ttf";
    p.crisp_font = false;
    p.reduce_motion = true;
    p.show_tooltips = false;
    p.toast_seconds = 9;
    p.discovery_timeout_ms = 5000;
    p.left_width = 500;
    p.right_width = 600;
    p.left_collapsed = p.right_collapsed = true;
    p.device_fit = false;
    p.window = {10, 20, 800, 600, true};
    // Each action gets a chord of its own: i = 0 gives 0x40000 + 58 = 262202, and i = 1 gives
    // 262203.
    for (int i = 0; i < qb::app::kKeyActionCount; ++i) p.keybinds[static_cast<std::size_t>(i)] = 0x40000 | (58 + i);
}

// Matches whole path segments. "/settings/style" covers itself and "/settings/style/marginEm", but
// the added slash keeps it from covering a sibling whose name merely starts with "style".
bool under(const std::string& path, std::initializer_list<const char*> prefixes) {
    for (const std::string prefix : prefixes)
        if (path == prefix || path.starts_with(prefix + "/")) return true;
    return false;
}

class SettingsResets : public storetest::DataDirTest {};

// Takes a snapshot of the defaults and one of the changed state, then judges each reset against
// both: an owned field must equal the first, any other field the second.
TEST_F(SettingsResets, EachResetTouchesOnlyTheFieldsOfItsSection) {
    App fresh;
    const std::map<std::string, json> defaults = storedFields(fresh);
    App changedApp;
    changeEverything(changedApp);
    const std::map<std::string, json> changed = storedFields(changedApp);
    // The lookups with at() below throw on a path that one snapshot lacks, so a difference in size
    // stops the test here with a clearer message.
    ASSERT_EQ(changed.size(), defaults.size());
    for (const auto& [path, value] : changed) {
        // The fixture does not set the version, so it is the same in both snapshots.
        if (path == "/settings/version") continue;
        EXPECT_NE(value, defaults.at(path)) << path << " is not changed by the fixture";
    }

    struct Case {
        const char* section;
        std::function<void(App&)> reset;
        std::function<bool(const std::string&)> owns;
    };
    const Case cases[] = {
        {"conversion", [](App& a) { qb::app::resetConversionSettings(a.settings); },
         [](const std::string& p) { return under(p, {"/settings/style", "/settings/extract"}); }},
        {"output", [](App& a) { qb::app::resetOutputSettings(a.settings); },
         [](const std::string& p) {
             // These are paths in the JSON and need not match member names: changeEverything sets
             // no member called build.
             return under(p, {"/settings/filename", "/settings/build", "/settings/cacheImages", "/settings/lastExportDir"});
         }},
        {"packs", [](App& a) { qb::app::resetPackDefaults(a.settings); },
         [](const std::string& p) { return under(p, {"/settings/packLimits"}); }},
        {"network", [](App& a) { qb::app::resetNetworkSettings(a.settings, a.uiPrefs); },
         [](const std::string& p) {
             return under(p, {"/settings/helperServerEnabled", "/settings/helperPort", "/settings/helperAllowedOrigins",
                              "/prefs/discovery_timeout_ms"});
         }},
        {"appearance", [](App& a) { qb::app::resetAppearancePrefs(a.uiPrefs); },
         [](const std::string& p) {
             return under(p, {"/prefs/theme_preset", "/prefs/font_scale", "/prefs/custom_font_path", "/prefs/crisp_font"});
         }},
        {"shortcuts", [](App& a) { qb::app::resetKeybinds(a.uiPrefs); },
         [](const std::string& p) { return under(p, {"/prefs/keybinds"}); }},
        {"system", [](App& a) { qb::app::resetSystemPrefs(a.uiPrefs); },
         [](const std::string& p) { return under(p, {"/prefs/reduce_motion", "/prefs/show_tooltips", "/prefs/toast_seconds"}); }},
        // The full reset keeps the chosen device and the window's place.
        {"everything", [](App& a) { qb::app::resetEverything(a); },
         [](const std::string& p) { return !under(p, {"/settings/defaultDeviceId", "/prefs/window"}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // A new, fully changed App for each case keeps one reset from hiding what the next one
        // does.
        App app;
        changeEverything(app);
        c.reset(app);
        const std::map<std::string, json> after = storedFields(app);
        for (const auto& [path, value] : after) {
            // After the "packs" reset, for example, the fields below /settings/packLimits must be
            // back at their defaults while /settings/helperPort must still be 9999.
            const json& expected = c.owns(path) ? defaults.at(path) : changed.at(path);
            EXPECT_EQ(value, expected) << path << (c.owns(path) ? " is not reset" : " is reset by another section");
        }
    }
}

}  // namespace
