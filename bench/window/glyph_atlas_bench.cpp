// The font atlas for a 5,000-character Chinese article: its characters gathered as a frame draws
// them, and the atlas rebuilt with them at 100 % and 150 % from the font files read before, as
// the window does between frames. Counters: the
// characters in use, the atlas's texture size, atlas_MB (its pixels kept in memory, alpha and
// RGBA) and texture_MB (the texture handed to the graphics driver). Beside it, the atlas at
// start-up (no characters in use) and one baked with ImGui's whole common Chinese, Japanese and
// Korean ranges, as the window did before it grew its atlas on demand. A long day: 20 articles of
// 1,500 different Chinese characters each shown one after another, the atlas baked again between
// frames as the window does once it is full; counted are the bakes (bakes_again: those a frame
// drawing the same article made), their time, the characters left as boxes, the most characters
// in use and the largest texture.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/core/article/preview_blocks.h"
#include "app/core/article/source_fetch.h"
#include "app/core/window/glyph_demand.h"
#include "app/ui/drawn_glyphs.h"
#include "app/ui/fonts.h"
#include "core/helpers.h"
#include "core/text_characters.h"
#include "core/utf8_codec.h"
// The headless ImGui context of the window tests.
#include "app/ui/headless_imgui.h"

namespace {

constexpr std::size_t kCharacters = 5000;

// The saved Chinese news page's article, then sentences of ImGui's 2,500 common Chinese
// characters drawn as often as words of a language are (the k-th most often about 1/k of the
// time), until the text holds kCharacters characters: about as many different characters as a
// long article has.
std::string chineseArticle() {
    const std::string page = (std::filesystem::path(QB_FIXTURES_DIR) / "web-pages" / "qq" / "source.html").string();
    qb::RawInput raw{qb::InputKind::html, qb::readFile(page), "https://news.qq.com/a/page.htm", {}};
    const qb::Article article = qb::app::extractArticle(raw, {});
    std::string text;
    for (const qb::app::PreviewBlock& block : qb::app::previewBlocks(article)) text += block.text + "\n";
    std::vector<char32_t> common;
    ImFontAtlas scratch;
    for (const ImWchar* r = scratch.GetGlyphRangesChineseSimplifiedCommon(); r[0]; r += 2)
        for (char32_t c = r[0]; c <= r[1]; ++c)
            if (c >= 0x4E00) common.push_back(c);
    std::vector<double> weights;
    for (std::size_t k = 1; k <= common.size(); ++k) weights.push_back(1.0 / static_cast<double>(k));
    std::mt19937 random(5000);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    for (std::size_t n = qb::characterStarts(text).size() - 1; n < kCharacters; ++n) {
        qb::detail::appendUtf8(text, common[pick(random)]);
        if (n % 40 == 39) qb::detail::appendUtf8(text, 0x3002);  // 。
    }
    return qb::firstCharacters(text, kCharacters);
}

// The characters of the article that the start-up atlas lacks, as a frame gathers them.
std::vector<char16_t> charactersInUse(const std::string& text) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const qb::app::FontResult r = qb::app::buildFontAtlas(atlas, {"", true, 16, {}}, qb::app::debianFontSources());
    qb::app::GlyphDemand demand;
    demand.setCovered(r.covered);
    qb::app::noteDrawnGlyphs(demand, *atlas.Fonts[0], text);
    demand.endFrame();
    demand.take();
    return demand.inUse();
}

void report(benchmark::State& state, const std::vector<char16_t>& inUse) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    const double area = static_cast<double>(w) * h;
    state.counters["in_use"] = static_cast<double>(inUse.size());
    state.counters["glyphs"] = atlas.Fonts[0]->Glyphs.Size;
    state.counters["tex_w"] = w;
    state.counters["tex_h"] = h;
    state.counters["atlas_MB"] = area * 5 / (1 << 20);
    state.counters["texture_MB"] = area * 4 / (1 << 20);
}

// One bake as the window makes it: the atlas built, then the RGBA pixels the renderer uploads.
// A growth bakes from the font files read before; start-up reads them.
void rebuild(benchmark::State& state, const std::vector<char16_t>& inUse, float scale, bool filesRead) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    qb::app::FontFileCache files;
    for (auto _ : state) {
        if (!filesRead) files.clear();
        qb::app::buildFontAtlas(atlas, {"", true, 16 * scale, inUse}, qb::app::debianFontSources(), &files);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
        benchmark::DoNotOptimize(pixels);
    }
    report(state, inUse);
}

void BM_AtlasRebuildChineseArticle(benchmark::State& state) {
    qbtest::HeadlessImGui imgui;
    const std::string text = chineseArticle();
    const std::vector<char16_t> inUse = charactersInUse(text);
    rebuild(state, inUse, static_cast<float>(state.range(0)) / 100, true);
    state.counters["characters"] = static_cast<double>(qb::characterStarts(text).size() - 1);
}

void BM_AtlasAtStartUp(benchmark::State& state) {
    qbtest::HeadlessImGui imgui;
    rebuild(state, {}, static_cast<float>(state.range(0)) / 100, false);
}

