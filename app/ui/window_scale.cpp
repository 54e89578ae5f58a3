#include "app/ui/window_scale.h"

#include <imgui.h>

#include <cmath>
#include <utility>

#include "app/core/window/window_rescale.h"

namespace qb::app {

void rescaleCurrentWindow(float ratio) {
    // Where the window would be and how large without the screen's bounds is kept in its own
    // storage, so that a switch back puts it where and as it was before a switch that the screen
    // cut; a place or size the user has given it since starts afresh.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const auto key = [](const char* name) { return ImGui::GetID(name); };
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const auto same = [&](const char* name, float now) { return std::abs(now - storage->GetFloat(key(name), -1)) < 1; };
    const bool untouched = same("##set_x", pos.x) && same("##set_y", pos.y) && same("##set_w", size.x) && same("##set_h", size.y);
    const auto wanted = [&](const char* name, float now) { return untouched ? storage->GetFloat(key(name), now) : now; };
    const WindowBox want{wanted("##wanted_x", pos.x), wanted("##wanted_y", pos.y), wanted("##wanted_w", size.x) * ratio,
                         wanted("##wanted_h", size.y) * ratio};
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const WindowBox box = rescaledWindow(want, 1.0f, {viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkSize.x, viewport->WorkSize.y});
    ImGui::SetWindowPos(ImVec2(box.x, box.y));
    ImGui::SetWindowSize(ImVec2(box.w, box.h));
    const std::pair<const char*, float> kept[] = {
        {"##wanted_x", want.x}, {"##wanted_y", want.y}, {"##wanted_w", want.w}, {"##wanted_h", want.h},
        // As ImGui keeps them.
        {"##set_x", std::floor(box.x)}, {"##set_y", std::floor(box.y)}, {"##set_w", std::floor(box.w)}, {"##set_h", std::floor(box.h)}};
    for (const auto& [name, value] : kept) storage->SetFloat(key(name), value);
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
