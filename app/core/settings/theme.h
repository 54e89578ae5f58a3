#pragma once
#include <string>

namespace qb::app {

// An RGBA colour, each channel 0 to 1.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
    bool operator==(const Color&) const = default;
};

// A pair of sizes in pixels.
struct Vec2f {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Vec2f&) const = default;
};

// The look of the window: twenty colours and sixteen geometry values (unscaled pixels).
// A default theme is named "Marlo Dark" with plain colours and the preset geometry.
struct Theme {
    std::string name = "Marlo Dark";

    Color bg{0, 0, 0, 1};
    Color panel{0, 0, 0, 1};
    Color fg{1, 1, 1, 1};
    Color dim{0.5f, 0.5f, 0.5f, 1};
    Color amber{1, 0.5f, 0.2f, 1};
    Color muted{0.4f, 0.3f, 0.2f, 1};
    Color accent{0.9f, 0.7f, 0.4f, 1};
    Color check{1, 0.5f, 0.2f, 1};
    Color surface{0, 0, 0, 1};
    Color surface_h{0, 0, 0, 1};
    Color surface_a{0, 0, 0, 1};
    Color button_h{0, 0, 0, 1};
    Color live{0.4f, 0.8f, 0.3f, 1};
    Color warn{0.9f, 0.7f, 0.3f, 1};
    Color error{0.9f, 0.3f, 0.3f, 1};
    Color info{0.6f, 0.7f, 0.9f, 1};
    Color paper{0.95f, 0.94f, 0.91f, 1};
    Color paper_ink{0.08f, 0.07f, 0.06f, 1};
    Color paper_head{0.15f, 0.12f, 0.10f, 1};
    Color bezel{0.16f, 0.14f, 0.13f, 1};

    float window_rounding = 5;
    float child_rounding = 4;
    float frame_rounding = 3;
    float popup_rounding = 4;
    float grab_rounding = 3;
    float scrollbar_rounding = 4;
    float tab_rounding = 3;
    float window_border = 1;
    float child_border = 1;
    float frame_border = 1;
    Vec2f window_padding{16, 14};
    Vec2f frame_padding{9, 6};
    Vec2f item_spacing{9, 9};
    Vec2f item_inner_spacing{7, 6};
    float scrollbar_size = 13;
    float grab_min_size = 12;

    bool operator==(const Theme&) const = default;
};

// One colour of the theme: its file key, its editor label and group, and the field.
struct ThemeColorKey {
    const char* key;
    const char* label;
    const char* group;
    Color Theme::*member;
};

// One geometry value: a single size (scalar set) or a pair (pair set), with inclusive limits
// that apply to both parts of a pair.
struct ThemeGeometryKey {
    const char* key;
    const char* label;
    float Theme::*scalar;
    Vec2f Theme::*pair;
    float min;
    float max;
};

// The tables; each ends with a row whose key is null.
const ThemeColorKey* themeColorTable();
const ThemeGeometryKey* themeScalarTable();
const ThemeGeometryKey* themePairTable();
int themeColorCount();

// The presets: "Marlo Dark" (key "dark", the default), "Paper Light" ("light") and
// "Marlo (tessel)" ("marlo").
Theme themeMarloDark();
Theme themePaperLight();
Theme themeMarloTessel();

// True when the background's luma (0.299 r + 0.587 g + 0.114 b) is above 0.5.
bool isLightTheme(const Theme& theme);

// Sets the colour of the exact table key; false (nothing changed) for any other text.
bool setThemeColor(Theme& theme, const std::string& key, const Color& color);

}  // namespace qb::app
