#include "app/core/window/glyph_demand.h"

#include <algorithm>

namespace qb::app {

namespace {

bool growable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;  // control characters
    if (c >= 0xD800 && c <= 0xF8FF) return false;             // surrogates and private use
    return c < GlyphDemand::kCodeSpace;
}

}  // namespace

void GlyphDemand::setCovered(const CharacterSet& covered) {
    covered_ = covered;
    tried_.reset();
    for (char16_t c : inUse_) tried_.set(c);
    for (char16_t c : pending_) tried_.set(c);
}

void GlyphDemand::note(char32_t c) {
    if (!growable(c) || tried_.test(c)) return;
    tried_.set(c);
    if (covered_.test(c)) pending_.push_back(static_cast<char16_t>(c));
}

bool GlyphDemand::take() {
    const std::size_t before = inUse_.size();
    for (char16_t c : pending_) {
        if (inUse_.size() >= kMaxInUse) break;
        inUse_.push_back(c);
    }
    pending_.clear();
    if (inUse_.size() == before) return false;
    std::sort(inUse_.begin(), inUse_.end());
    return true;
}

}  // namespace qb::app
