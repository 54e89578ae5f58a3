/*
 * Lays out labelled items by measuring text and comparing it with the room in the row. fitLabel
 * sets the width of the next item, so that item must be submitted right after the call, with the
 * returned label; columnLabel only chooses the widths to hand it. The row and splitting helpers
 * work on plain numbers and strings, and fitItemRows ties them to the current font.
 */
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
    // A label such as "##name" shows no text, so the item needs no room beside it and no spacing.
    if (text <= 0) {
        ImGui::SetNextItemWidth(std::min(preferredWidth, available));
        return label;
    }
    const float beside = available - text - ImGui::GetStyle().ItemInnerSpacing.x;
    const float least = leastWidth > 0 ? leastWidth : 4 * ImGui::GetFontSize();
    // With 300 available, spacing 4, preferred 240 and least 64, a label of 100 leaves 196 and the
    // item narrows to that; a label of 260 leaves 36, so it goes above and the item gets 240.
    if (beside >= std::min(preferredWidth, least)) {
        ImGui::SetNextItemWidth(std::min(preferredWidth, beside));
        return label;
    }
    wrappedLabel(label);
    ImGui::SetNextItemWidth(std::min(preferredWidth, available));
    return std::string("##") + label;
}

float labelColumnWidth(std::initializer_list<const char*> labels) {
    float widest = 0;
    for (const char* label : labels) widest = std::max(widest, labelWidth(label));
    return widest;
}

std::string columnLabel(const char* label, float column, float leastWidth) {
    const float least = leastWidth > 0 ? leastWidth : 4 * ImGui::GetFontSize();
    const float beside = ImGui::GetContentRegionAvail().x - column - ImGui::GetStyle().ItemInnerSpacing.x;
    // Passing the room left by the whole column as the preferred width keeps a short label's item
    // from growing past the others. Once that room is below least, a short label may still stand
    // beside an item of the least width.
    return fitLabel(label, std::max(beside, least), least);
}

float comboWidth(const std::vector<OptionItem>& items, float atLeast) {
    float widest = 0;
    for (const OptionItem& item : items) widest = std::max(widest, ImGui::CalcTextSize(item.label.c_str()).x);
    // Besides the text, a combo needs its padding on both sides and a square arrow button as wide
    // as the frame is high.
    return std::max(atLeast, widest + 2 * ImGui::GetStyle().FramePadding.x + ImGui::GetFrameHeight());
}

JobNamePlace jobNamePlace(float available, float name, float parts) {
    // With 300 available and parts of 120, a name of 150 gets 180 beside them, one of 250 gets a
    // row of 300, and one of 400 is cut to 180 beside them.
    if (name + parts <= available) return {available - parts, true};
    if (name <= available) return {available, false};
    return {available - parts, true};
}

BoxButtonRow boxButtonRow(float available, float box, float button, float spacing) {
    const float beside = available - button - spacing;
    if (beside >= box) return {beside, true};
    return {available, false};
}

std::vector<std::string> splitItems(std::string_view line, std::string_view separator) {
    std::vector<std::string> items;
    // An empty separator would be found at the same place each time, and the loop would not end.
    if (separator.empty()) return {std::string(line)};
    for (std::size_t from = 0;;) {
        const std::size_t at = line.find(separator, from);
        // Empty parts are kept: an empty line gives one empty item, and a separator at the end
        // gives an empty last one.
        items.emplace_back(line.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return items;
        from = at + separator.size();
    }
}

std::vector<std::string> itemRows(const std::vector<std::string>& items, std::string_view separator, float width,
                                  const std::function<float(const std::string&)>& measure) {
    std::vector<std::string> rows;
    for (const std::string& item : items) {
        if (!rows.empty()) {
            std::string longer = rows.back();
            longer.append(separator).append(item);
            // The joined row is measured as a whole, separator included, so the width checked is
            // that of the text to be drawn.
            if (measure(longer) <= width) {
                rows.back() = std::move(longer);
                continue;
            }
        }
        rows.push_back(middleEllipsis(item, width, measure));
    }
    return rows;
}

std::vector<std::string> fitItemRows(const std::string& line, std::string_view separator, float width) {
    return itemRows(splitItems(line, separator), separator, width, textWidth);
}

bool radioWrappedLabel(const char* label, bool active) {
    ImGui::PushID(label);
    bool clicked = ImGui::RadioButton("##radio", active);
    ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::AlignTextToFramePadding();
    wrappedLabel(label);
    // This asks about the last item submitted, so it must directly follow the label. It reacts to
    // the mouse press, while the radio button itself reacts to the release.
    if (ImGui::IsItemClicked()) clicked = true;
    ImGui::PopID();
    return clicked;
}

}  // namespace qb::app
