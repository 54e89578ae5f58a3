#pragma once
// Recording a shortcut: the chord being edited waits for the next key press.
#include "app/core/settings/ui_prefs.h"

namespace qb::app {

// Idle, or capturing one chord. A capture takes a key only once every key that was held when
// it started (the Enter or Space that pressed its button) has gone up. It lasts only while its
// button is drawn and no text box has the keyboard.
class ChordCapture {
public:
    // Starts on the chord (another capture ends unchanged).
    void start(Chord* target);
    // Ends without a change.
    void stop();
    bool active() const { return target_ != nullptr; }
    bool capturing(const Chord* chord) const { return chord && target_ == chord; }
    bool armed() const { return armed_; }

    // Once a frame while capturing: whether a key other than a modifier is down.
    void noteKeysHeld(bool anyKeyHeld);

    // The capturing chord's button was drawn in this frame.
    void markDrawn();
    // Once a frame, after everything is drawn: a capture whose button was not drawn in this
    // frame, or while a text box has the keyboard, ends unchanged.
    void endFrame(bool textBoxActive);
    // Whether a key press goes to the capture: only while capturing and no text box has the
    // keyboard; a text box that has it ends the capture unchanged.
    bool takesKeys(bool textBoxActive);

    // A key press while capturing (scancode and the held modifiers). Before the capture is
    // armed and for a modifier key alone nothing happens; Escape ends it unchanged; any
    // other key becomes the chord and ends it. True when the chord changed.
    bool press(int scancode, bool ctrl, bool shift, bool alt);

    // Whether a press changed this chord since the last call for it.
    bool takeChanged(const Chord* chord);

private:
    Chord* target_ = nullptr;
    bool armed_ = false;
    bool drawn_ = false;
    const Chord* changed_ = nullptr;
};

// A modifier key (Ctrl, Shift, Alt or GUI on either side).
bool isModifierScancode(int scancode);

// The chord of a key and the held modifiers.
Chord chordOf(int scancode, bool ctrl, bool shift, bool alt);

}  // namespace qb::app
