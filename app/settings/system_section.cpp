/*
 * Shows the data folder, edits the motion, tooltip and toast prefs, and offers sample toasts and a
 * full reset. The edits go to app.uiPrefs, so they mark the prefs dirty, not the settings, and
 * also set styleDirty. The full reset is confirmed in a modal popup, unlike the sections' own
 * two-click reset.
 */
#include <imgui.h>

#include "app/core/app.h"
#include "app/core/settings/settings_resets.h"
#include "app/platform/shell_open.h"
#include "app/settings/section_frame.h"
#include "app/settings/settings_sections.h"
#include "app/ui/fitted_labels.h"
#include "app/ui/widgets.h"
#include "core/helpers.h"

namespace qb::app {

namespace {

void drawResetEverything(App& app) {
    ImGui::Separator();
    // OpenPopup only flags the popup as open; BeginPopupModal below draws it in each following
    // frame. Both strings must stay identical, since the title is also the id.
    if (ImGui::Button("reset everything...")) ImGui::OpenPopup("Reset everything?");
    tooltip("all settings and UI prefs. devices and the library stay.");
    if (ImGui::BeginPopupModal("Reset everything?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("Reset all settings and UI prefs to the defaults?");
        dimText("Device profiles, the library and the window position stay.");
        if (ImGui::Button("reset")) {
            resetEverything(app);
            // The origins box keeps its own text, which would otherwise go on showing the old list
            // while its section stays in view.
            rebuildOriginsText();
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("cancel")) ImGui::CloseCurrentPopup();
        // EndPopup belongs inside the block, as it may be called only when BeginPopupModal
        // returned true.
        ImGui::EndPopup();
    }
}

}  // namespace

void drawSystemSettings(App& app) {
    if (!settingsSection("System", "data folder reduce motion animation tooltips toast notification reset all")) return;
    UiPrefs& prefs = app.uiPrefs;
    if (sectionResetButton("system")) {
        resetSystemPrefs(prefs);
        app.styleDirty = true;
        app.markPrefsDirty();
    }
    // Asked for once and kept for the whole run, so a data folder that changed later would not
    // show here.
    static const std::string dataFolder = dataDir();
    ImGui::TextDisabled("data folder:");
    ImGui::SameLine();
    ImGui::TextWrapped("%s", dataFolder.c_str());
    if (ImGui::SmallButton("open data folder")) shellOpen(dataFolder);

    bool changed = ImGui::Checkbox("reduce motion (no toast slide or fade)", &prefs.reduce_motion);
    changed |= ImGui::Checkbox("show tooltips", &prefs.show_tooltips);
    changed |= ImGui::SliderFloat(fitLabel("toast time (s)", 14 * ImGui::GetFontSize()).c_str(), &prefs.toast_seconds, 1.0f, 15.0f, "%.1f");
    tooltip("errors stay twice as long");
    if (changed) {
        // A toast time typed with Ctrl+click can lie outside 1 to 15 seconds, so the prefs are
        // clamped before they are marked for saving.
        clampUiPrefs(prefs);
        app.styleDirty = true;
        app.markPrefsDirty();
    }
    ImGui::TextDisabled("sample toast:");
    ImGui::SameLine();
    // The first argument is the kind of toast: 0 for info, 1 for a warning, 2 for an error. The
    // other settings code passes the same numbers.
    if (ImGui::SmallButton("info")) app.toast(0, "this is an info toast");
    ImGui::SameLine();
    if (ImGui::SmallButton("warn")) app.toast(1, "this is a warning toast");
    ImGui::SameLine();
    if (ImGui::SmallButton("error")) app.toast(2, "this is an error toast");
    drawResetEverything(app);
    ImGui::Spacing();
}

}  // namespace qb::app
