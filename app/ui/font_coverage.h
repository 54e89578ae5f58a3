#pragma once
// Which font of a list has which character, read from the fonts' character maps; the first
// font that has a character is the one the atlas draws it from.
#include <string>
#include <vector>

#include "app/core/window/glyph_demand.h"

namespace qb::app {

class FontCoverage {
public:
    // Adds the characters of a font file's bytes (checked with readFontFile; of a collection,
    // its first font, the one the atlas bakes).
    void add(const std::string& bytes);
    // The index of the first font added that has the character; -1 when none has it.
    int fontFor(char32_t c) const;
    // Every character some font has.
    const GlyphDemand::CharacterSet& all() const { return all_; }

private:
    std::vector<GlyphDemand::CharacterSet> fonts_;
    GlyphDemand::CharacterSet all_;
};

}  // namespace qb::app
