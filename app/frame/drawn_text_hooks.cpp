// ImGui's text drawing functions, wrapped at link time (ld --wrap, set up for the program in
// CMakeLists.txt): every text a widget draws is noted for the test driver while it asks for
// them, then drawn by ImGui's own function. Labels of buttons, check boxes, text boxes,
// selectables, table headers and plain texts all pass through the five label functions; all of
// them, text boxes' texts and the program's own drawing end in the draw list's AddText, where
// the characters drawn are noted for the font atlas (those it lacks, for it to be baked again).
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string_view>

#include "app/frame/drawn_texts.h"
#include "app/frame/ui_test_driver.h"
#include "app/ui/drawn_glyphs.h"

// The symbols of ImGui::RenderText, RenderTextWrapped, RenderTextClipped, RenderTextClippedEx and
// RenderTextEllipsis.
extern "C" {
void __real__ZN5ImGui10RenderTextE6ImVec2PKcS2_b(ImVec2 pos, const char* text, const char* text_end, bool hide);
void __real__ZN5ImGui17RenderTextWrappedE6ImVec2PKcS2_f(ImVec2 pos, const char* text, const char* text_end,
                                                        float wrap_width);
void __real__ZN5ImGui17RenderTextClippedERK6ImVec2S2_PKcS4_PS1_S2_PK6ImRect(const ImVec2& pos_min,
                                                                          const ImVec2& pos_max, const char* text,
                                                                          const char* text_end,
                                                                          const ImVec2* text_size_if_known,
                                                                          const ImVec2& align, const ImRect* clip_rect);
void __real__ZN5ImGui19RenderTextClippedExEP10ImDrawListRK6ImVec2S4_PKcS6_PS3_S4_PK6ImRect(
    ImDrawList* draw_list, const ImVec2& pos_min, const ImVec2& pos_max, const char* text, const char* text_end,
    const ImVec2* text_size_if_known, const ImVec2& align, const ImRect* clip_rect);
void __real__ZN5ImGui18RenderTextEllipsisEP10ImDrawListRK6ImVec2S4_ffPKcS6_PS3_(
    ImDrawList* draw_list, const ImVec2& pos_min, const ImVec2& pos_max, float clip_max_x, float ellipsis_max_x,
    const char* text, const char* text_end_full, const ImVec2* text_size_if_known);
void __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList* list, const ImFont* font,
                                                                       float font_size, const ImVec2& pos, ImU32 col,
                                                                       const char* text_begin, const char* text_end,
                                                                       float wrap_width,
                                                                       const ImVec4* cpu_fine_clip_rect);
void __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList* list, const ImVec2& pos, ImU32 col,
                                                   const char* text_begin, const char* text_end);
}

