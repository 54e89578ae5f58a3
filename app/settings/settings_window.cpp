/*
 * Draws the Settings window: a search box on top, a scrolling child with the sections, and a
 * footer that stays in view. The search box writes settingsFilter before the sections are drawn,
 * so they filter by the new text in the same frame. The sections only mark settings or prefs as
 * dirty; the footer reads those flags and the last save results, and its button saves at once.
 */
#include "app/settings/settings_window.h"

#include <imgui.h>

#include <algorithm>

#include "app/core/app.h"
#include "app/settings/section_frame.h"
#include "app/settings/settings_sections.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"
#include "app/ui/window_scale.h"

namespace qb::app {

namespace {

void drawFooter(App& app) {
    ImGui::AlignTextToFramePadding();
    // Settings and prefs are saved separately, each with its own problem text. When both failed,
    // the settings' problem is the one shown.
    const std::string& problem =
        !app.settingsSaved.problem.empty() ? app.settingsSaved.problem : app.prefsSaved.problem;
    // Unsaved changes take precedence over an earlier failure, whose message shows only while
    // nothing is waiting to be saved.
    if (app.settingsDirty || app.prefsDirty)
        ImGui::TextColored(palette.dim, "saving soon...");
    else if (!problem.empty())
        ellipsizeMiddle(problem,
                        ImGui::GetContentRegionAvail().x - buttonRowWidth({"save", "close"}) - 2 * ImGui::GetStyle().ItemSpacing.x,
                        palette.error);
    else
        ImGui::TextColored(palette.dim, "all changes saved");
    alignRight(buttonRowWidth({"save", "close"}), true);
    if (ImGui::Button("save")) {
        // A file whose last save failed is written again.
        if (!app.settingsSaved.problem.empty()) app.markSettingsDirty(false);
        if (!app.prefsSaved.problem.empty()) app.markPrefsDirty();
        if (app.saveNow())
            app.toast(0, "settings saved");
        else
            app.toast(2, !app.settingsSaved.problem.empty() ? app.settingsSaved.problem : app.prefsSaved.problem);
    }
    tooltip("write the settings now (they also save on their own)");
    ImGui::SameLine();
    if (ImGui::Button("close")) app.settingsOpen = false;
}

}  // namespace

void drawSettingsWindow(App& app) {
    if (!app.settingsOpen) return;
    const float font = ImGui::GetFontSize();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of 0.5 puts the window's centre, not its corner, on the middle of the work area.
    // FirstUseEver leaves a position the user has chosen alone.
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x / 2, viewport->WorkPos.y + viewport->WorkSize.y / 2),
                            ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    // 40 by 46 lines, within the screen.
    ImGui::SetNextWindowSize(ImVec2(std::min(40 * font, 0.9f * viewport->WorkSize.x),
                                    std::min(46 * font, 0.9f * viewport->WorkSize.y)),
                             ImGuiCond_FirstUseEver);
    // Begin returns false while the window is collapsed, yet End must still be called, so it
    // stands outside this block.
    if (ImGui::Begin("Settings", &app.settingsOpen)) {
        followFontSize();
        ImGui::SetNextItemWidth(-1);
        inputTextWithHint("##settings_filter", "search settings...", &settingsFilter);
        smallGap();
        const ImGuiStyle& style = ImGui::GetStyle();
        // Room for the separator and one row of buttons. With a vertical spacing of 4 and a frame
        // height of 19 it is 8 + 23 + 2 = 33 pixels. Too little would make the whole window
        // scroll.
        const float footer = 2 * style.ItemSpacing.y + ImGui::GetFrameHeightWithSpacing() + 2;
        ImGui::BeginChild("##settings_scroll", ImVec2(0, ImGui::GetContentRegionAvail().y - footer), false);
        drawAppearanceSettings(app);
        drawKeybindSettings(app);
        drawConversionSettings(app);
        drawOutputSettings(app);
        drawPackDefaultsSettings(app);
        // Drawn before the System section, so a full reset made there reaches the origins box in
        // the next frame.
        drawNetworkSettings(app);
        drawSystemSettings(app);
        drawAboutSettings(app);
        ImGui::EndChild();
        ImGui::Separator();
        drawFooter(app);
    }
    ImGui::End();
}

}  // namespace qb::app
