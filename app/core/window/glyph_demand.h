#pragma once
// The characters the window draws beyond its interface's own ranges: which of them an installed
// font has, which the font atlas lacks and waits for, and the set the atlas is baked with. The
// atlas grows between frames while the set has room; once it is full, the set becomes the
// characters the last frames drew, so that what the screen shows draws. A character that no
// font has, or that found no room while the screen kept showing it, makes no bake.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qb::app {

class GlyphDemand {
public:
    // The atlas holds 16-bit characters; those past U+FFFF never draw.
    static constexpr std::size_t kCodeSpace = 0x10000;
    // At most this many characters join the interface's ranges (a bound on the atlas's size).
    static constexpr std::size_t kMaxInUse = 6000;
    using CharacterSet = std::bitset<kCodeSpace>;

    // A bound below kMaxInUse may be given, never one above it.
    explicit GlyphDemand(std::size_t maxInUse = kMaxInUse);

    // After each bake: the characters the fonts in the atlas have.
    void setCovered(const CharacterSet& covered);
    // A character a frame draws (past ASCII) and whether the atlas has it. Control and
    // private-use characters (the text boxes' stand-ins) are left aside: they draw as the
    // atlas's fallback mark.
    void note(char32_t c, bool inAtlas);
    // The frame's drawing is over: each character it drew that the atlas lacks waits for the
    // next bake when a font has it, it is not in use already and it was not left out for want of
    // room while the frames since drew the same characters.
    void endFrame();
    bool pending() const { return !pending_.empty(); }
    // Between frames: the waiting characters join those in use when there is room for them all.
    // Else those in use become the characters the last two frames drew, up to the bound: the
    // last frame's before the one's before it, of each those in use before new ones, new ones
    // in the order drawn; the others drawn are left out. True when that let a waiting character
    // in (the atlas is to be baked again); the waiting ones are taken either way.
    bool take();
    // Sorted.
    const std::vector<char16_t>& inUse() const { return inUse_; }
    std::size_t maxInUse() const { return maxInUse_; }
    // How many bakes told their fonts' characters: texts measured before it changed are
    // measured again.
    std::uint32_t bakes() const { return bakes_; }

private:
    // The characters drawn that a frame keeps: those in use, and those the atlas lacks that a font has.
    bool tracked(char16_t c, bool inAtlas) const;
    bool grow(const std::vector<char16_t>& waiting);
    bool refill(const std::vector<char16_t>& waiting);

    std::size_t maxInUse_;
    std::uint32_t bakes_ = 0;
    CharacterSet covered_;
    CharacterSet used_;      // inUse_ as a set
    CharacterSet refused_;   // left out for want of room, while the frames draw the same
    CharacterSet drawing_;   // drawn by the frame being drawn
    std::vector<char16_t> drawingOrder_;
    std::vector<char16_t> lastFrame_;     // in the order drawn
    std::vector<char16_t> frameBefore_;   // the same, of the frame before the last
    std::vector<char16_t> pending_;
    std::vector<char16_t> inUse_;
};

// The bound a test asks for (a whole number from 1 to kMaxInUse); kMaxInUse for anything else.
std::size_t glyphBoundFrom(const char* value);

}  // namespace qb::app
