/*
 * Maps the text keys of a theme to the fields of Theme and builds the three presets. The tables
 * pair each key with a pointer to member, so code that reads, writes or looks up a theme value can
 * loop over rows instead of naming fields. The loops stop at the row whose key is null. A preset
 * starts from a default Theme and overwrites what differs; setThemeColor and isLightTheme then
 * work on any finished theme.
 */
#include "app/core/settings/theme.h"

#include <cstdint>

namespace qb::app {

namespace {

// Keys are also the names used in theme files, so renaming one makes files with the old name lose
// that colour on loading. A new colour field needs a row here, or it is neither saved nor loaded.
// The null row must stay last.
const ThemeColorKey kColors[] = {
    {"bg", "background", "palette", &Theme::bg},
    {"panel", "panel", "palette", &Theme::panel},
    {"fg", "text", "palette", &Theme::fg},
    {"dim", "dim text", "palette", &Theme::dim},
    {"amber", "accent", "palette", &Theme::amber},
    {"muted", "border / button", "palette", &Theme::muted},
    {"accent", "heading", "palette", &Theme::accent},
    {"check", "check mark", "palette", &Theme::check},
    {"surface", "frame", "surfaces", &Theme::surface},
    {"surface_h", "frame hover", "surfaces", &Theme::surface_h},
    {"surface_a", "frame active", "surfaces", &Theme::surface_a},
    {"button_h", "button hover", "surfaces", &Theme::button_h},
    {"live", "good", "status", &Theme::live},
    {"warn", "warning", "status", &Theme::warn},
    {"error", "error", "status", &Theme::error},
    {"info", "info", "status", &Theme::info},
    {"paper", "paper", "device preview", &Theme::paper},
    {"paper_ink", "ink", "device preview", &Theme::paper_ink},
    {"paper_head", "heading ink", "device preview", &Theme::paper_head},
    {"bezel", "bezel", "device preview", &Theme::bezel},
    {nullptr, nullptr, nullptr, nullptr},
};

// Rows here set the scalar pointer and leave the pair pointer null, and kPairs does the reverse.
// Readers use the pointer that belongs to the table without testing it, so a row in the wrong
// table would go through a null member pointer. The last two numbers are the limits that loaded
// values are clamped to.
const ThemeGeometryKey kScalars[] = {
    {"window_rounding", "window rounding", &Theme::window_rounding, nullptr, 0, 14},
    {"child_rounding", "child rounding", &Theme::child_rounding, nullptr, 0, 14},
    {"frame_rounding", "frame rounding", &Theme::frame_rounding, nullptr, 0, 12},
    {"popup_rounding", "popup rounding", &Theme::popup_rounding, nullptr, 0, 12},
    {"grab_rounding", "grab rounding", &Theme::grab_rounding, nullptr, 0, 12},
    {"scrollbar_rounding", "scrollbar rounding", &Theme::scrollbar_rounding, nullptr, 0, 12},
    {"tab_rounding", "tab rounding", &Theme::tab_rounding, nullptr, 0, 12},
    {"window_border", "window border", &Theme::window_border, nullptr, 0, 2},
    {"child_border", "child border", &Theme::child_border, nullptr, 0, 2},
    {"frame_border", "frame border", &Theme::frame_border, nullptr, 0, 2},
    {"scrollbar_size", "scrollbar size", &Theme::scrollbar_size, nullptr, 6, 24},
    {"grab_min_size", "grab min size", &Theme::grab_min_size, nullptr, 6, 24},
    {nullptr, nullptr, nullptr, nullptr, 0, 0},
};

// One pair of limits serves both x and y: window padding allows 0 to 30 in each direction.
const ThemeGeometryKey kPairs[] = {
    {"window_padding", "window padding", nullptr, &Theme::window_padding, 0, 30},
    {"frame_padding", "frame padding", nullptr, &Theme::frame_padding, 0, 20},
    {"item_spacing", "item spacing", nullptr, &Theme::item_spacing, 0, 20},
    {"item_inner_spacing", "inner spacing", nullptr, &Theme::item_inner_spacing, 0, 20},
    {nullptr, nullptr, nullptr, nullptr, 0, 0},
};

// #RRGGBB, each byte over 255, alpha 1.
Color hex(std::uint32_t rgb) {
    // Shifting brings the wanted byte to the bottom and the mask removes the others: 0x1B1613
    // gives 0x1B = 27 for red, and 27 / 255 is about 0.106.
    return Color{static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f};
}

// The preset geometry (a default Theme's) and the paper colours shared by every preset.
Theme presetBase(const char* name) {
    // Fields that a preset does not assign keep the defaults from Theme. All three presets leave
    // paper, paper_ink and paper_head alone, so changing those defaults changes each preset.
    Theme t;
    t.name = name;
    return t;
}

}  // namespace

const ThemeColorKey* themeColorTable() { return kColors; }
const ThemeGeometryKey* themeScalarTable() { return kScalars; }
const ThemeGeometryKey* themePairTable() { return kPairs; }
// The array has 21 rows, and the closing null row is not counted, which gives 20. This must be
// computed here, where the array type is known; themeColorTable hands out a bare pointer, whose
// sizeof says nothing about the rows.
int themeColorCount() { return static_cast<int>(sizeof kColors / sizeof kColors[0]) - 1; }

// Also the base that themeFromJson fills in, so a change here alters the look of theme files that
// leave colours out.
Theme themeMarloDark() {
    Theme t = presetBase("Marlo Dark");
    t.bg = hex(0x1B1613);
    t.panel = hex(0x241712);
    t.fg = hex(0xE6D6C4);
    t.dim = hex(0x8A5D3D);
    t.amber = hex(0xE07942);
    t.muted = hex(0x5C3F29);
    t.accent = hex(0xE0A773);
    t.check = hex(0xE07942);
    t.surface = hex(0x2A1A13);
    t.surface_h = hex(0x382318);
    t.surface_a = hex(0x42291C);
    t.button_h = hex(0x6E4A30);
    t.live = hex(0x6AD84A);
    t.warn = hex(0xE0B84A);
    t.error = hex(0xE0564A);
    t.info = hex(0x9AB4D8);
    t.bezel = hex(0x282422);
    return t;
}

Theme themePaperLight() {
    Theme t = presetBase("Paper Light");
    t.bg = hex(0xF3ECE2);
    t.panel = hex(0xFBF6EE);
    t.fg = hex(0x2A211B);
    t.dim = hex(0x8A6A4A);
    t.amber = hex(0xC85A1E);
    t.muted = hex(0xCBB79E);
    t.accent = hex(0x9A5A2A);
    t.check = hex(0xC85A1E);
    t.surface = hex(0xEAE0D2);
    t.surface_h = hex(0xE0D3C0);
    t.surface_a = hex(0xD4C3AC);
    t.button_h = hex(0xE6D8C4);
    t.live = hex(0x2E8B2E);
    t.warn = hex(0xB07A10);
    t.error = hex(0xC0392B);
    t.info = hex(0x3A6EA8);
    t.bezel = hex(0x4A3F36);
    return t;
}

Theme themeMarloTessel() {
    Theme t = presetBase("Marlo (tessel)");
    t.bg = {0.13f, 0.09f, 0.07f, 1};
    t.panel = {0.16f, 0.12f, 0.09f, 1};
    t.fg = {0.90f, 0.84f, 0.77f, 1};
    t.dim = {0.50f, 0.38f, 0.30f, 1};
    t.amber = {0.88f, 0.47f, 0.26f, 1};
    t.muted = {0.53f, 0.30f, 0.20f, 1};
    t.accent = {0.88f, 0.65f, 0.45f, 1};
    t.check = {0.13f, 0.61f, 0.02f, 1};
    t.surface = {0.19f, 0.14f, 0.10f, 1};
    t.surface_h = {0.24f, 0.17f, 0.13f, 1};
    t.surface_a = {0.29f, 0.20f, 0.15f, 1};
    t.button_h = {0.67f, 0.47f, 0.37f, 1};
    t.live = {0.13f, 0.61f, 0.02f, 1};
    t.warn = {0.88f, 0.72f, 0.26f, 1};
    t.error = {0.80f, 0.25f, 0.20f, 1};
    t.info = {0.60f, 0.50f, 0.80f, 1};
    t.bezel = hex(0x282422);
    // The one size that differs from the shared geometry, where it is 5.
    t.window_rounding = 4;
    return t;
}

bool isLightTheme(const Theme& theme) {
    // Only the background counts, not the text or panels. Paper Light's 0xF3ECE2 gives about 0.93
    // and Marlo Dark's 0x1B1613 about 0.09, both far from the limit.
    const float luma = 0.299f * theme.bg.r + 0.587f * theme.bg.g + 0.114f * theme.bg.b;
    return luma > 0.5f;
}

bool setThemeColor(Theme& theme, const std::string& key, const Color& color) {
    for (const ThemeColorKey* row = themeColorTable(); row->key != nullptr; ++row) {
        if (key == row->key) {
            // The colour is stored as given; the channels are not clamped here, unlike those read
            // from a file.
            theme.*(row->member) = color;
            return true;
        }
    }
    return false;
}

}  // namespace qb::app
