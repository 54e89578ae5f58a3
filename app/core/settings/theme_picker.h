#pragma once
// The theme picker and theme editor of the Settings window, apart from drawing.
#include <array>
#include <string>
#include <vector>

#include "app/core/settings/theme_file.h"

namespace qb::app {

class App;

// One entry of the theme combo: its label (a file's is its name) and theme key.
struct ThemeChoice {
    std::string label;
    std::string key;
};

// The three presets, the theme files in their order, then the custom theme.
std::vector<ThemeChoice> themeChoices(const std::vector<ThemeFileEntry>& files);

// The combo's text for the key: the preset's label, a listed file's name, else the key.
std::string themeComboPreview(const std::string& key, const std::vector<ThemeFileEntry>& files);

// The file name offered for an export: the theme's name ("my-theme" when empty) with
// " * / : ? \ turned into "_", plus ".json".
std::string themeExportFileName(const std::string& themeName);

// After an edit of a colour or size: the theme becomes "custom" (named "Custom" on the first
// edit), is saved with the next preferences save and restyles the window.
void markThemeCustom(App& app);

// Copies the file into the themes folder (replacing one of that name) and uses the copy:
// toasts "imported theme: " + name, or "theme import failed" with the theme unchanged.
bool importThemeFile(App& app, const std::string& chosenPath);

// Writes the theme in use to the path: toasts "exported theme: " + path and lists the
// folder again, or toasts "cannot write " + path.
bool exportThemeFile(App& app, const std::string& path);
// The same with the given theme (the one in use when the user asked).
bool exportThemeFile(App& app, const Theme& theme, const std::string& path);

// The interface-scale buttons, and whether a button stands for the scale (within 0.01).
struct ScaleChoice {
    const char* label;
    float value;
};
const std::array<ScaleChoice, 5>& scaleChoices();
bool scaleChoiceOn(float choice, float scale);

}  // namespace qb::app
