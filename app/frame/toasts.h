#pragma once
// The stack of toasts at the lower right of the preview's text or page: they slide in, fade
// out and expire. Clicks go through a toast to what lies under it; only its "x" takes one.
#include <cstdint>
#include <vector>

#include "app/core/window/window_rescale.h"

namespace qb::app {

class App;

inline constexpr double kToastSlideSeconds = 0.28;
inline constexpr double kToastFadeSeconds = 0.4;
inline constexpr float kToastGap = 6;

// Drops expired toasts and draws the others; a click on a toast's "x" removes it.
void drawToasts(App& app);
// True while some toast slides in or fades out, so the loop draws again soon.
bool toastsAnimating(const App& app);
// Makes the inside of the window being drawn (without its scrollbars) the area of this frame's
// toasts; without one they take the lower right of the screen.
void publishToastArea(App& app);

// The parts of a toast's motion: its life (errors twice toast_seconds), the slide offset in
// pixels while it enters, and its alpha while it fades.
double toastLife(std::int32_t kind, double toastSeconds);
float toastSlideOffset(double age, float fontSize, bool reduceMotion);
float toastAlpha(double age, double life);

// The width of a toast in whole pixels: 22 font sizes, or less where the area is narrower (less
// a margin of half a font size on each side), yet 12 font sizes as far as the screen allows.
float toastWidth(const WindowBox& area, const WindowBox& screen, float fontSize);
// Where toasts of these heights (oldest first) rest; the places in the same order. They stand
// at the area's right edge less the margin and stack upward from its bottom, the newest lowest,
// kToastGap apart. One that would reach above the area gets no height (it is not shown), nor do
// the older ones; the newest alone is cut to the area's height, down to oneLine (the height of a
// toast of one line).
std::vector<WindowBox> toastPlaces(const WindowBox& area, const WindowBox& screen, float fontSize,
                                   const std::vector<float>& heights, float oneLine);

}  // namespace qb::app
