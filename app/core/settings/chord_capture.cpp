/*
 * Records one shortcut at a time: start picks the chord, noteKeysHeld arms the capture once the
 * keys are up, and press stores the key and ends it. The button must call markDrawn in each frame,
 * since endFrame clears the mark.
 */
#include "app/core/settings/chord_capture.h"

namespace qb::app {

namespace {

constexpr int kEscape = 41;

}  // namespace

void ChordCapture::start(Chord* target) {
    target_ = target;
    armed_ = false;
    drawn_ = true;  // started by its button, in this frame
}

void ChordCapture::stop() {
    target_ = nullptr;
    armed_ = false;
}

void ChordCapture::noteKeysHeld(bool anyKeyHeld) {
    if (target_ && !anyKeyHeld) armed_ = true;
}

void ChordCapture::markDrawn() {
    if (target_) drawn_ = true;
}

void ChordCapture::endFrame(bool textBoxActive) {
    if (target_ && (!drawn_ || textBoxActive)) stop();
    drawn_ = false;
}

bool ChordCapture::takesKeys(bool textBoxActive) {
    if (target_ && textBoxActive) stop();
    return target_ != nullptr;
}

bool ChordCapture::press(int scancode, bool ctrl, bool shift, bool alt) {
    // Keys outside 4 to 511 are ignored and the capture goes on.
    if (!target_ || !armed_ || isModifierScancode(scancode) || scancode < 4 || scancode > 511) return false;
    if (scancode == kEscape) {
        stop();
        return false;
    }
    const Chord chord = chordOf(scancode, ctrl, shift, alt);
    const bool changed = chord != *target_;
    // Remembers the chord before stop clears target_, so takeChanged can report it once.
    if (changed) changed_ = target_;
    *target_ = chord;
    stop();
    return changed;
}

bool ChordCapture::takeChanged(const Chord* chord) {
    if (!chord || changed_ != chord) return false;
    changed_ = nullptr;
    return true;
}

bool isModifierScancode(int scancode) { return scancode >= 224 && scancode <= 231; }

Chord chordOf(int scancode, bool ctrl, bool shift, bool alt) {
    // Scancodes up to 511 stay below the modifier bits: scancode 4 with Ctrl gives 0x10004.
    return scancode | (ctrl ? 0x10000 : 0) | (shift ? 0x20000 : 0) | (alt ? 0x40000 : 0);
}

}  // namespace qb::app
