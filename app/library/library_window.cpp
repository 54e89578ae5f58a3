#include "app/library/library_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/core/app.h"
#include "app/core/labels.h"
#include "app/core/library/library_jobs.h"
#include "app/core/library/library_output_jobs.h"
#include "app/core/library/library_view.h"
#include "app/library/library_packs.h"
#include "app/ui/path_chooser.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"
#include "app/ui/window_scale.h"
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
    sameLineIfFits(buttonWidth("Open"));
    ImGui::BeginDisabled(ids.empty());
    if (ImGui::Button("Open")) jobOpenEntry(app, ids.front());
    tooltip("Load the first selected article into the preview.");
    sameLineIfFits(buttonWidth("Re-export..."));
    if (ImGui::Button("Re-export...")) {
        if (const LibraryEntry* entry = entryById(app, ids.front())) {
            const std::string id = entry->article.id;
            const OutputFormat format = entry->lastFormat;
            const std::string name = output::expandFilenameTemplate(entry->article, format, app.settings.filename);
            askExportPath(app, name, format,
                          [&app, id, format](const std::string& path) { jobReexport(app, id, format, path); });
        }
    }
    sameLineIfFits(buttonWidth("Send"));
    if (ImGui::Button("Send")) jobSendEntries(app, ids);
    tooltip("Send the selected articles to the current device.");
    sameLineIfFits(buttonWidth("Delete"));
    if (ImGui::Button("Delete")) {
        jobDeleteLibraryEntries(app, ids);
        app.librarySelection.clear();
    }
    sameLineIfFits(buttonWidth("Bundle selected into one EPUB"));
    if (ImGui::Button("Bundle selected into one EPUB")) ImGui::OpenPopup("Bundle");
    ImGui::EndDisabled();
    sameLineIfFits(buttonWidth("Clear all"));
    ImGui::BeginDisabled(app.libraryEntries.empty() && app.libraryPacks.empty());
    if (ImGui::Button("Clear all")) clearClicked = true;
    ImGui::EndDisabled();
}

void drawBundlePopup(App& app, const std::vector<std::string>& ids) {
    static std::string bundleTitle = "Reading bundle";
    if (!ImGui::BeginPopupModal("Bundle", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const std::string question = "Bundle " + countOf(static_cast<std::int64_t>(ids.size()), "article", "articles") +
                                 " into one EPUB.";
    ImGui::TextUnformatted(question.c_str());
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
    // Titles and sites are shortened to their columns and shown whole on hover.
    const std::string title = entry.article.title.empty() ? std::string("(untitled)") : entry.article.title;
    const std::string shownTitle = shortenMiddle(title, ImGui::GetContentRegionAvail().x);
    if (textSelectable(id, shownTitle, app.librarySelection.count(id) > 0,
                       ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick)) {
        clickLibraryRow(app, id, ImGui::GetIO().KeyCtrl);
        if (ImGui::IsMouseDoubleClicked(0)) jobOpenEntry(app, id);
    }
    if (shownTitle != title) tooltip(title.c_str());
    ImGui::PopID();
    ImGui::TableNextColumn();
    ellipsizeMiddle(entry.article.siteName, ImGui::GetContentRegionAvail().x, ImGui::GetStyle().Colors[ImGuiCol_Text]);
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(outputFormatLabel(entry.lastFormat).c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(sendsText(entry).c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(entry.updatedAt.c_str());
}

// The table down to the status line.
void drawTable(App& app, float statusHeight) {
    const ImGuiTableFlags flags =
        ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable("lib", 5, flags, ImVec2(0, -statusHeight), 0)) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    // Fixed columns sized to their texts at the interface's scale; the time stamps stay whole.
    const float font = ImGui::GetFontSize();
    ImGui::TableSetupColumn("Title", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Site", ImGuiTableColumnFlags_WidthFixed, 7.5f * font);
    ImGui::TableSetupColumn("Format", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("Markdown").x);
    ImGui::TableSetupColumn("Sends", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("000/000").x);
    ImGui::TableSetupColumn("Updated", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("0000-00-00T00:00:00Z").x);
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

// The font size the table's columns were last laid out at (kept with the table and in
// imgui.ini); 0 when not known.
float tableReferenceFont(ImGuiID table) {
    if (const ImGuiTable* t = ImGui::TableFindByID(table)) return t->RefScale;
    if (const ImGuiTableSettings* settings = ImGui::TableSettingsFindByID(table)) return settings->RefScale;
    return 0;
}

// At another font size ImGui lays the table's fixed columns out again, grown or shrunk with the
// interface scale (changed since it was last drawn, in this run or the last): the window
// follows from the next frame on, so that the title's column keeps its share.
void followScale(ImGuiID table) {
    const float reference = tableReferenceFont(table);
    const float font = ImGui::GetFontSize();
    if (reference <= 0 || reference == font) return;
    static std::pair<float, float> followed;  // once for each change, should the table not be laid out
    if (followed == std::pair(reference, font)) return;
    followed = {reference, font};
    rescaleCurrentWindow(font / reference);
}

}  // namespace

void drawLibraryWindow(App& app) {
    followLibraryOpen(app);
    if (!app.libraryOpen) return;
    // At first as wide as the toolbar in one row (760 at least) and as tall as 30 lines.
    const float toolbar = buttonRowWidth({"Refresh", "Open", "Re-export...", "Send", "Delete",
                                          "Bundle selected into one EPUB", "Clear all"});
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::SetNextWindowSize(ImVec2(std::max(760.0f, toolbar + 2 * style.WindowPadding.x + style.ScrollbarSize),
                                    30 * ImGui::GetFontSize()),
                             ImGuiCond_FirstUseEver);
    if (!ImGui::Begin("Library", &app.libraryOpen, 0)) {
        ImGui::End();
        return;
    }
    followScale(ImGui::GetID("lib"));
    const std::vector<std::string> ids = selectedLibraryIds(app);
    static bool clearClicked = false;
    drawToolbar(app, ids, clearClicked);
    if (clearClicked) {
        clearClicked = false;
        ImGui::OpenPopup("Clear library?");
    }
    drawBundlePopup(app, ids);
    drawClearPopup(app);
    drawLibraryPacks(app);
    if (app.libraryEntries.empty()) dimText("The library is empty. Every export and send saves the article here.");
    // Running jobs and the last status take one line of their own below the table, always
    // there: the rows stay where the pointer aims while they come and go.
    const float statusHeight = ImGui::GetFrameHeightWithSpacing();
    drawTable(app, statusHeight);
    ImGui::BeginChild("##libstatus", ImVec2(0, ImGui::GetFrameHeight()), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    if (!drawJobRows(app, JobKind::Library) && !app.libraryStatus.empty())
        ellipsizeMiddle(app.libraryStatus, ImGui::GetContentRegionAvail().x, palette.dim);
    ImGui::EndChild();
    ImGui::End();
}

}  // namespace qb::app
