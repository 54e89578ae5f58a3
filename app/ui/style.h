#pragma once
// The ImGui style, the palette that the program's own drawing reads, and the two behaviour
// flags, all made from the theme and the interface scale.
#include <imgui.h>

#include "app/core/settings/theme.h"

struct SDL_Window;

namespace qb::app {

// The current theme's colours by theme key, refreshed whenever the style is applied.
struct Palette {
    ImVec4 bg, fg, dim, info, live, warn, amber, muted, error, panel, accent, paper, paper_ink, paper_head, bezel;
};
extern Palette palette;

// Copies of the preferences reduce_motion and show_tooltips, refreshed with the style.
extern bool reduceMotion;
extern bool showTooltips;

ImVec4 toImVec4(const Color& c);

// Fills the palette and replaces ImGui's style with the theme's colours and geometry, the
// geometry scaled when scale lies outside 0.95 to 1.05.
void applyThemeToStyle(const Theme& theme, float scale);

// The DPI factor of the display that shows the current window; 1 when it reports none.
float displayDpiScale();

// The native title bar keeps the window manager's colours on Linux.
void applyTitleBarColors(SDL_Window* window, const Theme& theme);

}  // namespace qb::app
