/*
 * Fits a window to a new scale, size before position, because the limits of the position depend on
 * the new size.
 */
#include "app/core/window/window_rescale.h"

#include <algorithm>

namespace qb::app {

WindowBox rescaledWindow(const WindowBox& window, float ratio, const WindowBox& work) {
    WindowBox box;
    box.w = std::min(window.w * ratio, work.w);
    box.h = std::min(window.h * ratio, work.h);
    // In a work area from 0 to 1000, a window at 700 grown to 400 wide moves to 600.
    box.x = std::max(work.x, std::min(window.x, work.x + work.w - box.w));
    box.y = std::max(work.y, std::min(window.y, work.y + work.h - box.h));
    return box;
}

}  // namespace qb::app
