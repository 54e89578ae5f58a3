#pragma once
// Windows that keep their proportions when the interface scale changes under them.
namespace qb::app {

// The current window grown or shrunk by the ratio from the next frame on, kept inside the
// work area.
void rescaleCurrentWindow(float ratio);

// Called right after Begin: when the font size differs from the one this window was last
// drawn at, the window follows it.
void followFontSize();

}  // namespace qb::app
