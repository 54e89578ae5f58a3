#include "app/ui/fonts.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/core/path_parts.h"
#include "app/ui/font_coverage.h"

namespace qb::app {

const ImWchar* interfaceGlyphRanges() {
    static const ImWchar ranges[] = {
        0x0020, 0x024F,  // Basic Latin, Latin-1, Latin Extended-A and B
        0x0250, 0x02FF,  // IPA extensions, spacing modifiers
        0x0300, 0x036F,  // combining marks
        0x0370, 0x03FF,  // Greek
        0x0400, 0x052F,  // Cyrillic and its supplement
        0x1E00, 0x1FFF,  // Latin Extended Additional, Greek Extended
        0x2000, 0x206F,  // general punctuation
        0x20A0, 0x20CF,  // currency
        0x2100, 0x215F,  // letterlike symbols, number forms
        0x2190, 0x21FF,  // arrows
        0x2200, 0x22FF,  // mathematical operators
        0x2300, 0x23FF,  // technical
        0x2500, 0x25FF,  // box drawing, blocks, geometric shapes
        0x2600, 0x27BF,  // miscellaneous symbols, dingbats
        0xFFFD, 0xFFFD,  // replacement character
        0,
    };
    return ranges;
}

std::vector<ImWchar> glyphRangesWith(const ImWchar* ranges, const std::vector<char16_t>& characters) {
    std::vector<std::pair<unsigned, unsigned>> spans;
    for (const ImWchar* r = ranges; r && r[0] && r[1]; r += 2) spans.emplace_back(r[0], r[1]);
    for (char16_t c : characters)
        if (c != 0) spans.emplace_back(c, c);
    std::sort(spans.begin(), spans.end());
    std::vector<ImWchar> out;
    for (const auto& [first, last] : spans) {
        if (!out.empty() && first <= static_cast<unsigned>(out.back()) + 1) {
            out.back() = static_cast<ImWchar>(std::max<unsigned>(out.back(), last));
        } else {
            out.push_back(static_cast<ImWchar>(first));
            out.push_back(static_cast<ImWchar>(last));
        }
    }
    out.push_back(0);
    return out;
}

bool isUsableFontFile(const std::string& path) { return checkFontFile(path) == FontFileProblem::none; }

FontSources debianFontSources() {
    return {{"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
            {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
            "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
            "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf"};
}

namespace {

ImFontConfig fileConfig() {
    ImFontConfig config;
    config.OversampleH = 3;
    config.OversampleV = 2;
    return config;
}

// Each font's characters are counted and the atlas bakes from the cached bytes, which it does not
// own: they are released (ClearInputData) before the bake ends.
class FontBaker {
public:
    FontBaker(ImFontAtlas& atlas, const FontRequest& request, FontFileCache& files)
        : atlas_(atlas),
          files_(files),
          size_(request.sizePixels),
          all_(glyphRangesWith(interfaceGlyphRanges(), request.inUse)),
          inUse_(glyphRangesWith(nullptr, request.inUse)) {}

    // The whole set: the interface's ranges and the characters in use.
    const ImWchar* all() const { return all_.data(); }
    // The characters in use alone; nullptr when there are none.
    const ImWchar* inUse() const { return inUse_.size() > 1 ? inUse_.data() : nullptr; }

    // Adds the font file with the ranges (none: only its characters are counted); false when
    // it is not a usable font. A font merged into a file font is sized so that its em matches
    // that font's: the size given to the atlas spans a font's ascent and descent, which some
    // scripts' fonts make tall (Devanagari would come out a third smaller).
    bool add(const std::string& path, const ImFontConfig& config, const ImWchar* ranges) {
        const std::string& bytes = files_.bytes(path);
        if (bytes.empty()) return false;
        coverage_.add(bytes);
        const float height = heightPerEm(bytes);
        if (!config.MergeMode) primaryHeight_ = height;
        if (!ranges) return true;
        const float size = config.MergeMode && primaryHeight_ > 0 && height > 0 ? size_ * height / primaryHeight_ : size_;
        ImFontConfig copy = config;
        copy.FontDataOwnedByAtlas = false;
        std::snprintf(copy.Name, sizeof copy.Name, "%s, %.0fpx", baseNameOf(path).c_str(), size);
        // Only read: the rasteriser takes the bytes as constant.
        atlas_.AddFontFromMemoryTTF(const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()), size, &copy,
                                    ranges);
        return true;
    }
    void addBuiltIn() {
        ImFontConfig config;
        config.SizePixels = size_;
        atlas_.AddFontDefault(&config);
    }
    const GlyphDemand::CharacterSet& covered() const { return coverage_.all(); }

private:
    // The font's ascent and descent over its em; 0 when unknown.
    static float heightPerEm(const std::string& bytes) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        stbtt_fontinfo info;
        if (!stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0))) return 0;
        int ascent = 0, descent = 0, gap = 0;
        stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
        return static_cast<float>(ascent - descent) * stbtt_ScaleForMappingEmToPixels(&info, 1);
    }

