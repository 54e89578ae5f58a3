#pragma once
// The stack of toasts in the top-right corner: they slide in, fade out and expire.
#include <cstdint>

namespace qb::app {

class App;

inline constexpr double kToastSlideSeconds = 0.28;
inline constexpr double kToastFadeSeconds = 0.4;

// Drops expired toasts and draws the others; a click on a toast's "x" removes it.
void drawToasts(App& app);
// True while some toast slides in or fades out, so the loop draws again soon.
bool toastsAnimating(const App& app);

// The parts of a toast's motion: its life (errors twice toast_seconds), the slide offset in
// pixels while it enters, and its alpha while it fades.
double toastLife(std::int32_t kind, double toastSeconds);
float toastSlideOffset(double age, float fontSize, bool reduceMotion);
float toastAlpha(double age, double life);

}  // namespace qb::app
