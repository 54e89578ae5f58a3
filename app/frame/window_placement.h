#pragma once
#include <SDL.h>

#include <vector>

#include "app/core/settings/ui_prefs.h"

namespace qb::app {

// Where the window opens: the saved position when the centre of the saved rectangle lies in
// one of the displays' usable areas; centred (SDL_WINDOWPOS_CENTERED) when it does not, when
// no position was saved (-1) or when there is no display.
SDL_Point chooseWindowPosition(const WindowPrefs& saved, const std::vector<SDL_Rect>& usableAreas);

// The usable areas of the displays SDL knows, skipping those it cannot tell.
std::vector<SDL_Rect> displayUsableAreas();

}  // namespace qb::app
