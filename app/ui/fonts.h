#pragma once
// The interface fonts: a chosen font file, else a system font, else ImGui's built-in one, with a
// symbol font merged in; a CJK and a Devanagari font lend the characters in use that the fonts
// before them lack. Baked at one pixel size with the interface's ranges and the characters in use.
#include <imgui.h>

#include <string>
#include <vector>

#include "app/core/window/glyph_demand.h"
#include "app/core/settings/font_file.h"

namespace qb::app {

// Latin with its extensions, Greek, Cyrillic, general punctuation and the symbols the
// widgets draw; zero-terminated pairs that live for the whole run.
const ImWchar* interfaceGlyphRanges();

// The zero-terminated pairs of ranges (none for nullptr) with the characters added: sorted,
// overlapping and touching ranges joined, zero-terminated.
std::vector<ImWchar> glyphRangesWith(const ImWchar* ranges, const std::vector<char16_t>& characters);

// True when checkFontFile finds nothing wrong with the file.
bool isUsableFontFile(const std::string& path);

// Where fonts are looked for; the defaults are Debian's font packages.
struct FontSources {
    std::vector<std::string> systemFonts;  // tried in order when the crisp font is on
    std::vector<std::string> symbolFonts;  // merged into a file font, first usable one
    std::string cjkFont;                   // lends the characters in use that the fonts before lack
    std::string devanagariFont;            // the same, after the CJK font
};
FontSources debianFontSources();

// What to bake.
struct FontRequest {
    std::string customPath;  // empty: none
    bool crisp = true;
    float sizePixels = 16;
    std::vector<char16_t> inUse;  // characters baked beside the interface's ranges
};

struct FontResult {
    std::string label;     // the loaded file's name, or "built-in"
    bool fromFile = false;
    bool cjk = false;         // the CJK font lent characters
    bool devanagari = false;  // the Devanagari font lent characters
    FontFileProblem customProblem = FontFileProblem::none;  // why the custom font was not used
    GlyphDemand::CharacterSet covered;  // every character the atlas's fonts have
};

// Clears the atlas and fills it: the custom font when usable, else the first usable system
// font (crisp on), else the built-in font. Never leaves the atlas unusable. The font files come
// from the cache when one is given (read once for this call otherwise); the atlas keeps no
// reference to them once built.
FontResult buildFontAtlas(ImFontAtlas& atlas, const FontRequest& request, const FontSources& sources,
                          FontFileCache* files = nullptr);

}  // namespace qb::app
