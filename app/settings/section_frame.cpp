/*
 * Provides the search-aware header and the two-click reset that the settings sections share. Both
 * are called again in every frame and keep their state between frames in strings: the search text
 * and the id of the armed reset button.
 */
#include "app/settings/section_frame.h"

#include "app/core/settings/settings_search.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"
#include "core/helpers.h"

namespace qb::app {

std::string settingsFilter;

bool matchesFilter(const char* text) { return filterMatches(settingsFilter, text); }

bool settingsSection(const char* title, const char* keywords, ImGuiTreeNodeFlags headerFlags) {
    // A search of spaces alone counts as no search.
    if (!trim(settingsFilter).empty()) {
        if (!sectionMatches(settingsFilter, title, keywords)) return false;
        // Applies to the next item only, so it must directly precede the header and come after the
        // early return. While a search is active, it reopens a header the user folds.
        ImGui::SetNextItemOpen(true, ImGuiCond_Always);
    }
    return ImGui::CollapsingHeader(title, headerFlags);
}

bool sectionResetButton(const char* id) {
    // One id serves all sections, so at most one reset is armed at a time.
    static std::string armedResetId;
    ImGui::PushID(id);
    bool confirmed = false;
    if (armedResetId != id) {
        const char* label = "reset to defaults";
        alignRight(buttonWidth(label), false);
        if (ImGui::SmallButton(label)) armedResetId = id;
        tooltip("reset this section to the defaults");
    } else {
        const char* label = "click again to reset";
        alignRight(buttonWidth(label), false);
        ImGui::PushStyleColor(ImGuiCol_Text, palette.error);
        const bool clicked = ImGui::SmallButton(label);
        ImGui::PopStyleColor();
        if (clicked) {
            armedResetId.clear();
            confirmed = true;
        } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Left, false) && !ImGui::IsItemHovered()) {
            // IsMouseClicked is true only in the frame of the press. The click that armed the
            // button has passed by then and does not disarm it.
            armedResetId.clear();
        }
    }
    ImGui::PopID();
    return confirmed;
}

}  // namespace qb::app
