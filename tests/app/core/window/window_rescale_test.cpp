// A window's box after the interface scale changed under it.
#include <gtest/gtest.h>

#include "app/core/window/window_rescale.h"

namespace {

using qb::app::rescaledWindow;
using qb::app::WindowBox;

TEST(WindowRescale, GrowsAboutItsCornerAndStaysInTheWorkArea) {
    const WindowBox work{0, 20, 1440, 880};
    struct Case {
        WindowBox window;
        float ratio;
        WindowBox expected;
    };
    const Case cases[] = {
        {{100, 120, 760, 480}, 1.5f, {100, 120, 1140, 720}},
        {{100, 120, 1140, 720}, 1 / 1.5f, {100, 120, 760, 480}},
        {{300, 180, 760, 480}, 1.5f, {300, 180, 1140, 720}},   // just fits: right and bottom edges at the work area's
        {{301, 181, 760, 480}, 1.5f, {300, 180, 1140, 720}},   // one past: moved back in
        {{900, 400, 1000, 600}, 1.5f, {0, 20, 1440, 880}},     // wider than the screen: cut to it
        {{100, 120, 760, 480}, 1.0f, {100, 120, 760, 480}},
    };
    for (const Case& c : cases) {
        const WindowBox b = rescaledWindow(c.window, c.ratio, work);
        SCOPED_TRACE(std::to_string(c.window.x) + " " + std::to_string(c.ratio));
        EXPECT_FLOAT_EQ(b.x, c.expected.x);
        EXPECT_FLOAT_EQ(b.y, c.expected.y);
        EXPECT_FLOAT_EQ(b.w, c.expected.w);
        EXPECT_FLOAT_EQ(b.h, c.expected.h);
    }
}

}  // namespace
