/*
 * Shows App's log in a window redrawn from app.log in each frame. The filter only hides lines from
 * view; Clear and Copy act on the whole log, hidden lines included.
 */
#include "app/frame/log_window.h"

#include <imgui.h>

#include "app/core/app.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"
#include "app/ui/window_scale.h"
#include "core/helpers.h"

namespace qb::app {

bool isFailureLine(const std::string& text) {
    // "rror" finds both "Error" and "error", while "Failed" with a capital F is not found.
    return text.find("fail") != std::string::npos || text.find("rror") != std::string::npos;
}

void drawLogWindow(App& app) {
    if (!app.logOpen) return;
    ImGui::SetNextWindowSize(ImVec2(720, 360), ImGuiCond_FirstUseEver);
    if (!ImGui::Begin("Log", &app.logOpen)) {
        // ImGui wants End after Begin even when Begin returns false for a folded window.
        ImGui::End();
        return;
    }
    followFontSize();
    static std::string filter;  // kept for the whole run, never saved
    if (ImGui::Button("Clear")) app.log.clear();
    ImGui::SameLine();
    if (ImGui::Button("Copy")) {
        std::string all;
        for (const LogLine& line : app.log) all += line.time + "  " + line.text + "\n";
        ImGui::SetClipboardText(all.c_str());
    }
    ImGui::SameLine();
    ImGui::Checkbox("Follow", &app.logFollow);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    inputTextWithHint("##filter", "Filter", &filter);

    ImGui::BeginChild("##lines", ImVec2(0, 0), true, ImGuiWindowFlags_HorizontalScrollbar);
    const std::string needle = toLowerAscii(filter);
    for (const LogLine& line : app.log) {
        // Both sides are lowered, so case does not matter; the time is not searched.
        if (!needle.empty() && toLowerAscii(line.text).find(needle) == std::string::npos) continue;
        ImGui::TextDisabled("%s", line.time.c_str());
        ImGui::SameLine();
        // Unformatted: a line may be longer than ImGui's formatting buffer.
        if (isFailureLine(line.text)) ImGui::PushStyleColor(ImGuiCol_Text, palette.error);
        ImGui::TextUnformatted(line.text.c_str(), line.text.c_str() + line.text.size());
        if (isFailureLine(line.text)) ImGui::PopStyleColor();
    }
    // Only a view already within 4 pixels of the end is kept there, so scrolling up to read stops
    // the following until the user returns to the end.
    if (app.logFollow && ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 4) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
    ImGui::End();
}

}  // namespace qb::app
