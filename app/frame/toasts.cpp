#include "app/frame/toasts.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "app/core/app.h"
#include "app/core/clock.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"

namespace qb::app {

double toastLife(std::int32_t kind, double toastSeconds) { return kind == 2 ? 2 * toastSeconds : toastSeconds; }

float toastSlideOffset(double age, float fontSize, bool reduce) {
    if (reduce || age >= kToastSlideSeconds) return 0;
    const double t = age / kToastSlideSeconds;
    return static_cast<float>((1 - t) * (1 - t) * (22 * fontSize + 24));
}

float toastAlpha(double age, double life) {
    const double alpha = (life - age) / kToastFadeSeconds;
    return alpha < 1 ? static_cast<float>(alpha) : 1.0f;
}

bool toastsAnimating(const App& app) {
    const double now = monotonicSeconds();
    for (const Toast& toast : app.toasts) {
        const double age = now - toast.time;
        if (age < kToastSlideSeconds || age > toastLife(toast.kind, app.uiPrefs.toast_seconds) - kToastFadeSeconds)
            return true;
    }
    return false;
}

void drawToasts(App& app) {
    const double now = monotonicSeconds();
    const double seconds = app.uiPrefs.toast_seconds;
    if (!app.toasts.empty()) {
        std::erase_if(app.toasts,
                      [&](const Toast& t) { return now - t.time >= toastLife(t.kind, seconds); });
    }
    const float f = ImGui::GetFontSize();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    float y = viewport->WorkPos.y + 0.5f * ImGui::GetFrameHeight();
    std::int32_t dismissed = -1;
    static const char* const kWords[] = {"info", "warn", "error"};
    for (Toast& toast : app.toasts) {
        const double age = now - toast.time;
        const double life = toastLife(toast.kind, seconds);
        const float offset = toastSlideOffset(age, f, reduceMotion);
        const int kind = toast.kind == 1 || toast.kind == 2 ? toast.kind : 0;
        const ImVec4 colour = kind == 2 ? palette.error : kind == 1 ? palette.warn : palette.info;

        ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x - 22 * f - 16 + offset, y));
        ImGui::SetNextWindowSize(ImVec2(22 * f, 0));
        ImGui::SetNextWindowBgAlpha(0.97f);
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, toastAlpha(age, life));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.5f);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, palette.panel);
        ImGui::PushStyleColor(ImGuiCol_Border, colour);
        char name[32];
        std::snprintf(name, sizeof name, "##toast%d", toast.id);
        ImGui::Begin(name, nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                         ImGuiWindowFlags_NoNav);
        const float h = ImGui::GetFrameHeight();
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const float right = ImGui::GetWindowContentRegionMax().x;
        ImGui::TextColored(colour, "%s", kWords[kind]);
        ImGui::SameLine();
        ImGui::PushTextWrapPos(right - h - spacing);
        ImGui::TextUnformatted(toast.text.c_str(), toast.text.c_str() + toast.text.size());
        ImGui::PopTextWrapPos();
        ImGui::SameLine(right - h);
        if (ImGui::SmallButton("x")) dismissed = toast.id;
        tooltip("dismiss");
        // A resting pointer keeps the toast: it neither expires nor fades.
        if (ImGui::IsWindowHovered() && age > kToastSlideSeconds) toast.time = now - kToastSlideSeconds;
        y += ImGui::GetWindowHeight() + 6;
        ImGui::End();
        ImGui::PopStyleColor(2);
        ImGui::PopStyleVar(2);
    }
    if (dismissed >= 0) std::erase_if(app.toasts, [&](const Toast& t) { return t.id == dismissed; });
}

}  // namespace qb::app
