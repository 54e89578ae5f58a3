#pragma once
// The interface fonts: a chosen font file, else a system font, else ImGui's built-in one,
// with a symbol font and, where installed, a CJK font merged in; baked at one pixel size.
#include <imgui.h>

#include <string>
#include <vector>

#include "app/core/settings/font_file.h"

namespace qb::app {

// Latin with its extensions, Greek, Cyrillic, general punctuation and the symbols the
// widgets draw; zero-terminated pairs that live for the whole run.
const ImWchar* interfaceGlyphRanges();
// Kana, CJK punctuation and full-width forms, the common Chinese and Japanese ideographs and
// Hangul.
const ImWchar* cjkGlyphRanges();

// True when checkFontFile finds nothing wrong with the file.
bool isUsableFontFile(const std::string& path);

// Where fonts are looked for; the defaults are Debian's font packages.
struct FontSources {
    std::vector<std::string> systemFonts;  // tried in order when the crisp font is on
    std::vector<std::string> symbolFonts;  // merged into a file font, first usable one
    std::string cjkFont;                   // merged when usable
};
FontSources debianFontSources();

// What to bake.
struct FontRequest {
    std::string customPath;  // empty: none
    bool crisp = true;
    float sizePixels = 16;
};

struct FontResult {
    std::string label;     // the loaded file's name, or "built-in"
    bool fromFile = false;
    bool cjk = false;      // the CJK font was merged
    FontFileProblem customProblem = FontFileProblem::none;  // why the custom font was not used
};

// Clears the atlas and fills it: the custom font when usable, else the first usable system
// font (crisp on), else the built-in font. Never leaves the atlas unusable.
FontResult buildFontAtlas(ImFontAtlas& atlas, const FontRequest& request, const FontSources& sources);

}  // namespace qb::app
