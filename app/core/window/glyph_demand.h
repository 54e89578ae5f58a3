#pragma once
// The characters the window draws that its font atlas lacks: which of them an installed font
// has, which were tried already, and the set the atlas is baked with beside the interface's own
// ranges. The atlas grows between frames; a character is tried once, so one no font has never
// makes the atlas rebuild again.
#include <bitset>
#include <cstddef>
#include <vector>

namespace qb::app {

class GlyphDemand {
public:
    // The atlas holds 16-bit characters; those past U+FFFF never draw.
    static constexpr std::size_t kCodeSpace = 0x10000;
    // At most this many characters join the interface's ranges (a bound on the atlas's size).
    static constexpr std::size_t kMaxInUse = 6000;
    using CharacterSet = std::bitset<kCodeSpace>;

    // The characters the fonts in the atlas have. Characters tried before and not in use are
    // tried again, since the fonts changed.
    void setCovered(const CharacterSet& covered);
    // A character drawn that the atlas lacks: waits for the next rebuild when a font has it and
    // it was not tried. Control and private-use characters (the text boxes' stand-ins) are
    // never added: they draw as the atlas's fallback mark.
    void note(char32_t c);
    bool pending() const { return !pending_.empty(); }
    // The waiting characters join those in use (up to kMaxInUse); true when that set grew.
    bool take();
    // Sorted.
    const std::vector<char16_t>& inUse() const { return inUse_; }

private:
    CharacterSet covered_;
    CharacterSet tried_;
    std::vector<char16_t> pending_;
    std::vector<char16_t> inUse_;
};

}  // namespace qb::app
