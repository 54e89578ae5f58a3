/*
 * Edits the helper server's settings and the discovery timeout. The two are stored apart: server
 * fields belong to app.settings and go through the changed flag, while the timeout belongs to
 * app.uiPrefs and is marked dirty on its own. The origins list is edited as text in a buffer that
 * outlives the frame, and a frame counter decides when that buffer is filled again from the
 * settings.
 */
#include <imgui.h>

#include "app/core/app.h"
#include "app/core/settings/settings_resets.h"
#include "app/settings/section_frame.h"
#include "app/settings/settings_sections.h"
#include "app/ui/fitted_labels.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"

namespace qb::app {

namespace {

// The origins box edits this text; it is filled from the settings when the section comes
// into view and after a reset, never while it stays in view.
std::string originsText;
int originsFrame = -10;  // the last frame that drew the box

}  // namespace

// A frame number far in the past makes the next drawing treat the box as newly shown and refill
// it.
void rebuildOriginsText() { originsFrame = -10; }

void drawNetworkSettings(App& app) {
    if (!settingsSection("Device & Network", "helper server port origins web app discovery timeout udp lan")) return;
    Settings& s = app.settings;
    bool changed = false;
    if (sectionResetButton("network")) {
        resetNetworkSettings(s, app.uiPrefs);
        // The reset touches both stores, so the prefs are marked here and the settings through
        // changed.
        app.markPrefsDirty();
        rebuildOriginsText();
        changed = true;
    }
    const int frame = ImGui::GetFrameCount();
    // If the box was last drawn in frame 100, frame 101 tests 100 < 100 and keeps the text, while
    // frame 102 after a gap tests 100 < 101 and refills it. Refilling on each frame would replace
    // half-typed lines with the parsed list.
    if (originsFrame < frame - 1) originsText = originsToText(s.helperAllowedOrigins);
    originsFrame = frame;

    changed |= ImGui::Checkbox("run the helper server for the web app", &s.helperServerEnabled);
    int port = s.helperPort;
    // The number is edited in a local int and reaches the settings only when Enter confirms it, so
    // a partly typed port is not stored.
    if (ImGui::InputInt(fitLabel("port", 7 * ImGui::GetFontSize()).c_str(), &port, 0, 0, ImGuiInputTextFlags_EnterReturnsTrue)) {
        s.helperPort = confirmedHelperPort(port);
        changed = true;
    }
    ImGui::TextDisabled("allowed origins (one per line)");
    if (inputTextMultiline("##origins", &originsText, ImVec2(-1, 4 * ImGui::GetTextLineHeight()))) {
        s.helperAllowedOrigins = originsFromText(originsText);
        changed = true;
    }
    dimText("Listens on 127.0.0.1 only. The origin \"null\" is never allowed.");
    ImGui::TextColored(app.helper.running() ? palette.live : palette.dim, "%s", app.helperStatus.c_str());
    if (changed) app.markSettingsDirty(true);

    ImGui::Separator();
    if (ImGui::SliderInt(fitLabel("discovery timeout (ms)", 14 * ImGui::GetFontSize()).c_str(), &app.uiPrefs.discovery_timeout_ms, 300, 10000, "%d")) {
        // Ctrl+click on an ImGui slider lets the user type a number outside its range, so the
        // value is clamped before it is saved.
        clampUiPrefs(app.uiPrefs);
        app.markPrefsDirty();
    }
    tooltip("how long discover waits for UDP replies on port 8134");
    ImGui::Spacing();
}

}  // namespace qb::app
