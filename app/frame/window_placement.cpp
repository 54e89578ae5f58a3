#include "app/frame/window_placement.h"

#include <algorithm>

namespace qb::app {

SDL_Point chooseWindowPosition(const WindowPrefs& w, const std::vector<SDL_Rect>& areas) {
    const SDL_Point centred{static_cast<int>(SDL_WINDOWPOS_CENTERED), static_cast<int>(SDL_WINDOWPOS_CENTERED)};
    if (w.x == -1 || w.y == -1) return centred;
    const int cx = w.x + w.w / 2;
    const int cy = w.y + w.h / 2;
    for (const SDL_Rect& r : areas)
        if (r.x <= cx && cx < r.x + r.w && r.y <= cy && cy < r.y + r.h) return {w.x, w.y};
    return centred;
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

}  // namespace qb::app
