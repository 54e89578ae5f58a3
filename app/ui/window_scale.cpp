#include "app/ui/window_scale.h"

#include <imgui.h>

#include "app/core/window_rescale.h"

namespace qb::app {

void rescaleCurrentWindow(float ratio) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const WindowBox box = rescaledWindow({pos.x, pos.y, size.x, size.y}, ratio,
                                         {viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkSize.x, viewport->WorkSize.y});
    ImGui::SetWindowPos(ImVec2(box.x, box.y));
    ImGui::SetWindowSize(ImVec2(box.w, box.h));
}

void followFontSize() {
    // Kept in the window's own storage, so each window remembers its own.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("##drawn_font_size");
    const float font = ImGui::GetFontSize();
    const float drawnAt = storage->GetFloat(key, 0.0f);
    storage->SetFloat(key, font);
    if (drawnAt > 0 && drawnAt != font) rescaleCurrentWindow(font / drawnAt);
}

}  // namespace qb::app
