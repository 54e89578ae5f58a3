// Where the window opens from its saved place.
#include <gtest/gtest.h>

#include "app/frame/window_placement.h"

using namespace qb::app;

namespace {

constexpr int kCentred = static_cast<int>(SDL_WINDOWPOS_CENTERED);

TEST(WindowPlacement, SavedPlaceIsKeptOnlyWhenItsCentreIsOnADisplay) {
    // Two displays side by side; the second one's usable area starts below a 30-pixel panel.
    const std::vector<SDL_Rect> two = {{0, 0, 1920, 1080}, {1920, 30, 1280, 994}};
    struct Case {
        const char* what;
        WindowPrefs w;
        std::vector<SDL_Rect> areas;
        int x, y;
    };
    const Case cases[] = {
        {"nothing saved", {-1, -1, 1440, 900, false}, two, kCentred, kCentred},
        {"only x saved", {100, -1, 1440, 900, false}, two, kCentred, kCentred},
        {"on the first display", {100, 50, 800, 600, false}, two, 100, 50},
        {"centre on the second display", {2000, 100, 800, 600, false}, two, 2000, 100},
        {"centre on a display that is gone", {2000, 100, 800, 600, false}, {two[0]}, kCentred, kCentred},
        {"window half off, centre inside", {-300, -200, 800, 600, false}, two, -300, -200},
        // The centre exactly on the right edge (x + w/2 = 1920 + 1280) is outside.
        {"centre on the right edge", {2720, 100, 960, 600, false}, two, kCentred, kCentred},
        {"centre one pixel inside", {2719, 100, 960, 600, false}, two, 2719, 100},
        // Usable area of the second display starts at y 30.
        {"centre above the usable area", {2000, -280, 800, 600, false}, two, kCentred, kCentred},
        {"centre at its top", {2000, -270, 800, 600, false}, two, 2000, -270},
        {"a tiny window at the left edge", {-1921, 0, 3, 3, false}, {{-1920, 0, 10, 10}}, -1921, 0},
        {"no display", {100, 50, 800, 600, false}, {}, kCentred, kCentred},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SDL_Point p = chooseWindowPosition(c.w, c.areas);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
}

// What is stored is what a window manager takes back at the next start: the frame's corner.
TEST(WindowPlacement, TheStoredPlaceIsTheFramesCorner) {
    struct Case {
        const char* what;
        SDL_Point inside;
        int top, left;
        int x, y;
    };
    const Case cases[] = {
        {"no window manager", {100, 50}, 0, 0, 100, 50},
        {"a title bar and a one-pixel border", {101, 70}, 20, 1, 100, 50},
        {"a frame at the display's corner", {4, 30}, 30, 4, 0, 0},
        {"on a display left of the first", {-1779, 70}, 20, 1, -1780, 50},
        {"borders SDL could not tell", {100, 50}, -1, -1, 100, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SDL_Point p = storedWindowPosition(c.inside, c.top, c.left);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
}

}  // namespace
