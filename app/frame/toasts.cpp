/*
 * Shows short messages stacked in the bottom right corner of an area, the newest lowest. Each
 * frame drawToasts drops the expired ones, measures the rest, has toastPlaces stack them, and
 * draws each as a body window plus a small window for its "x". What is shown follows from a
 * toast's age alone, so moving its time moves it along its life. publishToastArea has to run
 * earlier in the frame if the toasts are to follow the area's current place.
 */
#include "app/frame/toasts.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/core/app.h"
#include "app/core/clock.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"

namespace qb::app {

// Errors (kind 2) stay twice as long: with 6 seconds set, 12.
double toastLife(std::int32_t kind, double toastSeconds) { return kind == 2 ? 2 * toastSeconds : toastSeconds; }

// Eases out from 22 * fontSize + 24, more than the widest toast, so it starts wholly out of its
// place. At font size 16 that is 376 pixels; halfway through the time 0.5 * 0.5 * 376 = 94 are
// left.
float toastSlideOffset(double age, float fontSize, bool reduce) {
    if (reduce || age >= kToastSlideSeconds) return 0;
    const double t = age / kToastSlideSeconds;
    return static_cast<float>((1 - t) * (1 - t) * (22 * fontSize + 24));
}

// Falls below zero once age passes life; drawToasts removes such toasts before it asks.
float toastAlpha(double age, double life) {
    const double alpha = (life - age) / kToastFadeSeconds;
    return alpha < 1 ? static_cast<float>(alpha) : 1.0f;
}

// At font size 16 the margin is 8. An area 300 wide gives min(352, 284) = 284. One 150 wide would
// give 134, but the least width of 192 wins if the screen has room, and the toast then reaches out
// of the area to the left.
float toastWidth(const WindowBox& area, const WindowBox& screen, float fontSize) {
    const float margin = 0.5f * fontSize;
    const float fitted = std::min(22 * fontSize, area.w - 2 * margin);
    const float least = std::min(12 * fontSize, screen.w - 2 * margin);
    return std::floor(std::max({fitted, least, 0.0f}));  // whole pixels, as ImGui puts windows
}

std::vector<WindowBox> toastPlaces(const WindowBox& area, const WindowBox& screen, float fontSize,
                                   const std::vector<float>& heights, float oneLine) {
    const float margin = 0.5f * fontSize;
    const float width = toastWidth(area, screen, fontSize);
    const float x = std::floor(std::max(area.x + area.w - margin - width, screen.x + margin));
    const float top = area.y + margin;
    float bottom = std::floor(area.y + area.h - margin);
    // A height of 0 marks a toast without room; drawToasts skips it.
    std::vector<WindowBox> places(heights.size(), WindowBox{x, bottom, width, 0});
    for (std::size_t i = heights.size(); i-- > 0;) {
        const bool newest = i + 1 == heights.size();
        const float height = std::ceil(heights[i]);
        // Only the newest is cut to the room there is. With top 8 and bottom 92, a toast 120 high
        // is shown 84 high. If not even one line fits, the check below drops it as well.
        const float shown = newest ? std::min(height, std::max(std::floor(bottom - top), std::ceil(oneLine))) : height;
        if (bottom - shown < top) break;  // and the older ones above it neither
        places[i] = WindowBox{x, bottom - shown, width, shown};
        bottom -= shown + kToastGap;
    }
    return places;
}

bool toastsAnimating(const App& app) {
    const double now = monotonicSeconds();
    for (const Toast& toast : app.toasts) {
        const double age = now - toast.time;
        // Between slide and fade a toast stands still and needs no new frames. Past its life this
        // stays true until drawToasts has removed the toast.
        if (age < kToastSlideSeconds || age > toastLife(toast.kind, app.uiPrefs.toast_seconds) - kToastFadeSeconds)
            return true;
    }
    return false;
}

void publishToastArea(App& app) {
    // Reads the window being drawn, so the call belongs between its Begin and End. The box is in
    // screen coordinates.
    const ImRect inner = ImGui::GetCurrentWindow()->InnerRect;
    app.toastArea = WindowBox{inner.Min.x, inner.Min.y, inner.GetWidth(), inner.GetHeight()};
}

namespace {

const char* const kWords[] = {"info", "warn", "error"};

// Unknown kinds count as info, which keeps the index within kWords.
int kindIndex(std::int32_t kind) { return kind == 1 || kind == 2 ? kind : 0; }

// The text's room beside the kind word, left of the "x".
float textWrapWidth(const Toast& toast, float width) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float start = style.WindowPadding.x + ImGui::CalcTextSize(kWords[kindIndex(toast.kind)]).x + style.ItemSpacing.x;
    const float end = width - style.WindowPadding.x - ImGui::GetFrameHeight() - style.ItemSpacing.x;
    // At least 1, since ImGui does not wrap at all for a width of zero or less.
    return std::max(end - start, 1.0f);
}

float toastHeight(const Toast& toast, float width) {
    // Uses the wrap width that drawBody uses; if the two differed, the text would not fit the
    // measured height.
    const float text =
        ImGui::CalcTextSize(toast.text.c_str(), toast.text.c_str() + toast.text.size(), false, textWrapWidth(toast, width)).y;
    return std::max(text, ImGui::GetFontSize()) + 2 * ImGui::GetStyle().WindowPadding.y;
}

bool inside(const WindowBox& box, ImVec2 p) {
    return p.x >= box.x && p.x < box.x + box.w && p.y >= box.y && p.y < box.y + box.h;
}

// The pointer rests on the toast: inside its place, over no window drawn above it (the body
// takes no input, so ImGui finds the window under it instead).
bool pointerOn(const WindowBox& place, ImGuiWindow* body, ImGuiWindow* cross) {
    const ImGuiIO& io = ImGui::GetIO();
    if (!ImGui::IsMousePosValid(&io.MousePos) || !inside(place, io.MousePos)) return false;
    const ImGuiWindow* hovered = GImGui->HoveredWindow;
    // No window under the pointer, or the toast's own "x", counts as resting on the toast. For
    // others the display order decides, where a higher index is drawn further in front.
    if (!hovered || hovered == cross) return true;
    return ImGui::FindWindowDisplayIndex(hovered->RootWindow) < ImGui::FindWindowDisplayIndex(body);
}

constexpr ImGuiWindowFlags kToastFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                         ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground;

// The toast's body: background, border, kind word and text, clipped to its place so that it
// slides in from the place's right edge. It takes no input.
ImGuiWindow* drawBody(const Toast& toast, const WindowBox& place, float offset) {
    const int kind = kindIndex(toast.kind);
    const ImVec4 colour = kind == 2 ? palette.error : kind == 1 ? palette.warn : palette.info;
    char name[32];
    // The id makes the name unique, so a toast keeps its own ImGui window from frame to frame
    // while others come and go.
    std::snprintf(name, sizeof name, "##toast%d", toast.id);
    ImGui::SetNextWindowPos(ImVec2(place.x + offset, place.y));
    ImGui::SetNextWindowSize(ImVec2(place.w, place.h));
    ImGui::Begin(name, nullptr, kToastFlags | ImGuiWindowFlags_NoInputs);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Not within the window's own clipping, which keeps off its sides' padding.
    ImGui::PushClipRect(ImVec2(place.x + offset, place.y), ImVec2(place.x + place.w, place.y + place.h), false);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 min = window->Pos;
    const ImVec2 max(min.x + place.w, min.y + place.h);
    const float rounding = ImGui::GetStyle().WindowRounding;
    ImVec4 background = palette.panel;
    background.w *= 0.97f;
    draw->AddRectFilled(min, max, ImGui::GetColorU32(background), rounding);
    draw->AddRect(min, max, ImGui::GetColorU32(colour), rounding, 0, 1.5f);
    ImGui::TextColored(colour, "%s", kWords[kind]);
    ImGui::SameLine();
    // The wrap position is measured from the window's left edge, so the cursor, now behind the
    // kind word, is added to the width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + textWrapWidth(toast, place.w));
    ImGui::TextUnformatted(toast.text.c_str(), toast.text.c_str() + toast.text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopClipRect();
    ImGui::End();
    return window;
}

// The toast's "x", a small window of its own over the body's top right corner: the one part of
// a toast that takes a click, and only once the toast is in place. True when it was clicked.
bool drawCross(const Toast& toast, const WindowBox& place, float offset, ImGuiWindow** window) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 size(ImGui::CalcTextSize("x").x + 2 * style.FramePadding.x, ImGui::GetFontSize());
    const ImVec2 at(place.x + place.w - style.WindowPadding.x - ImGui::GetFrameHeight(), place.y + style.WindowPadding.y);
    *window = nullptr;
    // Only the newest toast can be cut. Without its "x" it still expires, and *window stays null
    // for pointerOn.
    if (at.y + size.y > place.y + place.h) return false;  // a cut toast too low for it
    char name[32];
    std::snprintf(name, sizeof name, "##toastx%d", toast.id);
    ImGui::SetNextWindowPos(ImVec2(at.x + offset, at.y));
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // No input while it slides, so a click cannot hit a moving target.
    ImGui::Begin(name, nullptr, kToastFlags | (offset > 0 ? ImGuiWindowFlags_NoInputs : 0));
    ImGui::PopStyleVar();
    *window = ImGui::GetCurrentWindow();
    ImGui::PushClipRect(ImVec2(place.x, place.y), ImVec2(place.x + place.w, place.y + place.h), true);
    const bool clicked = ImGui::SmallButton("x");
    tooltip("dismiss");
    ImGui::PopClipRect();
    ImGui::End();
    return clicked;
}

}  // namespace

