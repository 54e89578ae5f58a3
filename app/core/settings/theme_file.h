#pragma once
#include <string>
#include <vector>

#include "app/core/settings/theme.h"

namespace qb::app {

// One theme file of the themes folder: the theme's own name (or the file stem) and its path.
struct ThemeFileEntry {
    std::string name;
    std::string path;
};

// The data folder's "themes" folder (not created here) and its ui_theme.json.
std::string themesDir();
std::string customThemePath();

// The file text: {"colors", "geometry", "name"}, indent 2, floats in their shortest exact form.
std::string themeToJson(const Theme& theme);
bool saveThemeFile(const Theme& theme, const std::string& path);

// A theme over the Marlo Dark base, every value checked and clamped. False, with out
// untouched, when the text is not a JSON object or the file cannot be read.
bool themeFromJson(Theme& out, const std::string& text);
bool loadThemeFile(Theme& out, const std::string& path);

// The .json files of the themes folder (extension in any letter case), sorted by name.
std::vector<ThemeFileEntry> listThemeFiles();

}  // namespace qb::app
