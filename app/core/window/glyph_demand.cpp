/*
 * Decides which characters beyond the interface's ranges the font atlas is baked with. While a
 * frame draws, note collects each candidate once; endFrame puts those that need a bake on the
 * waiting list and shifts the history of the last two frames; take, between frames, adds the
 * waiting ones or rebuilds the set from that history. After a bake setCovered has to report the
 * fonts' characters, since note judges by them what is worth waiting for.
 */
#include "app/core/window/glyph_demand.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace qb::app {

namespace {

bool growable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;  // control characters
    if (c >= 0xD800 && c <= 0xF8FF) return false;             // surrogates and private use
    // This bound also makes the cast to char16_t in note lossless.
    return c < GlyphDemand::kCodeSpace;
}

}  // namespace

GlyphDemand::GlyphDemand(std::size_t maxInUse) : maxInUse_(std::min(maxInUse, kMaxInUse)) {}

void GlyphDemand::setCovered(const CharacterSet& covered) {
    covered_ = covered;
    ++bakes_;
}

bool GlyphDemand::tracked(char16_t c, bool inAtlas) const {
    // Characters in use are recorded even when the atlas has them, because refill builds the new
    // set from the recorded frames alone and would otherwise drop them.
    if (used_.test(c)) return true;
    // Had by the atlas and not in use: in the interface's ranges.
    return !inAtlas && covered_.test(c);
}

void GlyphDemand::note(char32_t c, bool inAtlas) {
    if (!growable(c)) return;
    const auto c16 = static_cast<char16_t>(c);
    if (drawing_.test(c16) || !tracked(c16, inAtlas)) return;
    drawing_.set(c16);
    drawingOrder_.push_back(c16);
}

void GlyphDemand::endFrame() {
    // Once the screen changes, what found no room may find it.
    if (drawingOrder_ != lastFrame_) refused_.reset();
    for (char16_t c : drawingOrder_) {
        drawing_.reset(c);
        if (!used_.test(c) && !refused_.test(c)) pending_.push_back(c);
    }
    // The swaps come after the comparison with lastFrame_ and in this order: the last frame
    // becomes the one before, this frame the last, and the oldest buffer is cleared for reuse.
    frameBefore_.swap(lastFrame_);
    lastFrame_.swap(drawingOrder_);
    drawingOrder_.clear();
}

bool GlyphDemand::take() {
    if (pending_.empty()) return false;
    std::vector<char16_t> waiting;
    waiting.swap(pending_);
    // Several frames may have ended since the last call, so a character can wait twice; unique
    // finds repeats only when they are neighbours.
    std::sort(waiting.begin(), waiting.end());
    waiting.erase(std::unique(waiting.begin(), waiting.end()), waiting.end());
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [this](char16_t c) { return used_.test(c); }),
                  waiting.end());
    if (waiting.empty()) return false;
    // With a bound of 100 and 98 in use, two waiting characters grow the set and three refill it.
    return inUse_.size() + waiting.size() <= maxInUse_ ? grow(waiting) : refill(waiting);
}

bool GlyphDemand::grow(const std::vector<char16_t>& waiting) {
    for (char16_t c : waiting) used_.set(c);
    inUse_.insert(inUse_.end(), waiting.begin(), waiting.end());
    std::sort(inUse_.begin(), inUse_.end());
    return true;
}

bool GlyphDemand::refill(const std::vector<char16_t>& waiting) {
    CharacterSet chosen;
    std::vector<char16_t> next;
    const auto choose = [&](const std::vector<char16_t>& frame, bool used) {
        for (char16_t c : frame) {
            if (next.size() >= maxInUse_) return;
            if (used_.test(c) != used || chosen.test(c)) continue;
            chosen.set(c);
            next.push_back(c);
        }
    };
    for (const std::vector<char16_t>* frame : {&lastFrame_, &frameBefore_}) {
        choose(*frame, true);
        choose(*frame, false);
    }
    const bool joins = std::any_of(waiting.begin(), waiting.end(), [&](char16_t c) { return chosen.test(c); });
    // What is left out waits no more while the frames keep drawing it, so that a screen
    // showing more than the bound does not bake again and again.
    if (!joins) {
        for (char16_t c : waiting) refused_.set(c);
        return false;
    }
    refused_.reset();
    for (const std::vector<char16_t>* frame : {&lastFrame_, &frameBefore_})
        for (char16_t c : *frame)
            if (!chosen.test(c)) refused_.set(c);
    std::sort(next.begin(), next.end());
    inUse_.swap(next);
    used_ = chosen;
    return true;
}

std::size_t glyphBoundFrom(const char* value) {
    if (!value) return GlyphDemand::kMaxInUse;
    const char* end = value + std::strlen(value);
    std::size_t bound = 0;
    // For an unsigned type no sign or leading space is accepted, and the whole text must be used
    // up: "12" gives 12, while "12x", "+12", "0" and "6001" give 6000.
    const auto [at, error] = std::from_chars(value, end, bound);
    if (error != std::errc() || at != end || bound == 0 || bound > GlyphDemand::kMaxInUse)
        return GlyphDemand::kMaxInUse;
    return bound;
}

}  // namespace qb::app
