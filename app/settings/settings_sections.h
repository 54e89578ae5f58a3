#pragma once
// The sections of the Settings window, in window order.

namespace qb::app {

class App;

void drawAppearanceSettings(App& app);
void drawThemePicker(App& app);
void drawKeybindSettings(App& app);
void drawConversionSettings(App& app);
void drawOutputSettings(App& app);
void drawPackDefaultsSettings(App& app);
void drawNetworkSettings(App& app);
void drawSystemSettings(App& app);
void drawAboutSettings(App& app);

// The origins box of "Device & Network" shows the settings' list again at its next drawing.
void rebuildOriginsText();

// A double edited through a single-precision slider: written back only when moved.
bool sliderDouble(const char* label, double& value, float min, float max);

}  // namespace qb::app
