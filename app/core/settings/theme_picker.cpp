/*
 * Supplies the theme combo, the import and export of theme files, and the interface-scale buttons.
 * A theme is identified by a key: a preset's short word, "custom", or "file:" plus a path. Imports
 * and exports clear themeFilesListed so that the folder is listed again. Results reach the user as
 * toasts, level 2 for failures and 0 for success.
 */
#include "app/core/settings/theme_picker.h"

#include <cmath>
#include <filesystem>

#include "app/core/app.h"
#include "core/helpers.h"

namespace qb::app {

namespace {

const ThemeChoice kPresets[] = {{"marlo dark (default)", "dark"}, {"paper light", "light"}, {"marlo (tessel)", "marlo"}};
const ThemeChoice kCustom{"custom (ui_theme.json)", "custom"};

// The combo entries and the preview lookup both build keys here; importThemeFile writes the same
// prefix itself, so the two must change together.
std::string fileKey(const ThemeFileEntry& file) { return "file:" + file.path; }

}  // namespace

std::vector<ThemeChoice> themeChoices(const std::vector<ThemeFileEntry>& files) {
    std::vector<ThemeChoice> choices(std::begin(kPresets), std::end(kPresets));
    for (const ThemeFileEntry& file : files) choices.push_back({file.name, fileKey(file)});
    choices.push_back(kCustom);
    return choices;
}

std::string themeComboPreview(const std::string& key, const std::vector<ThemeFileEntry>& files) {
    for (const ThemeChoice& preset : kPresets)
        if (key == preset.key) return preset.label;
    if (key == kCustom.key) return kCustom.label;
    for (const ThemeFileEntry& file : files)
        if (key == fileKey(file)) return file.name;
    // Reached for a key such as that of a file no longer listed, which then shows as it is.
    return key;
}

std::string themeExportFileName(const std::string& themeName) {
    std::string name = themeName.empty() ? "my-theme" : themeName;
    // "a/b:c" is offered as "a_b_c.json".
    for (char& c : name)
        if (c == '"' || c == '*' || c == '/' || c == ':' || c == '?' || c == '\\') c = '_';
    return name + ".json";
}

void markThemeCustom(App& app) {
    // The name is replaced only on the switch to custom, so later edits keep whatever name the
    // theme has by then. The flags below are set on each edit.
    if (app.uiPrefs.theme_preset != "custom") {
        app.uiPrefs.theme_preset = "custom";
        app.theme.name = "Custom";
    }
    app.themeDirty = true;
    app.styleDirty = true;
    app.markPrefsDirty();
}

bool importThemeFile(App& app, const std::string& chosenPath) {
    namespace fs = std::filesystem;
    ensureDir(themesDir());
    const fs::path source = fs::path(chosenPath);
    const fs::path copy = fs::path(themesDir()) / source.filename();
    std::error_code ec;
    // A file picked from the themes folder itself is already where the copy would go.
    if (!fs::equivalent(source, copy, ec)) {
        ec.clear();
        fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            app.toast(2, "theme import failed");
            return false;
        }
    }
    Theme scratch;
    const std::string copyPath = copy.string();
    // A trial load into scratch, so a file that is no theme is refused before the theme in use
    // changes.
    if (!loadThemeFile(scratch, copyPath)) {
        app.toast(2, "theme import failed");
        return false;
    }
    app.setThemePreset("file:" + copyPath);
    app.themeFilesListed = false;
    app.toast(0, "imported theme: " + app.theme.name);
    return true;
}

bool exportThemeFile(App& app, const std::string& path) { return exportThemeFile(app, app.theme, path); }

bool exportThemeFile(App& app, const Theme& theme, const std::string& path) {
    if (!saveThemeFile(theme, path)) {
        app.toast(2, "cannot write " + path);
        return false;
    }
    app.themeFilesListed = false;
    app.toast(0, "exported theme: " + path);
    return true;
}

const std::array<ScaleChoice, 5>& scaleChoices() {
    static const std::array<ScaleChoice, 5> choices = {
        {{"100%", 1.0f}, {"125%", 1.25f}, {"150%", 1.5f}, {"175%", 1.75f}, {"200%", 2.0f}}};
    return choices;
}

// The extra 1e-6 absorbs float rounding at a distance of exactly 0.01. The choices lie 0.25 apart,
// so at most one is on: 1.255 selects 125%, and 1.3 selects none.
bool scaleChoiceOn(float choice, float scale) { return std::fabs(choice - scale) <= 0.01f + 1e-6f; }

}  // namespace qb::app
