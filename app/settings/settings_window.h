#pragma once

namespace qb::app {

class App;

// The Settings window while settingsOpen is set: search box, the eight sections, footer.
void drawSettingsWindow(App& app);

}  // namespace qb::app
