/*
 * Draws the pack wizard as a step bar above the panel of the current step. The steps share
 * app.packWizard: the root step sets the root, the scan step edits the limits and starts the scan,
 * and the build and done steps show the pack and its file. Which steps can be opened follows from
 * what that state already holds, not from the steps visited. A panel moves the wizard on by
 * writing its step field, which takes effect when the next frame picks a panel. Scanning and
 * building run as jobs of one kind, so either of them disables the controls of both.
 */
#include <imgui.h>

#include <string>
#include <vector>

#include "app/article/details_panel.h"
#include "app/core/app.h"
#include "app/core/labels.h"
#include "app/core/pack/pack_build_job.h"
#include "app/core/pack/pack_edits.h"
#include "app/core/pack/pack_output_jobs.h"
#include "app/core/pack/pack_scan_job.h"
#include "app/pack/pack_panels.h"
#include "app/ui/fitted_labels.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"
#include "extract/fetch/url_normalize.h"

namespace qb::app {

namespace {

// Indexed by the wizard's step, which counts from 0, while the labels on screen count from 1: step
// 2 shows as "3 select".
constexpr const char* kStepNames[] = {"root", "scan", "select", "build", "done"};

// Built once on first use. The values are the link depths stored in the limits, and the combo box
// matches on them rather than on list position.
const std::vector<OptionItem>& depthOptions() {
    static const std::vector<OptionItem> options = {
        {0, "0 - root only"}, {1, "1 - root + its links"}, {2, "2 - links of links"}};
    return options;
}

// Tells whether the data a step works on exists: the scan needs a root, selecting and building
// need a scanned pack, and the last step needs a built file.
bool stepReachable(const PackWizard& w, int step) {
    switch (step) {
        case 0: return true;
        case 1: return w.hasRoot;
        case 2:
        case 3: return w.pack.has_value();
        default: return w.file.has_value();
    }
}

void drawStepBar(App& app) {
    PackWizard& w = app.packWizard;
    ImGui::TextDisabled("pack step %d: %s", w.step + 1, kStepNames[w.step]);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Adds up the width of all five full labels first, because the choice between full and compact
    // has to be the same for the whole bar. Too wide, "1 root" becomes just "1" and the gaps are
    // halved.
    float full = 0;
    for (int i = 0; i < 5; ++i) {
        const std::string label = "[ " + std::to_string(i + 1) + " " + kStepNames[i] + " ]";
        full += ImGui::CalcTextSize(label.c_str()).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
    }
    const bool compact = full > ImGui::GetContentRegionAvail().x;
    for (int i = 0; i < 5; ++i) {
        if (i > 0) ImGui::SameLine(0, compact ? style.ItemSpacing.x / 2 : style.ItemSpacing.x);
        const std::string label = compact ? std::to_string(i + 1) : std::to_string(i + 1) + " " + kStepNames[i];
        const bool reachable = stepReachable(w, i);
        ImGui::PushID(i);
        // The current step stays enabled even when its data has gone, so it does not look greyed
        // out. The click below still changes the step only if it is reachable.
        ImGui::BeginDisabled(!reachable && w.step != i);
        if (bracketButton(label.c_str(), w.step == i, compact) && reachable) w.step = i;
        ImGui::EndDisabled();
        ImGui::PopID();
        // Disabled buttons do not count as hovered by default. The flag lets the name show for
        // steps that are not reachable yet, which matters most when only numbers are drawn.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && tooltipDue(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", kStepNames[i]);
    }
    ImGui::Separator();
}

void drawRootStep(App& app) {
    PackWizard& w = app.packWizard;
    // The choices scroll above "next", which stays in view at the bottom.
    const float nextHeight = 1.3f * ImGui::GetFrameHeight();
    ImGui::BeginChild("##rootchoices", ImVec2(0, -(nextHeight + ImGui::GetStyle().ItemSpacing.y)), false);
    dimText("A pack is one EPUB with a root article and the articles it links to. Links between them work on the "
            "reader.");
    // Checked on every frame, so an empty field takes the loaded article's address whenever that
    // is a Wikipedia article. Text already typed is left alone.
    if (w.wikiInput.empty() && app.article && extract::isWikipediaArticleUrl(app.article->sourceUrl))
        w.wikiInput = app.article->sourceUrl;
    if (radioWrappedLabel("wikipedia article", !w.fromCurrentArticle)) w.fromCurrentArticle = false;
    ImGui::BeginDisabled(w.fromCurrentArticle);
    ImGui::SetNextItemWidth(-1);
    const bool enter = inputTextWithHint("##packwiki", "https://en.wikipedia.org/wiki/Steam_engine or Steam engine",
                                         &w.wikiInput, ImGuiInputTextFlags_EnterReturnsTrue);
    inputText(fitLabel("language##pack", 4 * ImGui::GetFontSize()).c_str(), &w.wikiLanguage);
    tooltip("Used when you type a title. A URL sets its own language.");
    ImGui::EndDisabled();
    ImGui::BeginDisabled(!app.article);
    if (radioWrappedLabel("current article + its links", w.fromCurrentArticle)) w.fromCurrentArticle = true;
    ImGui::EndDisabled();
    ImGui::Indent(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x);
    dimText(app.article ? app.article->title.c_str() : "load an article first");
    ImGui::Unindent(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x);
    // The choice cannot outlive its article: if the article is gone, the wizard falls back to the
    // Wikipedia field before "next" is handled.
    if (w.fromCurrentArticle && !app.article) w.fromCurrentArticle = false;
    ImGui::EndChild();
    // Enter in the text field works like "next", but only while that field is the chosen source.
    // setPackRoot returns an error text, and an empty one means the root was set and the wizard
    // may move on.
    if (wideButton("next", nextHeight) || (enter && !w.fromCurrentArticle)) {
        const std::string error = setPackRoot(app);
        if (!error.empty())
            app.toast(1, error);
        else
            w.step = 1;
    }
}

// Zero for both step sizes leaves out ImGui's plus and minus buttons. Returns true on a frame in
// which the value was edited.
bool intBox(const char* label, std::int32_t* value) {
    return ImGui::InputInt(fitLabel(label, 6 * ImGui::GetFontSize()).c_str(), value, 0, 0);
}

void drawScanStep(App& app, bool running) {
    PackWizard& w = app.packWizard;
    if (!w.hasRoot) {
        dimText("Choose a root first.");
        return;
    }
    ellipsizeMiddle(w.rootTitle, ImGui::GetContentRegionAvail().x, palette.amber);
    ellipsizeMiddle(w.rootUrl, ImGui::GetContentRegionAvail().x, palette.dim);
    ImGui::BeginDisabled(running);
    // Stays empty if the stored depth matches none of the options, so the closed combo box then
    // shows no text.
    const char* preview = "";
    for (const OptionItem& item : depthOptions())
        if (item.value == w.limits.depth) preview = item.label.c_str();
    const float depthWidth = comboWidth(depthOptions(), 12 * ImGui::GetFontSize());
    if (ImGui::BeginCombo(fitLabel("depth", depthWidth, comboWidth(depthOptions(), 0)).c_str(), preview)) {
        for (const OptionItem& item : depthOptions()) {
            const bool selected = item.value == w.limits.depth;
            if (ImGui::Selectable(item.label.c_str(), selected)) w.limits.depth = item.value;
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    if (w.limits.depth == 2) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette.amber);
        ImGui::TextWrapped("%s", "Depth 2 reads many pages and can take minutes. Keep \"max articles\" small.");
        ImGui::PopStyleColor();
    }
    // Opens the section the first time only. After that it stays as the user leaves it.
    ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    if (ImGui::TreeNode("limits")) {
        bool changed = intBox("max articles", &w.limits.maxArticles);
        // The |= form always calls intBox. With a short-circuiting || the boxes after an edited
        // one would not be drawn on that frame.
        changed |= intBox("max images per article", &w.limits.maxImagesPerArticle);
        changed |= intBox("max epub size (mb)", &w.limits.maxTotalEpubSizeMB);
        changed |= intBox("delay between requests (ms)", &w.limits.requestDelayMs);
        // All the limits are clamped together as soon as one box reports an edit, before a scan
        // can be started with them further down.
        if (changed) clampPackLimits(w.limits);
        ImGui::Checkbox("include references", &w.limits.includeReferences);
        ImGui::Checkbox("include infobox", &w.limits.includeInfobox);
        // Offered for web roots only. For other kinds the stored value is left unchanged.
        if (w.rootKind == PackKind::web) ImGui::Checkbox("same site only", &w.limits.sameDomainOnly);
        ImGui::TreePop();
    }
    smallGap();
    if (ImGui::Button("scan")) jobPackScan(app);
    tooltip("read the root page and collect its links");
    ImGui::EndDisabled();
    drawJobRows(app, JobKind::Pack);
    if (!w.scanStatus.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, w.scanFailed ? palette.error : palette.dim);
        ImGui::TextWrapped("%s", w.scanStatus.c_str());
        ImGui::PopStyleColor();
    }
}

void drawBuildStep(App& app, bool running) {
    PackWizard& w = app.packWizard;
    if (!w.pack) {
        dimText("Scan first.");
        return;
    }
    dimText("The app fetches each page from Wikipedia (or the site), one at a time, then the images, then makes one "
            "EPUB.");
    ImGui::BeginDisabled(running);
    if (wideButton("build pack", 1.3f * ImGui::GetFrameHeight())) jobPackBuild(app);
    ImGui::EndDisabled();
    drawJobRows(app, JobKind::Pack);
    if (!w.buildStatus.empty()) ImGui::TextWrapped("%s", w.buildStatus.c_str());
    // The empty text replaces the percentage ImGui would otherwise write on the bar.
    if (running) ImGui::ProgressBar(w.buildFraction, ImVec2(-1, 0.4f * ImGui::GetFontSize()), "");
    ImGui::PushStyleColor(ImGuiCol_Text, palette.error);
    for (const PageIssue& issue : w.issues) ImGui::TextWrapped("%s: %s", issue.title.c_str(), issue.reason.c_str());
    ImGui::PopStyleColor();
    ImGui::Separator();
    for (const PackPage& page : w.pack->pages) {
        // The list holds only the pages that isPageIncluded accepts, so it can be shorter than the
        // candidate list of step 3.
        if (!isPageIncluded(page)) continue;
        pushKeyId(page.candidate.key);
        drawPageStateTag(page.state);
        ImGui::SameLine();
        ellipsizeMiddle(page.candidate.title, ImGui::GetContentRegionAvail().x, ImGui::GetStyle().Colors[ImGuiCol_Text]);
        if (!page.error.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, palette.error);
            ImGui::TextWrapped("- %s", page.error.c_str());
            ImGui::PopStyleColor();
        }
        ImGui::PopID();
    }
}

