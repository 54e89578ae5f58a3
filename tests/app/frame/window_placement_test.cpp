// Where the window opens from its saved place.
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "app/frame/window_placement.h"

using namespace qb::app;

namespace qb::app {
void PrintTo(const WindowPlace& p, std::ostream* os) { *os << p.x << "," << p.y << " " << p.w << "x" << p.h; }
void PrintTo(const FrameBorders& b, std::ostream* os) { *os << b.top << " " << b.left << " " << b.bottom << " " << b.right; }
}  // namespace qb::app

namespace {

constexpr int kCentred = static_cast<int>(SDL_WINDOWPOS_CENTERED);

// Without a frame: which display the window opens on, and where on it.
TEST(WindowPlacement, SavedPlaceIsKeptOnlyWhenItsCentreIsOnADisplay) {
    // Two displays side by side; the second one's usable area starts below a 30-pixel panel.
    const std::vector<SDL_Rect> two = {{0, 0, 1920, 1080}, {1920, 30, 1280, 994}};
    struct Case {
        const char* what;
        WindowPrefs w;
        std::vector<SDL_Rect> areas;
        WindowPlace place;
    };
    const Case cases[] = {
        {"nothing saved: centred on the first", {-1, -1, 1440, 900, false}, two, {240, 90, 1440, 900}},
        {"only x saved", {100, -1, 1440, 900, false}, two, {240, 90, 1440, 900}},
        {"on the first display", {100, 50, 800, 600, false}, two, {100, 50, 800, 600}},
        {"centre on the second display", {2000, 100, 800, 600, false}, two, {2000, 100, 800, 600}},
        {"centre on a display that is gone", {2000, 100, 800, 600, false}, {two[0]}, {560, 240, 800, 600}},
        {"window half off, centre inside: moved in", {-300, -200, 800, 600, false}, two, {0, 0, 800, 600}},
        // The centre exactly on the right edge (x + w/2 = 1920 + 1280) is outside.
        {"centre on the right edge", {2720, 100, 960, 600, false}, two, {480, 240, 960, 600}},
        {"centre one pixel inside", {2719, 100, 960, 600, false}, two, {2240, 100, 960, 600}},
        // Usable area of the second display starts at y 30.
        {"centre above the usable area", {2000, -280, 800, 600, false}, two, {560, 240, 800, 600}},
        {"centre at its top", {2000, -270, 800, 600, false}, two, {2000, 30, 800, 600}},
        {"a tiny window at the left edge", {-1921, 0, 3, 3, false}, {{-1920, 0, 10, 10}}, {-1920, 0, 3, 3}},
        {"no display", {100, 50, 800, 600, false}, {}, {kCentred, kCentred, 800, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fitWindow(c.w, c.areas, {}, {640, 480}), c.place);
    }
}

// With a window manager's frame (openbox's: 1 pixel at the sides, a 20-pixel title bar and a
// 5-pixel handle below): the whole frame lies in the usable area, the size kept where it fits.
TEST(WindowPlacement, TheFrameFitsTheUsableArea) {
    const FrameBorders frame{20, 1, 5, 1};
    const WindowPrefs first{-1, -1, 1440, 900, false};
    const SDL_Point least{640, 480};
    struct Case {
        const char* what;
        WindowPrefs w;
        SDL_Rect area;
        WindowPlace place;
    };
    const Case cases[] = {
        {"first start on 1920x1080: kept, centred", first, {0, 0, 1920, 1080}, {239, 77, 1440, 900}},
        {"first start on 1440x900", first, {0, 0, 1440, 900}, {0, 0, 1438, 875}},
        {"first start on 1366x768", first, {0, 0, 1366, 768}, {0, 0, 1364, 743}},
        {"first start on 1280x720", first, {0, 0, 1280, 720}, {0, 0, 1278, 695}},
        {"below a panel", first, {0, 27, 1366, 741}, {0, 27, 1364, 716}},
        {"the frame just fits", first, {0, 0, 1442, 925}, {0, 0, 1440, 900}},
        {"one pixel short each way", first, {0, 0, 1441, 924}, {0, 0, 1439, 899}},
        {"saved larger: shrunk, its corner moved in", {100, 50, 1800, 1000, false}, {0, 0, 1366, 768},
         {0, 0, 1364, 743}},
        {"saved larger, area left of the first", {-1500, 100, 1600, 900, false}, {-1366, 0, 1366, 768},
         {-1366, 0, 1364, 743}},
        {"saved near the bottom: moved up", {200, 400, 800, 600, false}, {0, 0, 1366, 768}, {200, 143, 800, 600}},
        {"an area smaller than the least size: its corner", first, {10, 20, 600, 400}, {10, 20, 640, 480}},
        {"shrunk to the least size, not below", first, {0, 0, 641, 490}, {0, 0, 640, 480}},
        {"a saved size below the least one is kept", {-1, -1, 500, 400, false}, {0, 0, 600, 400}, {49, 0, 500, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fitWindow(c.w, {c.area}, frame, least), c.place);
    }
}

// The frame is told once the window is shown: the window placed without it is moved and shrunk
// only when it does not fit with it, and only once.
TEST(WindowPlacement, TheFrameToldLaterFitsTheWindowOnce) {
    const std::vector<SDL_Rect> area = {{0, 0, 1366, 768}};
    const FrameBorders frame{20, 1, 5, 1};
    struct Case {
        const char* what;
        WindowPlace first;
        std::optional<WindowPlace> moved;
    };
    const Case cases[] = {
        {"fits with its frame: stays", {239, 50, 800, 600}, std::nullopt},
        {"the frame just fits", {0, 0, 1364, 743}, std::nullopt},
        {"the whole area: shrunk by the frame", {0, 0, 1366, 768}, WindowPlace{0, 0, 1364, 743}},
        {"fits, its frame past the bottom: moved up", {100, 150, 800, 600}, WindowPlace{100, 143, 800, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameFit fit(area, {800, 480}, c.first);
        EXPECT_EQ(fit.refit({}), std::nullopt);  // not told yet
        EXPECT_EQ(fit.refit(frame), c.moved);
        EXPECT_EQ(fit.refit({30, 4, 4, 4}), std::nullopt);  // told already
    }
}

// What the layout needs grows with the interface scale, never below what the preferences keep.
TEST(WindowPlacement, TheLeastSizeGrowsWithTheScale) {
    const std::pair<float, SDL_Point> cases[] = {
        {0.5f, {640, 480}}, {0.75f, {640, 480}}, {1.0f, {800, 480}}, {1.25f, {1000, 550}}, {1.5f, {1200, 660}}, {3.0f, {2400, 1320}}};
    for (const auto& [scale, size] : cases) {
        const SDL_Point least = leastWindowSize(scale);
        EXPECT_EQ(least.x, size.x) << scale;
        EXPECT_EQ(least.y, size.y) << scale;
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