namespace qb::app {

namespace {

TextBox box(ImVec2 min, ImVec2 max) { return {min.x, min.y, max.x, max.y}; }

TextBox intersect(const TextBox& a, const TextBox& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

TextBox clipOf(const ImDrawList* list) { return box(list->GetClipRectMin(), list->GetClipRectMax()); }

const char* endOf(const char* text, const char* end) { return end ? end : text + std::strlen(text); }

// Notes a text drawn at pos with the font; room and visible as given, the text's own box for
// an empty room.
void note(const ImFont& font, const char* text, const char* end, ImVec2 pos, ImVec2 size, const TextBox* room,
          const TextBox& visible, bool drawn = false) {
    if (text == end) return;
    const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    DrawnText t;
    t.window = window ? window->Name : "";
    t.text.assign(text, end);
    t.rect = box(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    t.room = room ? *room : t.rect;
    t.visible = visible;
    t.missing = countMissingGlyphs(font, t.text);
    t.drawn = drawn;
    noteDrawnText(std::move(t));
}

// Inside a label function: its text reaches AddText already noted.
int labelDepth = 0;

struct InLabel {
    InLabel() { ++labelDepth; }
    ~InLabel() { --labelDepth; }
    InLabel(const InLabel&) = delete;
    InLabel& operator=(const InLabel&) = delete;
};

// A text on its way into the draw list: its characters are noted for the atlas, and a text not
// drawn as a label is noted for the test driver.
void noteAddText(const ImDrawList* list, const ImFont* font, float size, const ImVec2& pos, const char* text,
                 const char* end, float wrap, const ImVec4* fineClip) {
    if (!text || !list->_Data) return;
    if (!font) font = list->_Data->Font;
    if (size == 0.0f) size = list->_Data->FontSize;
    if (!font) return;
    end = endOf(text, end);
    ImVec4 clip = list->_CmdHeader.ClipRect;
    if (fineClip)
        clip = ImVec4(std::max(clip.x, fineClip->x), std::max(clip.y, fineClip->y), std::min(clip.z, fineClip->z),
                      std::min(clip.w, fineClip->w));
    const std::string_view shown = visibleLines(std::string_view(text, static_cast<std::size_t>(end - text)), pos.y,
                                                size, clip.y, clip.w, wrap > 0.0f);
    if (GlyphDemand* demand = glyphDemand()) noteDrawnGlyphs(*demand, *font, shown);
    if (labelDepth > 0 || !drawnTextsWanted() || shown.empty()) return;
    const float top = pos.y + static_cast<float>(std::count(text, shown.data(), '\n')) * size;
    const ImVec2 at(pos.x, top);
    const ImVec2 textSize = font->CalcTextSizeA(size, FLT_MAX, wrap, shown.data(), shown.data() + shown.size());
    const TextBox visible = box(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w));
    note(*font, shown.data(), shown.data() + shown.size(), at, textSize, fineClip ? &visible : nullptr, visible,
         true);
}

// Notes text..end placed as ImGui places a clipped text: aligned inside the box while it fits,
// else at its start.
void noteClipped(const ImDrawList* list, const ImVec2& pos_min, const ImVec2& pos_max, const char* text,
                 const char* end, const ImVec2* text_size_if_known, const ImVec2& align, const ImRect* clip_rect) {
    const ImVec2 size = text_size_if_known ? *text_size_if_known : ImGui::CalcTextSize(text, end, false);
    ImVec2 pos = pos_min;
    if (align.x > 0) pos.x = std::max(pos.x, pos.x + (pos_max.x - pos.x - size.x) * align.x);
    if (align.y > 0) pos.y = std::max(pos.y, pos.y + (pos_max.y - pos.y - size.y) * align.y);
    const TextBox room = box(pos_min, pos_max);
    const TextBox clip = clip_rect ? box(clip_rect->Min, clip_rect->Max) : room;
    note(*ImGui::GetFont(), text, end, pos, size, &room, intersect(clip, clipOf(list)));
}

}  // namespace

}  // namespace qb::app

using qb::app::clipOf;
using qb::app::drawnTextsWanted;
using qb::app::InLabel;
using qb::app::note;

extern "C" {

void __wrap__ZN5ImGui10RenderTextE6ImVec2PKcS2_b(ImVec2 pos, const char* text, const char* text_end, bool hide) {
    if (drawnTextsWanted()) {
        const char* end = hide ? ImGui::FindRenderedTextEnd(text, text_end) : qb::app::endOf(text, text_end);
        const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
        if (window)
            note(*ImGui::GetFont(), text, end, pos, ImGui::CalcTextSize(text, end, false), nullptr,
                 clipOf(window->DrawList));
    }
    InLabel label;
    __real__ZN5ImGui10RenderTextE6ImVec2PKcS2_b(pos, text, text_end, hide);
}

void __wrap__ZN5ImGui17RenderTextWrappedE6ImVec2PKcS2_f(ImVec2 pos, const char* text, const char* text_end,
                                                        float wrap_width) {
    if (drawnTextsWanted()) {
        const char* end = qb::app::endOf(text, text_end);
        const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
        if (window)
            note(*ImGui::GetFont(), text, end, pos, ImGui::CalcTextSize(text, end, false, wrap_width), nullptr,
                 clipOf(window->DrawList));
    }
    InLabel label;
    __real__ZN5ImGui17RenderTextWrappedE6ImVec2PKcS2_f(pos, text, text_end, wrap_width);
}

void __wrap__ZN5ImGui17RenderTextClippedERK6ImVec2S2_PKcS4_PS1_S2_PK6ImRect(const ImVec2& pos_min,
                                                                          const ImVec2& pos_max, const char* text,
                                                                          const char* text_end,
                                                                          const ImVec2* text_size_if_known,
                                                                          const ImVec2& align, const ImRect* clip_rect) {
    if (drawnTextsWanted()) {
        const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
        if (window)
            qb::app::noteClipped(window->DrawList, pos_min, pos_max, text, ImGui::FindRenderedTextEnd(text, text_end),
                                 text_size_if_known, align, clip_rect);
    }
    InLabel label;
    __real__ZN5ImGui17RenderTextClippedERK6ImVec2S2_PKcS4_PS1_S2_PK6ImRect(pos_min, pos_max, text, text_end,
                                                                         text_size_if_known, align, clip_rect);
}

// The whole text, "##" included: the widget kit draws texts from data through it.
void __wrap__ZN5ImGui19RenderTextClippedExEP10ImDrawListRK6ImVec2S4_PKcS6_PS3_S4_PK6ImRect(
    ImDrawList* draw_list, const ImVec2& pos_min, const ImVec2& pos_max, const char* text, const char* text_end,
    const ImVec2* text_size_if_known, const ImVec2& align, const ImRect* clip_rect) {
    if (drawnTextsWanted())
        qb::app::noteClipped(draw_list, pos_min, pos_max, text, qb::app::endOf(text, text_end), text_size_if_known,
                             align, clip_rect);
    InLabel label;
    __real__ZN5ImGui19RenderTextClippedExEP10ImDrawListRK6ImVec2S4_PKcS6_PS3_S4_PK6ImRect(
        draw_list, pos_min, pos_max, text, text_end, text_size_if_known, align, clip_rect);
}

void __wrap__ZN5ImGui18RenderTextEllipsisEP10ImDrawListRK6ImVec2S4_ffPKcS6_PS3_(
    ImDrawList* draw_list, const ImVec2& pos_min, const ImVec2& pos_max, float clip_max_x, float ellipsis_max_x,
    const char* text, const char* text_end_full, const ImVec2* text_size_if_known) {
    if (drawnTextsWanted()) {
        // Shortened with "..." once it is wider than its box.
        const char* end = qb::app::endOf(text, text_end_full);
        const ImVec2 size = text_size_if_known ? *text_size_if_known : ImGui::CalcTextSize(text, end, false);
        const qb::app::TextBox room = qb::app::box(pos_min, pos_max);
        qb::app::TextBox visible = clipOf(draw_list);
        visible.x1 = std::min(visible.x1, clip_max_x);
        note(*ImGui::GetFont(), text, end, pos_min, size, &room, visible);
    }
    // Only the part before "..." reaches the draw list; the rest is the label's too.
    if (qb::app::GlyphDemand* demand = qb::app::glyphDemand())
        qb::app::noteDrawnGlyphs(*demand, *ImGui::GetFont(), std::string_view(text, qb::app::endOf(text, text_end_full)));
    InLabel label;
    __real__ZN5ImGui18RenderTextEllipsisEP10ImDrawListRK6ImVec2S4_ffPKcS6_PS3_(
        draw_list, pos_min, pos_max, clip_max_x, ellipsis_max_x, text, text_end_full, text_size_if_known);
}

void __wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList* list, const ImFont* font,
                                                                       float font_size, const ImVec2& pos, ImU32 col,
                                                                       const char* text_begin, const char* text_end,
                                                                       float wrap_width,
                                                                       const ImVec4* cpu_fine_clip_rect) {
    qb::app::noteAddText(list, font, font_size, pos, text_begin, text_end, wrap_width, cpu_fine_clip_rect);
    __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(list, font, font_size, pos, col, text_begin,
                                                                      text_end, wrap_width, cpu_fine_clip_rect);
}

void __wrap__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList* list, const ImVec2& pos, ImU32 col,
                                                   const char* text_begin, const char* text_end) {
    qb::app::noteAddText(list, nullptr, 0.0f, pos, text_begin, text_end, 0.0f, nullptr);
    __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(list, pos, col, text_begin, text_end);
}

}  // extern "C"
