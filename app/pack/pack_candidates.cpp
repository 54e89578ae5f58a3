#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/core/app.h"
#include "app/core/pack/pack_edits.h"
#include "app/pack/pack_panels.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"

namespace qb::app {

namespace {

void tag(const char* text, const ImVec4& colour, const char* tip) {
    ImGui::SameLine();
    ImGui::TextColored(colour, "[%s]", text);
    tooltip(tip);
}

// One candidate row; the key of a page whose "x" was pressed goes to removeKey.
void drawRow(App& app, const Pack& pack, const PackPage& page, std::string& removeKey) {
    const PackCandidate& c = page.candidate;
    pushKeyId(c.key);
    bool selected = c.selected;
    if (ImGui::Checkbox("##sel", &selected)) setCandidateSelected(app, c.key, selected);
    ImGui::SameLine();
    ImGui::TextColored(c.selected ? palette.fg : palette.dim, "%s", c.title.c_str());
    tooltip(c.url.c_str());
    tag(("d" + std::to_string(c.depth)).c_str(), palette.dim, "depth");
    if (c.disambiguation) tag("disambig", palette.amber, "a disambiguation page");
    if (c.redirect) tag("redirect", palette.dim, "the link uses a redirect");
    if (c.manual) tag("added", palette.live, "added by hand");
    if (c.linkCount != 0) {
        ImGui::SameLine();
        ImGui::TextDisabled("%d link%s", c.linkCount, c.linkCount == 1 ? "" : "s");
        tooltip("pages that link here");
    }
    ImGui::SameLine();
    if (c.key == pack.rootKey) {
        ImGui::TextColored(palette.amber, "[root]");
    } else if (ImGui::SmallButton("x")) {
        removeKey = c.key;
    }
    ImGui::PopID();
}

}  // namespace

void drawPackCandidates(App& app) {
    PackWizard& w = app.packWizard;
    if (!w.pack) {
        dimText("Scan first.");
        return;
    }
    // While a pack job runs its result replaces the pack: every edit waits for it.
    const bool locked = packEditsLocked(app);
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::SetNextItemWidth(-1);
    inputTextWithHint("##packfilter", "filter by title", &w.filter);
    ImGui::BeginDisabled(locked);
    if (ImGui::SmallButton("select all")) selectAllCandidates(app);
    ImGui::SameLine();
    if (ImGui::SmallButton("select none")) selectNoCandidates(app);
    ImGui::EndDisabled();

    const Pack& pack = *w.pack;
    const int selectedCount = static_cast<int>(
        std::count_if(pack.pages.begin(), pack.pages.end(), [](const PackPage& p) { return p.candidate.selected; }));
    const int maxArticles = pack.limits.maxArticles;
    ImGui::TextColored(selectedCount >= maxArticles ? palette.amber : palette.dim, "%d selected / max %d - %d found",
                       selectedCount, maxArticles, static_cast<int>(pack.pages.size()));

    const float height = ImGui::GetContentRegionAvail().y -
                         (2 * ImGui::GetFrameHeightWithSpacing() + 2 * style.ItemSpacing.y + 8);
    ImGui::BeginChild("##cands", ImVec2(0, height), true);
    ImGui::BeginDisabled(locked);
    std::string removeKey;
    bool drawn = false;
    for (const PackPage& page : pack.pages) {
        if (!candidateMatchesFilter(page, w.filter)) continue;
        drawRow(app, pack, page, removeKey);
        drawn = true;
    }
    ImGui::EndDisabled();
    if (!drawn) dimText("No page matches the filter.");
    ImGui::EndChild();
    if (!removeKey.empty()) removeCandidate(app, removeKey);

    ImGui::BeginDisabled(locked);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - (buttonWidth("add page") + style.ItemSpacing.x));
    const bool enter = inputTextWithHint("##packadd", "title or url of a page to add", &w.addPageInput,
                                         ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    if (ImGui::SmallButton("add page") || enter) addPackPageByHand(app);
    ImGui::EndDisabled();
    if (wideButton("next: build", 0)) w.step = 3;
}

}  // namespace qb::app
