/*
 * Works out which characters each font of a list has from the character map that stb_truetype
 * selects. Adding a font turns its bytes into a bit set, through a direct reader for formats 4 and
 * 12 or slower queries to the library for the rest. The sets stay in the order the fonts were
 * added, which decides the font a lookup returns, and their union is kept beside them.
 */
#include "app/ui/font_coverage.h"

#include <stb_truetype.h>

#include <cstdint>

namespace qb::app {

namespace {

using CharacterSet = GlyphDemand::CharacterSet;

// A view of bytes it does not own, read as big-endian numbers. u16 and u32 check nothing
// themselves, so has() must pass for the range first.
struct Bytes {
    const unsigned char* data;
    std::size_t size;
    // Subtracting instead of adding at and n keeps a huge offset from wrapping round and passing.
    bool has(std::size_t at, std::size_t n) const { return at <= size && n <= size - at; }
    std::uint32_t u16(std::size_t at) const { return (std::uint32_t(data[at]) << 8) | data[at + 1]; }
    std::uint32_t u32(std::size_t at) const { return (u16(at) << 16) | u16(at + 2); }
};

// Format 4: segments of 16-bit characters, each mapped by a delta or through a glyph array.
bool readFormat4(const Bytes& b, std::size_t map, CharacterSet& has) {
    if (!b.has(map, 14)) return false;
    const std::size_t segments = b.u16(map + 6) / 2;
    // Four parallel arrays follow the 14-byte header; the extra 2 skips the padding between the
    // end and start codes.
    const std::size_t ends = map + 14, starts = ends + segments * 2 + 2, deltas = starts + segments * 2,
                      rangeOffsets = deltas + segments * 2;
    if (!b.has(rangeOffsets, segments * 2)) return false;
    for (std::size_t s = 0; s < segments; ++s) {
        const std::uint32_t first = b.u16(starts + s * 2), last = b.u16(ends + s * 2);
        const std::uint32_t delta = b.u16(deltas + s * 2), rangeOffset = b.u16(rangeOffsets + s * 2);
        for (std::uint32_t c = first; c <= last && c < GlyphDemand::kCodeSpace; ++c) {
            std::uint32_t glyph = 0;
            if (rangeOffset == 0) {
                // The sum wraps at 16 bits, so a delta can act as a negative number: 0x41 with
                // delta 0xFFE2 gives glyph 0x23.
                glyph = (c + delta) & 0xFFFF;
            } else {
                // The range offset counts from the position of its own entry, not from the start
                // of the map.
                const std::size_t at = rangeOffsets + s * 2 + rangeOffset + (c - first) * 2;
                if (!b.has(at, 2)) break;
                glyph = b.u16(at);  // as the rasteriser reads it: the delta is not added here
            }
            if (glyph != 0) has.set(c);
        }
    }
    return true;
}

// Format 12: groups of characters mapped to consecutive glyphs.
bool readFormat12(const Bytes& b, std::size_t map, CharacterSet& has) {
    if (!b.has(map, 16)) return false;
    const std::size_t groups = b.u32(map + 12);
    // Dividing the bytes left by the group size avoids overflow in groups * 12.
    if (groups > (b.size - map - 16) / 12) return false;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t at = map + 16 + g * 12;
        const std::uint32_t first = b.u32(at), last = b.u32(at + 4), glyph = b.u32(at + 8);
        // Glyph 0 means missing, so a group starting at glyph 0 lacks only its first character;
        // the next one maps to glyph 1.
        for (std::uint32_t c = first; c <= last && c < GlyphDemand::kCodeSpace; ++c)
            if (glyph != 0 || c != first) has.set(c);
    }
    return true;
}

}  // namespace

void FontCoverage::add(const std::string& bytes) {
    CharacterSet has;
    const Bytes b{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
    stbtt_fontinfo info;
    const int offset = bytes.empty() ? -1 : stbtt_GetFontOffsetForIndex(b.data, 0);
    if (offset >= 0 && stbtt_InitFont(&info, b.data, offset) && info.index_map > 0) {
        // The map the atlas's rasteriser chose; read whole for the common formats, else asked
        // character by character.
        const std::size_t map = static_cast<std::size_t>(info.index_map);
        const std::uint32_t format = b.has(map, 2) ? b.u16(map) : 0;
        const bool read = (format == 4 && readFormat4(b, map, has)) || (format == 12 && readFormat12(b, map, has));
        if (!read) {
            has.reset();
            for (std::size_t c = 1; c < GlyphDemand::kCodeSpace; ++c)
                if (stbtt_FindGlyphIndex(&info, static_cast<int>(c)) != 0) has.set(c);
        }
    }
    all_ |= has;
    // A font that could not be read still adds an empty set, so indices keep matching the order of
    // the calls.
    fonts_.push_back(has);
}

int FontCoverage::fontFor(char32_t c) const {
    if (c >= GlyphDemand::kCodeSpace) return -1;
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i].test(c)) return static_cast<int>(i);
    return -1;
}

}  // namespace qb::app
