/*
 * Decodes UTF-8 texts and looks their code points up in an ImGui font, to record the demand for
 * glyphs and to count characters that cannot be drawn. The demand is a borrowed pointer in the
 * current context's UserData, so a context must exist before it is set. Both walks share one glyph
 * lookup.
 */
#include "app/ui/drawn_glyphs.h"

#include <algorithm>
#include <vector>

#include "core/text_characters.h"
#include "core/utf8_codec.h"

namespace qb::app {

namespace {

bool hasGlyph(const ImFont& font, char32_t c) {
    // The range is checked before the cast: a 16-bit ImWchar would cut U+1F600 down to U+F600 and
    // look up the wrong glyph.
    return c < GlyphDemand::kCodeSpace && font.FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

bool isLineBreak(char32_t c) { return c == '\n' || c == '\r'; }

}  // namespace

void setGlyphDemand(GlyphDemand* demand) { ImGui::GetIO().UserData = demand; }

GlyphDemand* glyphDemand() {
    return ImGui::GetCurrentContext() ? static_cast<GlyphDemand*>(ImGui::GetIO().UserData) : nullptr;
}

void noteDrawnGlyphs(GlyphDemand& demand, const ImFont& font, std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        // ASCII is in the interface's ranges: there is nothing to add for it.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        char32_t c = 0;
        const std::size_t length = detail::utf8SequenceAt(text, pos, &c);
        // Length 0 marks a malformed byte: it is stepped over singly, so the loop still moves on,
        // and nothing is noted for it.
        pos += std::max<std::size_t>(length, 1);
        if (length > 0) demand.note(c, hasGlyph(font, c));
    }
}

std::int32_t atlasVersion(const ImFont& font) {
    const GlyphDemand* demand = glyphDemand();
    return demand ? static_cast<std::int32_t>(demand->bakes()) : font.Glyphs.Size;
}

std::size_t countMissingGlyphs(const ImFont& font, std::string_view text) {
    const std::vector<std::size_t> starts = characterStarts(text);
    std::size_t missing = 0;
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        bool drawn = true;
        // Stops at the first code point that fails, so a base letter with several missing marks
        // counts once.
        for (std::size_t pos = starts[i]; pos < starts[i + 1] && drawn;) {
            char32_t c = 0;
            const std::size_t length = detail::utf8SequenceAt(text, pos, &c);
            if (length == 0) {
                drawn = false;
                break;
            }
            pos += length;
            drawn = isLineBreak(c) || hasGlyph(font, c);
        }
        if (!drawn) ++missing;
    }
    return missing;
}

std::string_view visibleLines(std::string_view text, float y, float lineHeight, float clipTop, float clipBottom,
                              bool wrapped) {
    if (wrapped || lineHeight <= 0) return text;
    std::size_t begin = 0;
    // With y 0, line height 10 and clip 35 to 55, three lines are skipped and y becomes 30; the
    // second loop then takes the lines at 30, 40 and 50.
    while (y + lineHeight < clipTop && begin < text.size()) {
        const std::size_t next = text.find('\n', begin);
        begin = next == std::string_view::npos ? text.size() : next + 1;
        y += lineHeight;
    }
    std::size_t end = begin;
    while (y <= clipBottom && end < text.size()) {
        const std::size_t next = text.find('\n', end);
        end = next == std::string_view::npos ? text.size() : next + 1;
        y += lineHeight;
    }
    return text.substr(begin, end - begin);
}

}  // namespace qb::app
