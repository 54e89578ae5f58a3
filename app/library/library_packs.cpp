/*
 * Lists the stored packs inside a collapsible section, starts jobs from each row's buttons and
 * asks before a pack is deleted. Rows are drawn in a scrolling child window and only report a
 * click on "delete". The caller then opens one shared confirmation popup after the child has
 * ended, and the popup reads its title from app.packDelete. What the rows show comes from
 * app.libraryPacks and app.libraryPackFiles, read afresh on every frame.
 */
#include "app/library/library_packs.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/core/app.h"
#include "app/core/library/library_jobs.h"
#include "app/core/library/pack_delete.h"
#include "app/core/library/library_view.h"
#include "app/core/pack/pack_output_jobs.h"
#include "app/ui/path_chooser.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"
#include "store/pack_store.h"

namespace qb::app {

namespace {

// Shared by the width measurement and the buttons themselves, so the space kept free at the right
// matches what is drawn.
constexpr const char* kOpen = "open";
constexpr const char* kReexport = "re-export...";
constexpr const char* kSend = "send";
constexpr const char* kDelete = "delete";

// One pack's row; true when its "delete" was pressed.
bool drawPackRow(App& app, const Pack& pack, bool sending) {
    // A pack without an entry in the map gives a null pointer here, which goes on to the name and
    // text helpers below.
    const auto found = app.libraryPackFiles.find(pack.id);
    const store::PackTransfers* files = found == app.libraryPackFiles.end() ? nullptr : &found->second;
    // Texts take what is left of their rows, shortened in the middle.
    const float buttons = buttonRowWidth({kOpen, kReexport, kSend, kDelete});
    ellipsizeMiddle(pack.title.empty() ? std::string("(untitled pack)") : pack.title,
                    ImGui::GetContentRegionAvail().x - buttons - ImGui::GetStyle().ItemSpacing.x, palette.amber);
    alignRight(buttons, true);
    if (ImGui::SmallButton(kOpen)) jobPackOpen(app, pack.id);
    tooltip("load the pack into the center column (step 5 of the wizard)");
    ImGui::SameLine();
    if (ImGui::SmallButton(kReexport)) {
        // The callback holds its own copy of the id, so it does not rely on this row's pack
        // reference still being valid when a path arrives.
        askExportPath(app, packReexportName(pack, files), OutputFormat::epub,
                      [&app, id = pack.id](const std::string& path) { jobPackReexport(app, id, path); });
    }
    tooltip("build the epub again from the stored pages and images");
    ImGui::SameLine();
    ImGui::BeginDisabled(sending);
    if (ImGui::SmallButton(kSend)) jobPackSendStored(app, pack.id);
    ImGui::EndDisabled();
    tooltip("send the pack to the current device");
    ImGui::SameLine();
    const bool deleteClicked = ImGui::SmallButton(kDelete);

    const ImVec4& disabled = ImGui::GetStyle().Colors[ImGuiCol_TextDisabled];
    ellipsizeMiddle(packCountsLine(pack), ImGui::GetContentRegionAvail().x, disabled);
    ellipsizeMiddle(packSavedLine(pack, files), ImGui::GetContentRegionAvail().x, disabled);
    // Filled in by packLastSendLine and used only to colour a line that is not empty.
    bool lastOk = false;
    const std::string sendLine = packLastSendLine(files, &lastOk);
    if (!sendLine.empty())
        ellipsizeMiddle(sendLine, ImGui::GetContentRegionAvail().x, lastOk ? palette.live : palette.error);
    ImGui::Separator();
    return deleteClicked;
}

}  // namespace

void drawLibraryPacks(App& app) {
    // ImGui takes the header's identity from the part after "###", so going from "packs (3)" to
    // "packs (4)" keeps it open or closed as it was.
    const std::string header = "packs (" + std::to_string(app.libraryPacks.size()) + ")###packs";
    if (!ImGui::CollapsingHeader(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) return;
    if (app.libraryPacks.empty()) {
        dimText("No packs yet. Build one in the [ pack ] tab.");
        return;
    }
    const bool sending = app.isJobRunning(JobKind::Send);
    const ImGuiStyle& style = ImGui::GetStyle();
    // The list is at most three rows tall: two packs get two rows of height, while five get three
    // and the rest are reached by scrolling.
    const float row = 4 * ImGui::GetTextLineHeightWithSpacing() + ImGui::GetFrameHeightWithSpacing();
    const float rows = static_cast<float>(std::min<std::size_t>(app.libraryPacks.size(), 3));
    bool deleteClicked = false;
    ImGui::BeginChild("##libpacks", ImVec2(0, rows * row + 2 * style.WindowPadding.y), true);
    for (const Pack& pack : app.libraryPacks) {
        // Each row has the same button labels, so the pack's id keeps their ImGui ids apart.
        ImGui::PushID(pack.id.c_str());
        if (drawPackRow(app, pack, sending)) {
            askDeletePack(app, pack.id, pack.title);
            deleteClicked = true;
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    // Popup ids depend on the current window and id stack. Opened inside the loop, under the row's
    // id, the popup would not match the BeginPopupModal call below.
    if (deleteClicked) ImGui::OpenPopup("Delete pack?");

    if (ImGui::BeginPopupModal("Delete pack?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Text("Delete the pack \"%s\" from the library?", app.packDelete.title.c_str());
        if (ImGui::Button("delete")) {
            confirmDeletePack(app);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("cancel")) {
            cancelDeletePack(app);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

}  // namespace qb::app
