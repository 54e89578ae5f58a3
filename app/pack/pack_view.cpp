/*
 * Draws the pack preview anew each frame: a header, the title with fetch counts, a list of
 * included pages, one page's text and a totals footer. The page to show is picked before the list
 * is drawn, so a click stored in viewPageKey shows its text from the next frame on. The wizard
 * keeps the converted text in viewBlocks, which is rebuilt or cleared only when the page or the
 * wizard's revision changes; viewRevision counts those changes. The wizard must hold a pack before
 * drawPackPreview runs.
 */
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/article/preview_column.h"
#include "app/core/app.h"
#include "app/core/labels.h"
#include "app/core/article/preview_blocks.h"
#include "app/frame/toasts.h"
#include "app/pack/pack_panels.h"
#include "app/ui/fitted_labels.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"

namespace qb::app {

namespace {

// Hands out a reference into the shared palette, not a copy; a state without a case of its own
// gets the dim colour.
const ImVec4& stateColour(PackPageState state) {
    switch (state) {
        case PackPageState::fetching: return palette.amber;
        case PackPageState::done: return palette.live;
        case PackPageState::failed: return palette.error;
        case PackPageState::skipped: return palette.muted;
        default: return palette.dim;
    }
}

// The page the text region shows: the chosen one with an article, else the first included
// page with one.
const PackPage* chosenPage(const PackWizard& w) {
    // This pass does not ask whether the page is included, so a clicked page stays in view after
    // it is excluded; only the fallback below checks that.
    for (const PackPage& p : w.pack->pages)
        if (p.candidate.key == w.viewPageKey && p.article) return &p;
    for (const PackPage& p : w.pack->pages)
        if (isPageIncluded(p) && p.article) return &p;
    return nullptr;
}

void drawHeader(App& app) {
    const ImGuiStyle& style = ImGui::GetStyle();
    headingText("preview");
    // Right alignment needs the full width before the first button is drawn, so these strings must
    // be kept in step with the button labels below.
    float width = ImGui::CalcTextSize("[ pack ]").x + 2 * style.FramePadding.x;
    if (app.article) width += ImGui::CalcTextSize("[ article ]").x + 2 * style.FramePadding.x + style.ItemSpacing.x;
    alignRight(width, true);
    bracketButton("pack", true, false);
    tooltip("the pack: one EPUB with many articles");
    if (app.article) {
        ImGui::SameLine();
        if (bracketButton("article", false, false)) app.packWizard.showPack = false;
        tooltip(("show the single article: " + app.article->title).c_str());
    }
    ImGui::Separator();
}

}  // namespace

// Pads each tag to the width of "[fetching]", so that titles line up whatever the state. The empty
// Dummy at the padded position becomes the last item, from which the caller's SameLine goes on.
void drawPageStateTag(PackPageState state) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::CalcTextSize("[fetching]").x;
    ImGui::TextColored(stateColour(state), "%s", ("[" + packPageStateName(state) + "]").c_str());
    ImGui::SameLine(0, 0);
    ImGui::SetCursorScreenPos(ImVec2(p.x + w, p.y));
    ImGui::Dummy(ImVec2(0, ImGui::GetTextLineHeight()));
}

