#include <imgui.h>

#include "app/core/app.h"
#include "app/core/settings/settings_resets.h"
#include "app/settings/section_frame.h"
#include "app/settings/settings_sections.h"
#include "app/ui/widgets.h"

namespace qb::app {

namespace {

const std::vector<OptionItem>& depthOptions() {
    static const std::vector<OptionItem> options = {
        {0, "0 - root only"}, {1, "1 - root + its links"}, {2, "2 - links of links"}};
    return options;
}

}  // namespace

void drawPackDefaultsSettings(App& app) {
    if (!settingsSection("Spider packs (defaults)", "pack spider depth articles images size delay references infobox site"))
        return;
    bool changed = false;
    if (sectionResetButton("packs")) {
        resetPackDefaults(app.settings);
        changed = true;
    }
    PackLimits& limits = app.settings.packLimits;
    ImGui::PushItemWidth(12 * ImGui::GetFontSize());
    changed |= optionCombo("depth##packs", depthOptions(), limits.depth);
    changed |= ImGui::SliderInt("max articles", &limits.maxArticles, 1, 500, "%d");
    changed |= ImGui::SliderInt("max images per article", &limits.maxImagesPerArticle, 0, 50, "%d");
    changed |= ImGui::SliderInt("max epub size (mb)", &limits.maxTotalEpubSizeMB, 1, 500, "%d");
    changed |= ImGui::SliderInt("delay between requests (ms)", &limits.requestDelayMs, 0, 10000, "%d");
    ImGui::PopItemWidth();
    changed |= ImGui::Checkbox("include references##packs", &limits.includeReferences);
    ImGui::SameLine();
    changed |= ImGui::Checkbox("include infobox##packs", &limits.includeInfobox);
    ImGui::SameLine();
    changed |= ImGui::Checkbox("same site only (web packs)", &limits.sameDomainOnly);
    dimText("A delay of 500 ms or more is polite to Wikipedia. Depth 2 can read many pages.");
    if (changed) app.markSettingsDirty(false);
    smallGap();
}

}  // namespace qb::app
