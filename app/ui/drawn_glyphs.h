#pragma once
// The characters of drawn texts against the font that draws them: which the atlas has and which
// it lacks (noted for the atlas to be baked again between frames) and how many of a text's
// characters cannot be drawn.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/core/window/glyph_demand.h"

namespace qb::app {

// The demand the window's text drawing notes into, kept in ImGui's user data: none until the
// window sets it.
void setGlyphDemand(GlyphDemand* demand);
GlyphDemand* glyphDemand();

// Notes every code point past ASCII in the text, and whether the font has a glyph for it.
void noteDrawnGlyphs(GlyphDemand& demand, const ImFont& font, std::string_view text);

// Changes whenever the atlas is baked again, so that texts measured with the old one are
// measured again: the window's count of bakes, or without a demand the font's glyph count.
std::int32_t atlasVersion(const ImFont& font);

// How many of the text's characters (as a reader counts them) the font cannot draw: each that
// holds a code point without a glyph, a character past U+FFFF or a byte that is not UTF-8. Line
// breaks are not drawn and do not count.
std::size_t countMissingGlyphs(const ImFont& font, std::string_view text);

// The lines of an unwrapped text drawn at y with the line height that can show between clipTop
// and clipBottom, as ImGui's text drawing skips the others; a wrapped text whole.
std::string_view visibleLines(std::string_view text, float y, float lineHeight, float clipTop, float clipBottom,
                              bool wrapped);

}  // namespace qb::app