// The window's atlas before it grew on demand: every character of ImGui's common Chinese,
// Japanese and Korean ranges that the CJK font has.
void BM_AtlasWholeCommonCjkRanges(benchmark::State& state) {
    qbtest::HeadlessImGui imgui;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const qb::app::FontResult fonts = qb::app::buildFontAtlas(atlas, {"", true, 16, {}}, qb::app::debianFontSources());
    std::vector<char16_t> inUse;
    for (const ImWchar* ranges : {atlas.GetGlyphRangesChineseSimplifiedCommon(), atlas.GetGlyphRangesJapanese(),
                                  atlas.GetGlyphRangesKorean()})
        for (const ImWchar* r = ranges; r[0]; r += 2)
            for (unsigned c = r[0]; c <= r[1]; ++c)
                if (c >= 0x2E80 && fonts.covered.test(c)) inUse.push_back(static_cast<char16_t>(c));
    std::sort(inUse.begin(), inUse.end());
    inUse.erase(std::unique(inUse.begin(), inUse.end()), inUse.end());
    rebuild(state, inUse, static_cast<float>(state.range(0)) / 100, false);
}

// What a frame adds: the article's characters checked against the grown atlas.
void BM_GatherArticleCharacters(benchmark::State& state) {
    qbtest::HeadlessImGui imgui;
    const std::string text = chineseArticle();
    const std::vector<char16_t> inUse = charactersInUse(text);
    const qb::app::FontResult r =
        qb::app::buildFontAtlas(*ImGui::GetIO().Fonts, {"", true, 16, inUse}, qb::app::debianFontSources());
    qb::app::GlyphDemand demand;
    demand.setCovered(r.covered);
    const ImFont& font = *ImGui::GetIO().Fonts->Fonts[0];
    for (auto _ : state) {
        qb::app::noteDrawnGlyphs(demand, font, text);
        demand.endFrame();
    }
    state.counters["pending"] = demand.pending();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Articles of n different characters each, drawn at random from those the fonts have in the
// block of Chinese characters.
std::vector<std::string> articlesOfDistinctCharacters(const qb::app::GlyphDemand::CharacterSet& covered,
                                                      std::size_t articles, std::size_t n) {
    std::vector<char32_t> pool;
    for (char32_t c = 0x4E00; c <= 0x9FA5; ++c)
        if (covered.test(c)) pool.push_back(c);
    std::mt19937 random(20);
    std::vector<std::string> out;
    for (std::size_t a = 0; a < articles; ++a) {
        std::shuffle(pool.begin(), pool.end(), random);
        std::string text;
        for (std::size_t i = 0; i < n; ++i) {
            qb::detail::appendUtf8(text, pool[i]);
            if (i % 40 == 39) text += '\n';
        }
        out.push_back(std::move(text));
    }
    return out;
}

// The window's frames over a long day: each article drawn until a frame finds nothing to add,
// the atlas baked again in between from the files read at start-up; then one more frame.
void BM_AtlasLongDay(benchmark::State& state) {
    qbtest::HeadlessImGui imgui;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const float size = 16 * static_cast<float>(state.range(0)) / 100;
    qb::app::FontFileCache files;
    const qb::app::FontResult start = qb::app::buildFontAtlas(atlas, {"", true, size, {}}, qb::app::debianFontSources(), &files);
    const std::vector<std::string> articles = articlesOfDistinctCharacters(start.covered, 20, 1500);
    double bakes = 0, bakeSeconds = 0, missing = 0, extraBakes = 0, maxInUse = 0, maxTexture = 0;
    for (auto _ : state) {
        qb::app::GlyphDemand demand;
        demand.setCovered(qb::app::buildFontAtlas(atlas, {"", true, size, {}}, qb::app::debianFontSources(), &files).covered);
        const auto frame = [&](const std::string& text) {
            qb::app::noteDrawnGlyphs(demand, *atlas.Fonts[0], text);
            demand.endFrame();
            if (!demand.take()) return false;
            const auto begin = std::chrono::steady_clock::now();
            demand.setCovered(
                qb::app::buildFontAtlas(atlas, {"", true, size, demand.inUse()}, qb::app::debianFontSources(), &files).covered);
            unsigned char* pixels = nullptr;
            int w = 0, h = 0;
            atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
            bakeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            ++bakes;
            maxInUse = std::max(maxInUse, static_cast<double>(demand.inUse().size()));
            maxTexture = std::max(maxTexture, static_cast<double>(w) * h * 4 / (1 << 20));
            return true;
        };
        for (const std::string& text : articles) {
            for (int i = 0; i < 3 && frame(text); ++i) {
            }
            missing += static_cast<double>(qb::app::countMissingGlyphs(*atlas.Fonts[0], text));
            if (frame(text)) ++extraBakes;
        }
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["articles"] = static_cast<double>(articles.size());
    state.counters["bakes"] = bakes / runs;
    state.counters["bakes_again"] = extraBakes / runs;
    state.counters["bake_ms"] = bakes > 0 ? bakeSeconds * 1000 / bakes : 0;
    state.counters["bakes_ms"] = bakeSeconds * 1000 / runs;
    state.counters["boxes"] = missing / runs;
    state.counters["max_in_use"] = maxInUse;
    state.counters["max_texture_MB"] = maxTexture;
}

}  // namespace

BENCHMARK(BM_AtlasRebuildChineseArticle)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AtlasAtStartUp)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AtlasWholeCommonCjkRanges)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GatherArticleCharacters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AtlasLongDay)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
