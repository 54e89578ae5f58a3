#pragma once
// Key chords: their text and whether a key press makes them.
#include <string>

#include "app/core/settings/ui_prefs.h"

struct SDL_KeyboardEvent;

namespace qb::app {

inline constexpr Chord kChordCtrl = 0x10000;
inline constexpr Chord kChordShift = 0x20000;
inline constexpr Chord kChordAlt = 0x40000;

// "none" for 0; else "Ctrl+", "Shift+", "Alt+" (in this order) and SDL's name of the key,
// "?" when SDL has none.
std::string chordText(Chord chord);

// True when the press is the chord's key with exactly its Ctrl, Shift and Alt.
bool chordMatches(const SDL_KeyboardEvent& event, Chord chord);

}  // namespace qb::app
