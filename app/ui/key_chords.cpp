/*
 * Splits a chord into a key scancode in its low bits and modifier flags above them, either to
 * print it or to test a key press against it.
 */
#include "app/ui/key_chords.h"

#include <SDL.h>

namespace qb::app {

std::string chordText(Chord chord) {
    if (chord == 0) return "none";
    std::string text;
    if (chord & kChordCtrl) text += "Ctrl+";
    if (chord & kChordShift) text += "Shift+";
    if (chord & kChordAlt) text += "Alt+";
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(chord & 0xFFFF));
    text += name && *name ? name : "?";
    return text;
}

bool chordMatches(const SDL_KeyboardEvent& event, Chord chord) {
    if (chord == 0 || static_cast<Chord>(event.keysym.scancode) != (chord & 0x1FF)) return false;
    const Uint16 mod = event.keysym.mod;
    // The KMOD masks cover the left and right key alike; Caps Lock, Num Lock and the GUI key are
    // not looked at.
    return ((mod & KMOD_CTRL) != 0) == ((chord & kChordCtrl) != 0) &&
           ((mod & KMOD_SHIFT) != 0) == ((chord & kChordShift) != 0) &&
           ((mod & KMOD_ALT) != 0) == ((chord & kChordAlt) != 0);
}

}  // namespace qb::app