    ImFontAtlas& atlas_;
    FontFileCache& files_;
    float size_;
    float primaryHeight_ = 0;  // of the file font the others merge into
    std::vector<ImWchar> all_;
    std::vector<ImWchar> inUse_;
    FontCoverage coverage_;
};

// The fonts that lend the characters in use: a CJK font (many glyphs, so no oversampling keeps
// the atlas small), then a Devanagari font.
void addScriptFonts(FontBaker& baker, const FontSources& sources, FontResult& result) {
    ImFontConfig cjk;
    cjk.MergeMode = true;
    cjk.OversampleH = 1;
    cjk.OversampleV = 1;
    result.cjk = !sources.cjkFont.empty() && baker.add(sources.cjkFont, cjk, baker.inUse()) && baker.inUse();
    ImFontConfig devanagari = fileConfig();
    devanagari.MergeMode = true;
    result.devanagari = !sources.devanagariFont.empty() &&
                        baker.add(sources.devanagariFont, devanagari, baker.inUse()) && baker.inUse();
}

FontResult loaded(const std::string& label, bool fromFile) {
    FontResult result;
    result.label = label;
    result.fromFile = fromFile;
    return result;
}

// The atlas built and its fonts' data released; the built-in font alone should it fail.
FontResult finish(ImFontAtlas& atlas, FontResult result, FontBaker& baker) {
    if (atlas.Build()) {
        result.covered = baker.covered();
    } else {
        atlas.Clear();
        baker.addBuiltIn();
        atlas.Build();
        result = loaded("built-in", false);
    }
    atlas.ClearInputData();
    return result;
}

// The custom font when it was found usable, else the first usable system font (crisp on), else
// the built-in font; the symbol font merged into a file font, and the script fonts after.
FontResult bake(ImFontAtlas& atlas, const FontRequest& request, bool customUsable, const FontSources& sources,
               FontFileCache& files) {
    atlas.Clear();
    FontBaker baker(atlas, request, files);
    const ImFontConfig config = fileConfig();
    FontResult result;
    if (customUsable && baker.add(request.customPath, config, baker.all()))
        result = loaded(baseNameOf(request.customPath), true);
    if (!result.fromFile && request.crisp) {
        for (const std::string& path : sources.systemFonts) {
            if (baker.add(path, config, baker.all())) {
                result = loaded(baseNameOf(path), true);
                break;
            }
        }
    }
    if (!result.fromFile) {
        result = loaded("built-in", false);
        baker.addBuiltIn();
    }
    // Into a file font the symbol font brings the interface's ranges too; the built-in font
    // borrows only the characters in use.
    ImFontConfig merge = config;
    merge.MergeMode = true;
    for (const std::string& path : sources.symbolFonts)
        if (baker.add(path, merge, result.fromFile ? baker.all() : baker.inUse())) break;
    addScriptFonts(baker, sources, result);
    return finish(atlas, std::move(result), baker);
}

}  // namespace

FontResult buildFontAtlas(ImFontAtlas& atlas, const FontRequest& request, const FontSources& sources,
                          FontFileCache* files) {
    FontFileCache once;
    FontFileCache& cache = files ? *files : once;
    FontFileProblem problem = FontFileProblem::none;
    if (!request.customPath.empty()) cache.bytes(request.customPath, &problem);
    FontResult result =
        bake(atlas, request, !request.customPath.empty() && problem == FontFileProblem::none, sources, cache);
    result.customProblem = problem;
    return result;
}

}  // namespace qb::app
