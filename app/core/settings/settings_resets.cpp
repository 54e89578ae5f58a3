/*
 * Puts groups of settings back to their defaults and converts the values typed for the helper
 * server. Each section reset builds a fresh default object and copies over just its own fields, so
 * the other sections keep their values. resetEverything replaces both whole objects instead and
 * carries the few kept values across.
 */
#include "app/core/settings/settings_resets.h"

#include "app/core/app.h"
#include "core/helpers.h"

namespace qb::app {

void resetConversionSettings(Settings& settings) {
    const Settings defaults;
    settings.style = defaults.style;
    settings.extract = defaults.extract;
}

void resetOutputSettings(Settings& settings) {
    const Settings defaults;
    settings.filename = defaults.filename;
    settings.includeCover = defaults.includeCover;
    settings.includeSourceNote = defaults.includeSourceNote;
    settings.includeImages = defaults.includeImages;
    settings.cacheImages = defaults.cacheImages;
    settings.lastExportDir = defaults.lastExportDir;
}

void resetPackDefaults(Settings& settings) { settings.packLimits = PackLimits{}; }

void resetNetworkSettings(Settings& settings, UiPrefs& prefs) {
    const Settings defaults;
    settings.helperServerEnabled = defaults.helperServerEnabled;
    settings.helperPort = defaults.helperPort;
    settings.helperAllowedOrigins = defaults.helperAllowedOrigins;
    UiPrefs fresh;
    // The preference defaults come from defaultUiPrefs, as in resetEverything, so both resets give
    // the same time-out.
    defaultUiPrefs(fresh);
    prefs.discovery_timeout_ms = fresh.discovery_timeout_ms;
}

std::string originsToText(const std::vector<std::string>& origins) {
    std::string text;
    for (const std::string& origin : origins) text += origin + "\n";
    return text;
}

std::vector<std::string> originsFromText(const std::string& text) {
    std::vector<std::string> origins;
    std::size_t start = 0;
    // With "a\nb" the starts are 0, 2 and then 4, which is past the size 3 and ends the loop. A
    // start equal to the size is still valid for substr and gives an empty line, which is dropped.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = trim(text.substr(start, end - start));
        if (!line.empty()) origins.push_back(std::move(line));
        start = end + 1;
    }
    return origins;
}

// A value out of range is replaced, not moved to the nearest limit: 1023 and 65536 both give 8134.
int confirmedHelperPort(int typed) { return typed >= 1024 && typed <= 65535 ? typed : 8134; }

void resetEverything(App& app) {
    // Copies, not references, because the objects they come from are overwritten below.
    const std::string deviceId = app.settings.defaultDeviceId;
    const WindowPrefs window = app.uiPrefs.window;
    defaultUiPrefs(app.uiPrefs);
    app.uiPrefs.window = window;
    app.settings = Settings{};
    app.settings.defaultDeviceId = deviceId;
    app.setThemePreset("dark");
    app.fontsDirty = true;
    app.markSettingsDirty(true);
    app.toast(0, "all settings reset to defaults");
}

}  // namespace qb::app
