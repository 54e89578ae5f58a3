#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/app.h"
#include "app/core/pack/pack_edits.h"
#include "app/pack/pack_panels.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"

namespace qb::app {

namespace {

struct Tag {
    std::string text;
    const ImVec4* colour;
    const char* tip;
};

// The tags after a candidate's title: depth, kind and the count of pages that link to it.
std::vector<Tag> tagsOf(const PackCandidate& c) {
    std::vector<Tag> tags = {{"[d" + std::to_string(c.depth) + "]", &palette.dim, "depth"}};
    if (c.disambiguation) tags.push_back({"[disambig]", &palette.amber, "a disambiguation page"});
    if (c.redirect) tags.push_back({"[redirect]", &palette.dim, "the link uses a redirect"});
    if (c.manual) tags.push_back({"[added]", &palette.live, "added by hand"});
    if (c.linkCount != 0)
        tags.push_back({std::to_string(c.linkCount) + (c.linkCount == 1 ? " link" : " links"),
                        &ImGui::GetStyle().Colors[ImGuiCol_TextDisabled],
                        "pages that link here"});
    return tags;
}

// One candidate row: its title, shortened in the middle to leave room for its tags and, at the
// row's right end, its "x" (or "[root]"). The key of a page whose "x" was pressed goes to removeKey.
void drawRow(App& app, const Pack& pack, const PackPage& page, std::string& removeKey) {
    const PackCandidate& c = page.candidate;
    const ImGuiStyle& style = ImGui::GetStyle();
    pushKeyId(c.key);
    bool selected = c.selected;
    if (ImGui::Checkbox("##sel", &selected)) setCandidateSelected(app, c.key, selected);
    ImGui::SameLine();
    const bool root = c.key == pack.rootKey;
    const float end = root ? ImGui::CalcTextSize("[root]").x : buttonWidth("x");
    const std::vector<Tag> tags = tagsOf(c);
    float after = end + style.ItemSpacing.x;
    for (const Tag& tag : tags) after += ImGui::CalcTextSize(tag.text.c_str()).x + style.ItemSpacing.x;
    // Where the title and its tags do not fit together, the tags go below rather than the title shrinking.
    float room = ImGui::GetContentRegionAvail().x - after;
    if (ImGui::CalcTextSize(c.title.c_str()).x > room)
        room = std::max(room, ImGui::GetContentRegionAvail().x - end - style.ItemSpacing.x);
    ImGui::AlignTextToFramePadding();
    ellipsizeMiddle(c.title, room, c.selected ? palette.fg : palette.dim);
    tooltip(c.url.c_str());
    for (const Tag& tag : tags) {
        sameLineIfFits(ImGui::CalcTextSize(tag.text.c_str()).x);
        ImGui::TextColored(*tag.colour, "%s", tag.text.c_str());
        tooltip(tag.tip);
    }
    // At the row's right end, on the next line when the row is full.
    sameLineIfFits(end);
    alignRight(end, false);
    if (root) {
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
    ImGui::PushStyleColor(ImGuiCol_Text, selectedCount >= maxArticles ? palette.amber : palette.dim);
    ImGui::TextWrapped("%d selected / max %d - %d found", selectedCount, maxArticles, static_cast<int>(pack.pages.size()));
    ImGui::PopStyleColor();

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
