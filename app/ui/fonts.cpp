#include "app/ui/fonts.h"

#include "app/core/path_parts.h"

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

const ImWchar* cjkGlyphRanges() {
    // Built once, on the user-interface thread; ImGui keeps the pointer until the atlas is baked.
    static const ImVector<ImWchar> ranges = [] {
        ImFontGlyphRangesBuilder builder;
        ImFontAtlas scratch;
        builder.AddRanges(scratch.GetGlyphRangesChineseSimplifiedCommon());
        builder.AddRanges(scratch.GetGlyphRangesJapanese());
        builder.AddRanges(scratch.GetGlyphRangesKorean());
        ImVector<ImWchar> out;
        builder.BuildRanges(&out);
        return out;
    }();
    return ranges.Data;
}

bool isUsableFontFile(const std::string& path) { return checkFontFile(path) == FontFileProblem::none; }

FontSources debianFontSources() {
    return {{"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
            {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
            "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"};
}

namespace {

ImFontConfig fileConfig() {
    ImFontConfig config;
    config.OversampleH = 3;
    config.OversampleV = 2;
    return config;
}

bool addFile(ImFontAtlas& atlas, const std::string& path, float size, const ImFontConfig& config,
             const ImWchar* ranges) {
    return isUsableFontFile(path) && atlas.AddFontFromFileTTF(path.c_str(), size, &config, ranges) != nullptr;
}

void mergeCjk(ImFontAtlas& atlas, const std::string& path, float size, FontResult& result) {
    if (path.empty() || !isUsableFontFile(path)) return;
    // Thousands of glyphs: no oversampling keeps the atlas small.
    ImFontConfig config;
    config.MergeMode = true;
    config.OversampleH = 1;
    config.OversampleV = 1;
    result.cjk = atlas.AddFontFromFileTTF(path.c_str(), size, &config, cjkGlyphRanges()) != nullptr;
}

FontResult addBuiltIn(ImFontAtlas& atlas, float size, const std::string& cjkFont) {
    atlas.Clear();
    ImFontConfig config;
    config.SizePixels = size;
    atlas.AddFontDefault(&config);
    FontResult result{"built-in", false, false};
    mergeCjk(atlas, cjkFont, size, result);
    if (result.cjk && !atlas.Build()) {
        atlas.Clear();
        atlas.AddFontDefault(&config);
        result.cjk = false;
    }
    return result;
}

}  // namespace

namespace {

// The custom font when it was found usable, else the first usable system font (crisp on), else
// the built-in font; symbol and CJK fonts merged into a file font.
FontResult bake(ImFontAtlas& atlas, const FontRequest& request, bool customUsable, const FontSources& sources) {
    atlas.Clear();
    const ImFontConfig config = fileConfig();
    FontResult result;
    if (customUsable &&
        atlas.AddFontFromFileTTF(request.customPath.c_str(), request.sizePixels, &config, interfaceGlyphRanges()))
        result = {baseNameOf(request.customPath), true, false};
    if (!result.fromFile && request.crisp) {
        for (const std::string& path : sources.systemFonts) {
            atlas.Clear();
            if (addFile(atlas, path, request.sizePixels, config, interfaceGlyphRanges())) {
                result = {baseNameOf(path), true, false};
                break;
            }
        }
    }
    if (!result.fromFile) return addBuiltIn(atlas, request.sizePixels, sources.cjkFont);

    ImFontConfig merge = config;
    merge.MergeMode = true;
    for (const std::string& path : sources.symbolFonts) {
        if (addFile(atlas, path, request.sizePixels, merge, interfaceGlyphRanges())) break;
    }
    mergeCjk(atlas, sources.cjkFont, request.sizePixels, result);
    // Checked fonts bake; should one still fail, the built-in font takes over.
    if (!atlas.Build()) return addBuiltIn(atlas, request.sizePixels, "");
    return result;
}

}  // namespace

FontResult buildFontAtlas(ImFontAtlas& atlas, const FontRequest& request, const FontSources& sources) {
    const FontFileProblem problem =
        request.customPath.empty() ? FontFileProblem::none : checkFontFile(request.customPath);
    FontResult result = bake(atlas, request, !request.customPath.empty() && problem == FontFileProblem::none, sources);
    result.customProblem = problem;
    return result;
}

}  // namespace qb::app
