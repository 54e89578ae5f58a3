/*
 * Edits the metadata of the current article or pack and starts its export. Each frame the widgets
 * write straight into the App, and the change flags they return decide which core functions run.
 * drawDetailsPanel, drawOutput and exportClicked each ask packMode which of the two is meant, so a
 * new kind of output has to be handled in all three. An export is captured before the path is
 * asked for, and the callback that receives the path starts the job with that capture.
 */
#include "app/article/details_panel.h"

#include <imgui.h>

#include <algorithm>
#include <initializer_list>

#include "app/core/app.h"
#include "app/core/article/details_edit.h"
#include "app/core/article/export_job.h"
#include "app/core/pack/pack_output_jobs.h"
#include "app/ui/fitted_labels.h"
#include "app/ui/path_chooser.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"

namespace qb::app {

namespace {

// The width of text boxes that leaves room for the widest of their labels beside them.
float widthBesideLabels(std::initializer_list<const char*> labels) {
    float widest = 0;
    for (const char* label : labels) widest = std::max(widest, ImGui::CalcTextSize(label, nullptr, true).x);
    // ImGui reads a negative item width as the space to leave free at the right edge. A widest
    // label of 40 pixels and an inner spacing of 4 give -44, so each box ends 44 pixels before the
    // edge.
    return -(widest + ImGui::GetStyle().ItemInnerSpacing.x);
}

void drawArticleMetadata(App& app) {
    // Dereferenced with no test, so the caller must have checked app.article, as drawDetailsPanel
    // does.
    Article& a = *app.article;
    const float width = widthBesideLabels({"title", "author", "date", "source", "tags"});
    bool changed = false;
    ImGui::SetNextItemWidth(width);
    // The |= evaluates its right side each time. A short-circuiting || would leave out the later
    // boxes in a frame where an earlier one changed.
    changed |= inputText("title", &a.title);
    ImGui::SetNextItemWidth(width);
    changed |= inputTextWithHint("author", "Unknown", &a.author);
    ImGui::SetNextItemWidth(width);
    // The date and the tags are edited as text held in the App, not in the article, so each has
    // its own flag for applyMetadataEdits.
    const bool dateChanged = inputTextWithHint("date", "YYYY-MM-DD", &app.dateText);
    // IsItemActive asks about the last item, which must still be the date box here. The note waits
    // until the user has left the box, as a half-typed date is refused too.
    if (dateBoxRefused(app) && !ImGui::IsItemActive()) dimText("Not a date: the book gets none. Type it as YYYY-MM-DD.");
    ImGui::SetNextItemWidth(width);
    changed |= inputTextWithHint("source", "https://... (optional)", &a.sourceUrl);
    ImGui::SetNextItemWidth(width);
    const bool tagsChanged = inputTextWithHint("tags", "tag one, tag two", &app.tagsText);
    applyMetadataEdits(app, tagsChanged, changed, dateChanged);
    ImGui::TextDisabled("file:");
    ImGui::SameLine();
    ellipsizeMiddle(outputFileName(app), ImGui::GetContentRegionAvail().x, palette.dim);
}

void drawPackMetadata(App& app) {
    PackWizard& w = app.packWizard;
    // Dereferenced with no test: call this only while the wizard holds a pack.
    Pack& pack = *w.pack;
    const float width = widthBesideLabels({"title", "author", "filename"});
    bool changed = false;
    ImGui::SetNextItemWidth(width);
    // ImGui hides what follows ## but counts it in the id, so these boxes keep ids apart from the
    // article's, and the plain labels measured above still give the right width.
    changed |= inputText("title##pack", &pack.title);
    ImGui::SetNextItemWidth(width);
    changed |= inputTextWithHint("author##pack",
                                 pack.kind == PackKind::web ? "Various" : "Wikipedia contributors", &pack.author);
    ImGui::SetNextItemWidth(width);
    // The result is not added to changed: a new file name does not raise the revision, as a new
    // title or author does.
    inputTextWithHint("filename##pack", w.file ? w.file->fileName.c_str() : "built name", &w.fileName);
    tooltip("the name of the epub on the device. empty = the built name");
    if (changed) ++w.revision;
    ImGui::TextDisabled("file:");
    ImGui::SameLine();
    ellipsizeMiddle(w.file ? packFileName(app) : std::string("(build the pack first)"),
                    ImGui::GetContentRegionAvail().x, palette.dim);
    if (w.file && (pack.title != w.builtTitle || pack.author != w.builtAuthor))
        dimText("The title or the author changed. Send and export build the EPUB again.");
}

// The format list, wide enough for its longest label; the export button beside it while the row
// holds both, else right-aligned on the next row.
void drawFormatCombo(App& app, float exportWidth) {
    const BoxButtonRow row = boxButtonRow(ImGui::GetContentRegionAvail().x, detailsLeastWidth(), exportWidth,
                                          ImGui::GetStyle().ItemSpacing.x);
    ImGui::SetNextItemWidth(row.box);
    const char* preview = "";
    for (const OptionItem& item : outputFormatOptions())
        if (item.value == app.exportFormat) preview = item.label.c_str();
    // EndCombo may only follow a BeginCombo that returned true, so it stays inside this block.
    if (ImGui::BeginCombo("##format", preview)) {
        for (const OptionItem& item : outputFormatOptions()) {
            const bool selected = item.value == app.exportFormat;
            if (ImGui::Selectable(item.label.c_str(), selected)) app.exportFormat = item.value;
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    tooltip("file format");
    // Leaves the cursor where drawOutput places the export button, so nothing may be drawn between
    // this and that button.
    if (row.buttonBeside)
        ImGui::SameLine();
    else
        alignRight(exportWidth, false);
}

void drawOutput(App& app) {
    smallGap();
    sectionHeading("output");
    const float exportWidth = buttonWidth("export...");
    const bool exporting = app.isJobRunning(JobKind::Export);
    if (packMode(app)) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextDisabled("epub (pack)");
        sameLineIfFits(exportWidth);
        alignRight(exportWidth, false);
        // Each branch opens one BeginDisabled with its own condition, and the single EndDisabled
        // after the button closes whichever was opened.
        ImGui::BeginDisabled(!app.packWizard.file || exporting);
    } else {
        drawFormatCombo(app, exportWidth);
        ImGui::BeginDisabled(!app.article || exporting);
    }
    if (ImGui::Button("export...")) exportClicked(app);
    ImGui::EndDisabled();
    tooltip("Build the file and save it. The article also goes into the library.");

    bool changed = checkboxWrapped("cover", &app.settings.includeCover, true, "include a cover page");
    changed |= checkboxWrapped("note", &app.settings.includeSourceNote, false, "include the source note (url and date)");
    changed |= checkboxWrapped("images", &app.settings.includeImages, false, "include the images");
    if (changed) buildFlagsChanged(app);

    drawJobRowsInView(app, JobKind::Export);
    // The outcome of the last export stays hidden while a new one runs.
    if (!app.exportStatus.empty() && !exporting)
        ellipsizeMiddle(app.exportStatus, ImGui::GetContentRegionAvail().x, palette.dim);
}

}  // namespace

void exportClicked(App& app) {
    // What is current now is what the answer writes: the window goes on while the user chooses.
    if (packMode(app)) {
        // The button is disabled without a built file, but the menu and the shortcut reach this
        // point too.
        if (!app.packWizard.file) {
            app.toast(1, "Build the pack first (pack tab, step 4).");
            return;
        }
        askExportPath(app, packFileName(app), OutputFormat::epub,
                      [&app, out = packOutFromApp(app), options = app.buildOptions()](const std::string& path) {
                          jobPackExport(app, out, options, path);
                      });
        return;
    }
    const auto name = suggestedExportName(app);
    std::optional<ArticleExport> what = takeArticleExport(app);
    if (!name || !what) return;
    // Copied out first, because the next call moves the export into its callback.
    const OutputFormat format = what->format;
    askExportPath(app, *name, format,
                  [&app, what = std::move(*what)](const std::string& path) { jobExport(app, what, path); });
}

float detailsLeastWidth() { return comboWidth(outputFormatOptions(), 0); }

void drawDetailsPanel(App& app) {
    headingText("metadata");
    alignRight(ImGui::CalcTextSize("[ > ]").x + 2 * ImGui::GetStyle().FramePadding.x, true);
    closeColumnButton(app, false);
    ImGui::Separator();
    if (packMode(app)) {
        drawPackMetadata(app);
    } else if (app.article) {
        drawArticleMetadata(app);
    } else {
        dimText("Load an article to edit its title, author and tags.");
    }
    // Drawn with nothing loaded as well: the export button is then disabled, while the format and
    // the checkboxes can still be set.
    drawOutput(app);
}

}  // namespace qb::app
