#pragma once
// A window's place and size when the interface scale changes under it, so that what it holds
// keeps its proportions.
namespace qb::app {

struct WindowBox {
    float x = 0, y = 0, w = 0, h = 0;
};

// The window grown or shrunk by the ratio about its top-left corner, then cut to the work
// area's size and moved back inside it.
WindowBox rescaledWindow(const WindowBox& window, float ratio, const WindowBox& work);

}  // namespace qb::app
