#pragma once
#include <SDL.h>

#include <vector>

#include "app/core/settings/ui_prefs.h"

namespace qb::app {

// Where the window opens: the saved position when the centre of the saved rectangle lies in
// one of the displays' usable areas; centred (SDL_WINDOWPOS_CENTERED) when it does not, when
// no position was saved (-1) or when there is no display.
SDL_Point chooseWindowPosition(const WindowPrefs& saved, const std::vector<SDL_Rect>& usableAreas);

// The place stored for a window whose inside is at inside, with frame borders top and left
// around it: the frame's top-left corner, which is what SDL_CreateWindow places under a window
// manager. Without one the borders are 0 and the inside's corner is stored.
SDL_Point storedWindowPosition(SDL_Point inside, int top, int left);

// The usable areas of the displays SDL knows, skipping those it cannot tell.
std::vector<SDL_Rect> displayUsableAreas();

}  // namespace qb::app
