/*
 * Draws the destination-folder row of the device form and, while it is open, a panel for walking
 * the reader's folders. What is drawn comes from app.deviceForm, and clicks are handed to
 * functions such as browseInto and createBrowsedFolder, whose results show once they reach that
 * state. While a DeviceFolder job runs, the panel's navigation is disabled and a spinner stands in
 * for the listing, so no second folder request starts from it.
 */
#include "app/devices/folder_browser_panel.h"

#include <imgui.h>

#include <string>

#include "app/core/app.h"
#include "app/core/devices/folder_browser.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"
#include "core/helpers.h"

namespace qb::app {

namespace {

void drawNewFolderRow(App& app, const DeviceProfile& form, bool busy) {
    DeviceFormState& state = app.deviceForm;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Two labels, padding on both sides of each button, and the two gaps between the three items;
    // the name field gets the rest of the line.
    const float buttons = ImGui::CalcTextSize("create").x + ImGui::CalcTextSize("cancel").x + 4 * style.FramePadding.x +
                          2 * style.ItemSpacing.x;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - buttons);
    const bool entered =
        inputTextWithHint("##newfolder", "folder name", &state.newFolderName, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    ImGui::BeginDisabled(busy || trim(state.newFolderName).empty());
    const bool create = ImGui::SmallButton("create");
    ImGui::EndDisabled();
    // The field itself stays editable during a job, so Enter needs its own busy check.
    if (create || (entered && !busy)) createBrowsedFolder(app, form);
    ImGui::SameLine();
    // Only hides the row: the name typed so far stays in newFolderName.
    if (ImGui::SmallButton("cancel##newfolder")) state.newFolderOpen = false;
}

void drawListing(App& app, const DeviceProfile& form) {
    const DeviceFormState& state = app.deviceForm;
    const std::string counts = folderCountsLine(state.browserEntries);
    ImGui::TextDisabled("%s", counts.c_str());
    const std::vector<std::string> folders = visibleFolders(state.browserEntries);
    if (folders.empty()) dimText("No sub-folders.");
    // The click is carried out after the loop, so all rows of this frame come from one listing;
    // empty means nothing was clicked.
    std::string next;
    for (const std::string& name : folders) {
        const std::string label = name + "/";
        if (textSelectable(name, label)) next = name;
    }
    if (!next.empty()) browseInto(app, form, next);
}

}  // namespace

void drawDeviceFolderBrowser(App& app, DeviceProfile& form) {
    DeviceFormState& state = app.deviceForm;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(palette.dim, "folder");
    ImGui::SameLine();
    ImGui::TextColored(palette.amber, "%s", form.targetFolder.c_str());
    const char* toggle = state.browserOpen ? "close" : "browse...";
    alignRight(ImGui::CalcTextSize(toggle).x + 2 * ImGui::GetStyle().FramePadding.x, true);
    if (ImGui::SmallButton(toggle)) toggleFolderBrowser(app, form);
    tooltip("choose the destination folder on the device");
    if (!state.browserOpen) return;

    const bool busy = app.isJobRunning(JobKind::DeviceFolder);
    const ImGuiStyle& style = ImGui::GetStyle();
    // A fixed height of nine text lines and two button rows keeps the form below from jumping as
    // spinner, error and listing replace each other; a longer listing scrolls.
    const float height = 9 * (ImGui::GetTextLineHeight() + style.ItemSpacing.y) +
                         2 * (ImGui::GetFrameHeight() + style.ItemSpacing.y);
    ImGui::BeginChild("##browser", ImVec2(0, height), true);
    ImGui::TextDisabled("current:");
    ImGui::SameLine();
    ImGui::TextUnformatted(state.browserPath.c_str());

    // The root has no parent to go up to.
    ImGui::BeginDisabled(busy || state.browserPath == "/");
    if (ImGui::SmallButton("up")) browseUp(app, form);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(busy);
    if (ImGui::SmallButton("new folder")) state.newFolderOpen = !state.newFolderOpen;
    ImGui::EndDisabled();
    ImGui::SameLine();
    // A folder can be taken only once it has been listed, and not while a job may still change
    // what is shown.
    ImGui::BeginDisabled(busy || !state.browserListed);
    ImGui::PushStyleColor(ImGuiCol_Button, palette.amber);
    ImGui::PushStyleColor(ImGuiCol_Text, palette.bg);
    const bool use = ImGui::SmallButton("use this folder");
    ImGui::PopStyleColor(2);
    ImGui::EndDisabled();
    if (use) useBrowsedFolder(app, form);

    if (state.newFolderOpen) drawNewFolderRow(app, form, busy);
    ImGui::Separator();
    // A running job hides the previous error and listing, and an error hides the listing. With
    // none of the three, the area stays blank.
    if (busy) {
        drawSpinner();
        ImGui::SameLine();
        ImGui::TextDisabled("reading the folder...");
    } else if (!state.browserError.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette.error);
        ImGui::TextWrapped("%s", state.browserError.c_str());
        ImGui::PopStyleColor();
    } else if (state.browserListed) {
        drawListing(app, form);
    }
    // ImGui needs EndChild for each BeginChild, whatever BeginChild returned.
    ImGui::EndChild();
}

}  // namespace qb::app