void drawDoneStep(App& app) {
    PackWizard& w = app.packWizard;
    // Both are dereferenced below, so this check has to come first.
    if (!w.pack || !w.file) {
        dimText("Build the pack first (step 4).");
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, palette.live);
    ImGui::TextWrapped("pack ready: %s (%s)", packFileName(app).c_str(), formatBytes(w.file->data.size()).c_str());
    ImGui::PopStyleColor();
    const PackTotals& t = wizardTotals(app);
    // The file's own page count is preferred, and the wizard's total stands in when that is 0:
    // with 0 in the file and 120 in the totals, the line says "~120 pages".
    const std::string counts = countOf(t.articles, "article", "articles") + " - " + countOf(t.words, "word", "words") +
                               " - ~" + countOf(w.file->pages != 0 ? w.file->pages : t.pages, "page", "pages") +
                               " on X4 Pro - " +
                               countOf(w.file->imageCount, "image", "images");
    ImGui::TextWrapped("%s", counts.c_str());
    if (t.failed != 0) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette.error);
        const std::string failed =
            countOf(t.failed, "page", "pages") + " failed. The EPUB lists them under \"Missing linked articles\".";
        ImGui::TextWrapped("%s", failed.c_str());
        ImGui::PopStyleColor();
    }
    dimText("The pack is now the output. Edit the title, author and filename in the metadata column. Use send in "
            "the top bar or export below.");
    smallGap();
    // Also hides the status line below while an export runs, so the result of an earlier export
    // does not stand beside the running job.
    const bool exporting = app.isJobRunning(JobKind::Export);
    ImGui::BeginDisabled(exporting);
    if (ImGui::Button("export epub...")) exportClicked(app);
    ImGui::EndDisabled();
    sameLineIfFits(buttonWidth("change pages"));
    // Goes back to the candidate list, step 3 on screen. The pack it needs is known to exist here.
    if (ImGui::Button("change pages")) w.step = 2;
    sameLineIfFits(buttonWidth("new pack"));
    if (ImGui::Button("new pack")) resetPackWizard(app);
    drawJobRows(app, JobKind::Export);
    if (!app.exportStatus.empty() && !exporting)
        ellipsizeMiddle(app.exportStatus, ImGui::GetContentRegionAvail().x, palette.dim);
}

}  // namespace

void drawPackTab(App& app) {
    // Kept between frames and handed to syncPackLimits by reference. The sync comes before any
    // panel is drawn, so the panels work with limits that are already in step.
    static PackLimits seenLimits;
    static bool seenLimitsSet = false;
    syncPackLimits(app, seenLimits, seenLimitsSet);
    drawStepBar(app);
    ImGui::BeginChild("##packstep", ImVec2(0, 0), false);
    const bool running = app.isJobRunning(JobKind::Pack);
    // Read after the step bar, so a click there switches the panel in the same frame.
    switch (app.packWizard.step) {
        case 0: drawRootStep(app); break;
        case 1: drawScanStep(app, running); break;
        case 2: drawPackCandidates(app); break;
        case 3: drawBuildStep(app, running); break;
        default: drawDoneStep(app); break;
    }
    ImGui::EndChild();
}

}  // namespace qb::app
