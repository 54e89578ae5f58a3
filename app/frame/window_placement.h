#pragma once
#include <SDL.h>

#include <optional>
#include <vector>

#include "app/core/settings/ui_prefs.h"

namespace qb::app {

// The frame a window manager draws around the window's inside, in pixels on each side; all 0
// without one.
struct FrameBorders {
    int top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const FrameBorders&) const = default;
};

// Where the window opens: x and y where its frame's top-left corner goes (what SDL_CreateWindow
// places under a window manager), SDL_WINDOWPOS_CENTERED when there is no display; w and h the
// size of its inside.
struct WindowPlace {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const WindowPlace&) const = default;
};

// The saved place fitted, frame included, into a display's usable area: the display that holds
// the centre of the saved rectangle, the window kept where it was or moved in just far enough;
// else the first display (the primary one), the window centred on it. The saved size stays
// where it fits and shrinks where it does not, never below least; a window that is still
// larger than the area starts at the area's top-left corner, its title bar in view.
WindowPlace fitWindow(const WindowPrefs& saved, const std::vector<SDL_Rect>& usableAreas, FrameBorders frame,
                      SDL_Point least);

// The window's place fitted again once the window manager tells its frame, which it does only
// after the window is shown: the first place assumed none. The window stays where it is while
// its frame fits; else it shrinks and moves in as fitWindow does.
class FrameFit {
public:
    FrameFit(std::vector<SDL_Rect> usableAreas, SDL_Point least, WindowPlace first);
    // The place to move the window to, told its frame: nothing while no frame is known (all 0),
    // when the window fits with it, and for any frame after the first one known.
    std::optional<WindowPlace> refit(FrameBorders frame);
    // True once a frame was told: nothing further to fit.
    bool done() const { return done_; }

private:
    std::vector<SDL_Rect> areas_;
    SDL_Point least_;
    WindowPlace first_;
    bool done_ = false;
};

// The least size the main window's layout needs at the interface scale.
SDL_Point leastWindowSize(float scale);

// The place stored for a window whose inside is at inside, with frame borders top and left
// around it: the frame's top-left corner, which is what SDL_CreateWindow places under a window
// manager. Without one the borders are 0 and the inside's corner is stored.
SDL_Point storedWindowPosition(SDL_Point inside, int top, int left);

// The usable areas of the displays SDL knows, skipping those it cannot tell.
std::vector<SDL_Rect> displayUsableAreas();

// The window's frame as the window manager reports it; all 0 when it does not (yet).
FrameBorders windowBorders(SDL_Window* window);

}  // namespace qb::app