void drawPackPreview(App& app) {
    // These outlive the frame: the first two say what viewBlocks was built from, the third which
    // viewRevision the text region last scrolled to the top for.
    static std::string lastKey;
    static std::int32_t lastRevision = -1;
    static std::int32_t lastScrollRevision = -1;
    PackWizard& w = app.packWizard;
    drawHeader(app);

    const PackTotals& totals = wizardTotals(app);
    char counts[96];
    if (totals.failed != 0)
        std::snprintf(counts, sizeof counts, "%d / %d fetched, %d failed", totals.articles, totals.included, totals.failed);
    else
        std::snprintf(counts, sizeof counts, "%d / %d fetched", totals.articles, totals.included);
    // The title takes what the counts leave of the line, at least a third of it; the counts go
    // below when they do not fit beside it.
    const float countsWidth = ImGui::CalcTextSize(counts).x;
    const float line = ImGui::GetContentRegionAvail().x;
    // With a line of 300, counts of 80 and spacing of 8 the title may take max(100, 212) = 212. On
    // a line of 120 it gets max(40, 32) = 40, and a title that fills this pushes the counts below.
    ellipsizeMiddle(w.pack->title, std::max(line / 3, line - countsWidth - ImGui::GetStyle().ItemSpacing.x), palette.amber);
    sameLineIfFits(countsWidth);
    ImGui::TextDisabled("%s", counts);

    const PackPage* chosen = chosenPage(w);
    if (chosen) {
        // The key alone would miss new text under the same page; the revision catches it, provided
        // that whoever changes the pack raises it.
        if (chosen->candidate.key != lastKey || w.revision != lastRevision) {
            lastKey = chosen->candidate.key;
            lastRevision = w.revision;
            w.viewBlocks = previewBlocks(*chosen->article);
            ++w.viewRevision;
        }
    } else if (!lastKey.empty() || lastRevision != w.revision) {
        // With the key emptied, this branch runs once per revision, and a page that comes back
        // counts as a change and is converted again.
        lastKey.clear();
        lastRevision = w.revision;
        w.viewBlocks.clear();
        ++w.viewRevision;
    }

    const int pages = w.file && w.file->pages != 0 ? w.file->pages : totals.pages;
    std::string totalsLine = countOf(totals.articles, "article", "articles") + " - " +
                             countOf(totals.words, "word", "words") + " - ~" + countOf(pages, "page", "pages") + " - " +
                             std::to_string(totals.images) + " img";
    if (totals.failed != 0) totalsLine += " - " + std::to_string(totals.failed) + " failed";
    // The totals wrap between their items onto as many lines as the column's width needs.
    const std::vector<std::string> totalsRows = fitItemRows(totalsLine, " - ", ImGui::GetContentRegionAvail().x);
    const float footer = static_cast<float>(totalsRows.size()) * ImGui::GetTextLineHeightWithSpacing() + 4;
    // The footer's height is set aside first: with 644 available and a footer of 44, the list gets
    // 0.35 * 600 = 210, but never less than three frame heights.
    const float listHeight =
        std::max(0.35f * (ImGui::GetContentRegionAvail().y - footer), 3 * ImGui::GetFrameHeight());
    ImGui::BeginChild("##packlist", ImVec2(0, listHeight), true);
    std::string clicked;
    for (const PackPage& page : w.pack->pages) {
        if (!isPageIncluded(page)) continue;
        // The rows share the label "##row", so the page key is what tells them apart. The skip
        // above comes before the push, which keeps it paired with PopID.
        pushKeyId(page.candidate.key);
        const ImVec2 at = ImGui::GetCursorPos();
        // Compared by address: chosen points into this same list, so pages must not be added or
        // removed between picking it and this loop.
        const bool isChosen = &page == chosen;
        // The title takes what the tag and the word count leave of the row; shortened, it is
        // shown whole in the row's tooltip.
        char words[32] = "";
        if (page.article) std::snprintf(words, sizeof words, "%d w", page.article->wordCount);
        const ImGuiStyle& style = ImGui::GetStyle();
        float room = ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize("[fetching]").x - style.ItemSpacing.x;
        if (words[0]) room -= ImGui::CalcTextSize(words).x + style.ItemSpacing.x;
        const std::string title = shortenMiddle(page.candidate.title, room);
        // A page without an article cannot be clicked, so a click never stores the key of a page
        // with no text. Its tooltip still shows, through the AllowWhenDisabled flags.
        ImGui::BeginDisabled(!page.article);
        if (ImGui::Selectable("##row", isChosen, ImGuiSelectableFlags_AllowItemOverlap)) clicked = page.candidate.key;
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && tooltipDue(ImGuiHoveredFlags_AllowWhenDisabled)) {
            const std::string& about = page.error.empty() ? page.candidate.url : page.error;
            if (title == page.candidate.title)
                ImGui::SetTooltip("%s", about.c_str());
            else
                ImGui::SetTooltip("%s\n%s", page.candidate.title.c_str(), about.c_str());
        }
        // Goes back to the row's start to draw the tag, title and word count over the selectable.
        ImGui::SetCursorPos(at);
        drawPageStateTag(page.state);
        ImGui::SameLine();
        const ImVec4& colour = isChosen ? palette.amber : page.article ? palette.fg : palette.dim;
        ImGui::TextColored(colour, "%s", title.c_str());
        if (words[0]) {
            ImGui::SameLine();
            ImGui::TextDisabled("%s", words);
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    if (!clicked.empty()) w.viewPageKey = clicked;

    ImGui::BeginChild("##packtext", ImVec2(0, ImGui::GetContentRegionAvail().y - footer), true);
    publishToastArea(app);
    // SetScrollY acts on the current window, so the reset has to wait until this child has begun.
    if (w.viewRevision != lastScrollRevision) {
        lastScrollRevision = w.viewRevision;
        ImGui::SetScrollY(0);
    }
    if (chosen) {
        drawPreviewTextColumn(*chosen->article, w.viewBlocks, w.viewRevision,
                              static_cast<float>(app.settings.style.fontSizePercent) * ImGui::GetFontSize() / 100);
    } else {
        dimText("No page is fetched yet. Build the pack in the pack tab (step 4). Then click a page to read its text.");
    }
    ImGui::EndChild();

    for (const std::string& row : totalsRows) ImGui::TextDisabled("%s", row.c_str());
}

}  // namespace qb::app
