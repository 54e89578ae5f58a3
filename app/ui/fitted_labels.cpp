#include "app/ui/fitted_labels.h"

#include <imgui_internal.h>

#include <algorithm>

namespace qb::app {

namespace {

float labelWidth(const char* label) { return ImGui::CalcTextSize(label, nullptr, true).x; }

// The label up to "##", wrapped at the window's edge.
void wrappedLabel(const char* label) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(label, ImGui::FindRenderedTextEnd(label));
    ImGui::PopTextWrapPos();
}

}  // namespace

std::string fitLabel(const char* label, float preferredWidth, float leastWidth) {
    const float text = labelWidth(label);
    const float available = ImGui::GetContentRegionAvail().x;
    if (text <= 0) {
        ImGui::SetNextItemWidth(std::min(preferredWidth, available));
        return label;
    }
    const float beside = available - text - ImGui::GetStyle().ItemInnerSpacing.x;
    const float least = leastWidth > 0 ? leastWidth : 4 * ImGui::GetFontSize();
    if (beside >= std::min(preferredWidth, least)) {
        ImGui::SetNextItemWidth(std::min(preferredWidth, beside));
        return label;
    }
    wrappedLabel(label);
    ImGui::SetNextItemWidth(std::min(preferredWidth, available));
    return std::string("##") + label;
}

float comboWidth(const std::vector<OptionItem>& items, float atLeast) {
    float widest = 0;
    for (const OptionItem& item : items) widest = std::max(widest, ImGui::CalcTextSize(item.label.c_str()).x);
    return std::max(atLeast, widest + 2 * ImGui::GetStyle().FramePadding.x + ImGui::GetFrameHeight());
}

bool radioWrappedLabel(const char* label, bool active) {
    ImGui::PushID(label);
    bool clicked = ImGui::RadioButton("##radio", active);
    ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::AlignTextToFramePadding();
    wrappedLabel(label);
    if (ImGui::IsItemClicked()) clicked = true;
    ImGui::PopID();
    return clicked;
}

}  // namespace qb::app
