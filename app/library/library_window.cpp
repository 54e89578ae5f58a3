#include "app/library/library_window.h"

#include <imgui.h>

#include <string>
#include <vector>

#include "app/core/app.h"
#include "app/core/labels.h"
#include "app/core/library/library_jobs.h"
#include "app/core/library/library_output_jobs.h"
#include "app/core/library/library_view.h"
#include "app/library/library_packs.h"
#include "app/ui/path_chooser.h"
#include "app/ui/widgets.h"
#include "core/helpers.h"
#include "output/file_names.h"

namespace qb::app {

namespace {

const LibraryEntry* entryById(const App& app, const std::string& id) {
    for (const LibraryEntry& entry : app.libraryEntries) {
        if (entry.article.id == id) return &entry;
    }
    return nullptr;
}

void drawToolbar(App& app, const std::vector<std::string>& ids, bool& clearClicked) {
    if (ImGui::Button("Refresh")) jobRefreshLibrary(app);
    ImGui::SameLine();
    ImGui::BeginDisabled(ids.empty());
    if (ImGui::Button("Open")) jobOpenEntry(app, ids.front());
    tooltip("Load the first selected article into the preview.");
    ImGui::SameLine();
    if (ImGui::Button("Re-export...")) {
        if (const LibraryEntry* entry = entryById(app, ids.front())) {
            const std::string id = entry->article.id;
            const OutputFormat format = entry->lastFormat;
            const std::string name = output::expandFilenameTemplate(entry->article, format, app.settings.filename);
            askExportPath(app, name, format,
                          [&app, id, format](const std::string& path) { jobReexport(app, id, format, path); });
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Send")) jobSendEntries(app, ids);
    tooltip("Send the selected articles to the current device.");
    ImGui::SameLine();
    if (ImGui::Button("Delete")) {
        jobDeleteLibraryEntries(app, ids);
        app.librarySelection.clear();
    }
    ImGui::SameLine();
    if (ImGui::Button("Bundle selected into one EPUB")) ImGui::OpenPopup("Bundle");
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(app.libraryEntries.empty() && app.libraryPacks.empty());
    if (ImGui::Button("Clear all")) clearClicked = true;
    ImGui::EndDisabled();
}

void drawBundlePopup(App& app, const std::vector<std::string>& ids) {
    static std::string bundleTitle = "Reading bundle";
    if (!ImGui::BeginPopupModal("Bundle", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text("Bundle %d articles into one EPUB.", static_cast<int>(ids.size()));
    inputText("Title", &bundleTitle, 0);
    if (ImGui::Button("Save...") && !trim(bundleTitle).empty()) {
        const std::string name = output::sanitizeFilename(bundleTitle, app.settings.filename) + ".epub";
        askExportPath(app, name, OutputFormat::epub, [&app, ids, title = bundleTitle](const std::string& path) {
            jobBundle(app, ids, title, path);
        });
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void drawClearPopup(App& app) {
    if (!ImGui::BeginPopupModal("Clear library?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted("Delete every saved article, every pack and their images?");
    if (ImGui::Button("Delete all")) {
        jobClearLibrary(app);
        app.librarySelection.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void drawRow(App& app, const LibraryEntry& entry) {
    const std::string& id = entry.article.id;
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::PushID(id.c_str());
    const char* title = entry.article.title.empty() ? "(untitled)" : entry.article.title.c_str();
    if (ImGui::Selectable(title, app.librarySelection.count(id) > 0,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick)) {
        clickLibraryRow(app, id, ImGui::GetIO().KeyCtrl);
        if (ImGui::IsMouseDoubleClicked(0)) jobOpenEntry(app, id);
    }
    ImGui::PopID();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(entry.article.siteName.c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(outputFormatLabel(entry.lastFormat).c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(sendsText(entry).c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(entry.updatedAt.c_str());
}

void drawTable(App& app) {
    const ImGuiTableFlags flags =
        ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable("lib", 5, flags, ImVec2(0, 0), 0)) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Title", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Site", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableSetupColumn("Format", ImGuiTableColumnFlags_WidthFixed, 70);
    ImGui::TableSetupColumn("Sends", ImGuiTableColumnFlags_WidthFixed, 60);
    ImGui::TableSetupColumn("Updated", ImGuiTableColumnFlags_WidthFixed, 160);
    ImGui::TableHeadersRow();
    // Only the rows in view are drawn.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(app.libraryEntries.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            drawRow(app, app.libraryEntries[static_cast<std::size_t>(i)]);
        }
    }
    ImGui::EndTable();
}

}  // namespace

void drawLibraryWindow(App& app) {
    if (!app.libraryOpen) return;
    if (!app.libraryLoaded && !app.isJobRunning(JobKind::Library)) {
        app.libraryLoaded = true;
        jobRefreshLibrary(app);
    }
    ImGui::SetNextWindowSize(ImVec2(760, 480), ImGuiCond_FirstUseEver);
    if (!ImGui::Begin("Library", &app.libraryOpen, 0)) {
        ImGui::End();
        return;
    }
    const std::vector<std::string> ids = selectedLibraryIds(app);
    static bool clearClicked = false;
    drawToolbar(app, ids, clearClicked);
    if (clearClicked) {
        clearClicked = false;
        ImGui::OpenPopup("Clear library?");
    }
    drawBundlePopup(app, ids);
    drawClearPopup(app);
    drawJobRows(app, JobKind::Library);
    if (!app.libraryStatus.empty()) dimText(app.libraryStatus.c_str());
    drawLibraryPacks(app);
    if (app.libraryEntries.empty()) dimText("The library is empty. Every export and send saves the article here.");
    drawTable(app);
    ImGui::End();
}

}  // namespace qb::app
