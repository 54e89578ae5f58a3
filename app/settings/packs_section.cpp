/*
 * Edits app.settings.packLimits, the default limits for spider packs. After an optional reset,
 * each widget works directly on the stored limits through a reference, and one flag marks the
 * settings dirty if anything moved. Nothing here starts a pack.
 */
#include <imgui.h>

#include "app/core/app.h"
#include "app/core/settings/settings_resets.h"
#include "app/settings/section_frame.h"
#include "app/settings/settings_sections.h"
#include "app/ui/fitted_labels.h"
#include "app/ui/widgets.h"

namespace qb::app {

namespace {

// The ids are the depth itself: the combo writes the chosen id straight into limits.depth with no
// cast or lookup, so a new entry must use its real depth as id.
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
    const float width = 12 * ImGui::GetFontSize();
    // The ## suffixes in this section are not displayed. They keep the ids apart from widgets with
    // the same caption elsewhere in the window.
    changed |= optionCombo(fitLabel("depth##packs", comboWidth(depthOptions(), width), comboWidth(depthOptions(), 0)).c_str(), depthOptions(), limits.depth);
    changed |= ImGui::SliderInt(fitLabel("max articles", width).c_str(), &limits.maxArticles, 1, 500, "%d");
    changed |= ImGui::SliderInt(fitLabel("max images per article", width).c_str(), &limits.maxImagesPerArticle, 0, 50, "%d");
    changed |= ImGui::SliderInt(fitLabel("max epub size (mb)", width).c_str(), &limits.maxTotalEpubSizeMB, 1, 500, "%d");
    // The slider accepts anything from 0 to 10000 ms. The 500 ms named in the hint below is
    // advice, not a limit applied here.
    changed |= ImGui::SliderInt(fitLabel("delay between requests (ms)", width).c_str(), &limits.requestDelayMs, 0, 10000, "%d");
    changed |= checkboxWrapped("include references##packs", &limits.includeReferences, true, nullptr);
    changed |= checkboxWrapped("include infobox##packs", &limits.includeInfobox, false, nullptr);
    changed |= checkboxWrapped("same site only (web packs)", &limits.sameDomainOnly, false, nullptr);
    dimText("A delay of 500 ms or more is polite to Wikipedia. Depth 2 can read many pages.");
    if (changed) app.markSettingsDirty(false);
    smallGap();
}

}  // namespace qb::app
