#pragma once
// What the Settings window's resets and a few of its controls do to the settings, apart
// from drawing.
#include <string>
#include <vector>

#include "app/core/settings/ui_prefs.h"
#include "core/settings.h"

namespace qb::app {

class App;

// The defaults of one section: style and extraction; file names, book contents, image
// cache and export folder; the pack limits; the helper server and the discovery time-out.
void resetConversionSettings(Settings& settings);
void resetOutputSettings(Settings& settings);
void resetPackDefaults(Settings& settings);
void resetNetworkSettings(Settings& settings, UiPrefs& prefs);

// The origins one a line, each followed by "\n".
std::string originsToText(const std::vector<std::string>& origins);
// The lines of the text, trimmed, without empty ones, in order.
std::vector<std::string> originsFromText(const std::string& text);
// A port typed into the settings: 1024 to 65535 stays, anything else becomes 8134.
int confirmedHelperPort(int typed);

// "Reset everything": settings and preferences to their defaults except the chosen device
// and the window geometry, the dark theme, fonts rebuilt, a save with a helper restart.
void resetEverything(App& app);

}  // namespace qb::app