void drawToasts(App& app) {
    const double now = monotonicSeconds();
    const double seconds = app.uiPrefs.toast_seconds;
    if (!app.toasts.empty()) {
        // Comes before measuring and drawing, so that the toasts drawn below have an age less than
        // their life.
        std::erase_if(app.toasts,
                      [&](const Toast& t) { return now - t.time >= toastLife(t.kind, seconds); });
    }
    if (app.toasts.empty()) return;
    const float f = ImGui::GetFontSize();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const WindowBox screen{viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkSize.x, viewport->WorkSize.y};
    const WindowBox area = app.toastArea.value_or(screen);
    const float width = toastWidth(area, screen, f);
    std::vector<float> heights;
    heights.reserve(app.toasts.size());
    for (const Toast& toast : app.toasts) heights.push_back(toastHeight(toast, width));
    // The last argument is the height toastHeight gives a text of one line.
    const std::vector<WindowBox> places =
        toastPlaces(area, screen, f, heights, f + 2 * ImGui::GetStyle().WindowPadding.y);

    // Removal waits until after the loop, because erasing inside it would shift the toasts against
    // their places. -1 means none was clicked.
    std::int32_t dismissed = -1;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    // The "x" window is smaller than ImGui's usual minimum and would otherwise be enlarged.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    for (std::size_t i = 0; i < app.toasts.size(); ++i) {
        // Not const, because a resting pointer sets the time back so that the age equals the slide
        // time: the toast is fully in place, and once the pointer leaves it has the rest of its
        // life again.
        Toast& toast = app.toasts[i];
        const WindowBox& place = places[i];
        if (place.h <= 0) continue;
        const double age = now - toast.time;
        const float offset = toastSlideOffset(age, f, reduceMotion);
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, toastAlpha(age, toastLife(toast.kind, seconds)));
        ImGuiWindow* body = drawBody(toast, place, offset);
        ImGuiWindow* cross = nullptr;
        if (drawCross(toast, place, offset, &cross)) dismissed = toast.id;
        ImGui::PopStyleVar();
        // A resting pointer keeps the toast: it neither expires nor fades.
        if (age > kToastSlideSeconds && pointerOn(place, body, cross)) toast.time = now - kToastSlideSeconds;
    }
    ImGui::PopStyleVar(2);
    if (dismissed >= 0) std::erase_if(app.toasts, [&](const Toast& t) { return t.id == dismissed; });
}

}  // namespace qb::app
