#include "app/frame/window_placement.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qb::app {

namespace {

// The usable area holding the centre of the saved rectangle; nullptr when none does or no
// position was saved.
const SDL_Rect* areaOfSavedCentre(const WindowPrefs& w, const std::vector<SDL_Rect>& areas) {
    if (w.x == -1 || w.y == -1) return nullptr;
    const int cx = w.x + w.w / 2;
    const int cy = w.y + w.h / 2;
    for (const SDL_Rect& r : areas)
        if (r.x <= cx && cx < r.x + r.w && r.y <= cy && cy < r.y + r.h) return &r;
    return nullptr;
}

struct Span {
    int start = 0;   // of the frame
    int inside = 0;  // the inside's length
};

// One axis of the fit: the inside keeps its length while the frame fits the area, else shrinks
// to the area but not below least; the frame starts at saved (or centred) and is moved in.
Span fitSpan(int saved, int length, int borders, int least, int areaStart, int areaLength, bool centred) {
    Span s;
    s.inside = std::min(length, std::max(areaLength - borders, least));
    const int outer = s.inside + borders;
    const int start = centred ? areaStart + (areaLength - outer) / 2 : saved;
    s.start = std::max(std::min(start, areaStart + areaLength - outer), areaStart);
    return s;
}

}  // namespace

WindowPlace fitWindow(const WindowPrefs& saved, const std::vector<SDL_Rect>& areas, FrameBorders frame,
                      SDL_Point least) {
    const SDL_Rect* held = areaOfSavedCentre(saved, areas);
    if (!held && areas.empty()) {
        const int centred = static_cast<int>(SDL_WINDOWPOS_CENTERED);
        return {centred, centred, saved.w, saved.h};
    }
    const SDL_Rect& area = held ? *held : areas.front();
    const Span x = fitSpan(saved.x, saved.w, frame.left + frame.right, least.x, area.x, area.w, !held);
    const Span y = fitSpan(saved.y, saved.h, frame.top + frame.bottom, least.y, area.y, area.h, !held);
    return {x.start, y.start, x.inside, y.inside};
}

FrameFit::FrameFit(std::vector<SDL_Rect> areas, SDL_Point least, WindowPlace first)
    : areas_(std::move(areas)), least_(least), first_(first) {}

std::optional<WindowPlace> FrameFit::refit(FrameBorders frame) {
    if (done_ || frame == FrameBorders{}) return std::nullopt;
    done_ = true;
    const WindowPlace place = fitWindow({first_.x, first_.y, first_.w, first_.h, false}, areas_, frame, least_);
    if (place == first_) return std::nullopt;
    return place;
}

SDL_Point leastWindowSize(float scale) {
    // At 100 % the menu bar's row beside the send box and the three columns at their least
    // widths show whole 800 wide; 440 high hold the menu bar, the columns' first rows and the
    // status bar (the columns scroll). The layout grows with the scale, so at 150 % the window
    // still fits a 1280 x 720 screen with its frame. Never below the least size the preferences
    // keep.
    constexpr int kWidth = 800, kHeight = 440;
    return {std::max(kLeastWindowWidth, static_cast<int>(std::lround(kWidth * scale))),
            std::max(kLeastWindowHeight, static_cast<int>(std::lround(kHeight * scale)))};
}

SDL_Point storedWindowPosition(SDL_Point inside, int top, int left) {
    return {inside.x - std::max(left, 0), inside.y - std::max(top, 0)};
}

std::vector<SDL_Rect> displayUsableAreas() {
    std::vector<SDL_Rect> areas;
    const int displays = SDL_GetNumVideoDisplays();
    for (int i = 0; i < displays; ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayUsableBounds(i, &r) == 0) areas.push_back(r);
    }
    return areas;
}

FrameBorders windowBorders(SDL_Window* window) {
    FrameBorders b;
    if (SDL_GetWindowBordersSize(window, &b.top, &b.left, &b.bottom, &b.right) != 0) return {};
    return {std::max(b.top, 0), std::max(b.left, 0), std::max(b.bottom, 0), std::max(b.right, 0)};
}

}  // namespace qb::app
