/*
 * Draws the settings section that shows the program's name, version, preferences path, font and
 * libraries. The font line is built anew on each draw from app, so it follows a font change.
 */
#include <imgui.h>

#include "app/core/app.h"
#include "app/settings/section_frame.h"
#include "app/settings/settings_sections.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"

namespace qb::app {

void drawAboutSettings(App& app) {
    if (!settingsSection("About", "version license credits")) return;
    ImGui::TextColored(palette.amber, "QuillbeamVoduzi");
    ImGui::SameLine();
    ImGui::TextColored(palette.dim, "desktop-0.1, imgui %s", IMGUI_VERSION);
    dimText("Articles to EPUB for the Xteink X4 / CrossPoint reader. No telemetry.");
    // The joined string is a temporary that lives until dimText() returns.
    dimText(("ui prefs: " + uiPrefsPath()).c_str());
    dimText(("font: " + app.fontLabel + (app.fontFromFile ? " (ttf)" : "")).c_str());
    dimText("Built with Dear ImGui, SDL, libxml2, libcurl, libzip, md4c, cpp-httplib, nlohmann json and stb.");
    smallGap();
}

}  // namespace qb::app
