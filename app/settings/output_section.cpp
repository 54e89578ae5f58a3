/*
 * Edits how exported files are named, what goes into them and which folder they are written to.
 * Most widgets write directly into app.settings and report through one changed flag. The folder is
 * the exception: it comes back through a callback, which stores it and marks the settings dirty
 * itself.
 */
#include <imgui.h>

#include "app/core/app.h"
#include "app/core/settings/settings_resets.h"
#include "app/platform/shell_open.h"
#include "app/settings/section_frame.h"
#include "app/settings/settings_sections.h"
#include "app/ui/fitted_labels.h"
#include "app/ui/path_chooser.h"
#include "app/ui/widgets.h"
#include "output/file_names.h"

namespace qb::app {

void drawOutputSettings(App& app) {
    if (!settingsSection("Output & Files",
                         "filename template lowercase length cover source note images cache library export folder "
                         "directory"))
        return;
    bool changed = false;
    if (sectionResetButton("output")) {
        resetOutputSettings(app.settings);
        changed = true;
    }
    Settings& s = app.settings;
    const float font = ImGui::GetFontSize();
    changed |= inputText(fitLabel("filename template", 14 * font).c_str(), &s.filename.template_);
    dimText("Fields: {title} {author} {date} {site}");
    changed |= ImGui::SliderInt(fitLabel("max length", 14 * font).c_str(), &s.filename.maxLength, 20, 200, "%d");
    changed |= ImGui::Checkbox("lowercase", &s.filename.lowercase);
    changed |= inputText(fitLabel("replace spaces with", 3 * font).c_str(), &s.filename.spaceReplacement);
    if (app.article) {
        // Expanded anew in each frame from the loaded article and the chosen export format, after
        // the fields above were drawn, so an edit shows in the example at once.
        const std::string example =
            output::expandFilenameTemplate(*app.article, static_cast<OutputFormat>(app.exportFormat), s.filename);
        dimText(("example: " + example).c_str());
    }
    ImGui::Separator();
    changed |= ImGui::Checkbox("include cover page", &s.includeCover);
    changed |= ImGui::Checkbox("include source note", &s.includeSourceNote);
    changed |= ImGui::Checkbox("include images", &s.includeImages);
    changed |= ImGui::Checkbox("cache images in the library", &s.cacheImages);
    tooltip("cached images let you re-export and bundle without the network");
    dimText("export folder:");
    ImGui::SameLine();
    // The path goes in as an argument to "%s", so a percent sign in a folder name is not read as a
    // format code.
    ImGui::TextWrapped("%s", s.lastExportDir.empty() ? "(ask each time)" : s.lastExportDir.c_str());
    if (ImGui::SmallButton("choose...")) {
        // Captures app alone and none of this function's locals, so it does not depend on the call
        // still running. Setting changed here would not work for the same reason.
        askForPath(app, folderRequest("Choose the export folder"), [&app](const std::string& folder) {
            app.settings.lastExportDir = folder;
            app.markSettingsDirty(false);
        });
    }
    // An empty folder means "ask each time", which leaves nothing to clear or open. The test is
    // made once, before "clear" can empty the string, so BeginDisabled and EndDisabled stay
    // paired.
    ImGui::BeginDisabled(s.lastExportDir.empty());
    ImGui::SameLine();
    if (ImGui::SmallButton("clear")) {
        s.lastExportDir.clear();
        changed = true;
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("open")) shellOpen(s.lastExportDir);
    ImGui::EndDisabled();
    if (changed) app.markSettingsDirty(false);
    smallGap();
}

}  // namespace qb::app
