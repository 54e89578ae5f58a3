/*
 * Shows the article as wrapped text or as a page inside a painted device frame, and hands over to
 * the pack's own preview in pack mode. drawPreview draws the tab row, sets aside the height of the
 * statistics and opens one of two child windows, which both end in drawPreviewText. There
 * layoutPreview brings a cache of block heights up to date, and only the blocks in view are drawn
 * from it. wrappedHeight and sizedText break lines with the same FontWidths, so a measured height
 * fits the lines drawn at the same size and width.
 */
#include "app/article/preview_column.h"

#include <algorithm>
#include <cfloat>
#include <string>

#include "app/core/app.h"
#include "app/core/article/details_edit.h"
#include "app/core/article/preview_blocks.h"
#include "app/frame/toasts.h"
#include "app/pack/pack_panels.h"
#include "app/ui/drawn_glyphs.h"
#include "app/ui/fitted_labels.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"
#include "core/line_breaks.h"

namespace qb::app {

namespace {

// Used by drawPreviewTextColumn alone, so that the pack view does not overwrite the layouts of the
// text view and the device page.
PreviewLayoutCache packViewLayout;

constexpr const char* k92M =
    "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM";

// The current font's widths of code points at its own size (one past 16 bits is drawn as the
// replacement character), and the scale to the size drawn: text is broken into lines at the
// width over the scale, as ImGui measures it.
struct FontWidths {
    // Has to stand before scale: members are initialised in the order of declaration, and the
    // initialiser of scale reads font->FontSize.
    const ImFont* font = ImGui::GetFont();
    float scale = 1.0f;

    // With a font of 16 pixels, a size of 32 gives a scale of 2, and a wrap width of 400 is then
    // compared as 200 against the unscaled glyph widths.
    explicit FontWidths(float size) : scale(size / font->FontSize) {}
    float operator()(char32_t c) const {
        if (c > IM_UNICODE_CODEPOINT_MAX) c = IM_UNICODE_CODEPOINT_INVALID;
        const int index = static_cast<int>(c);
        // The table of widths may end before the code point. The fallback width then stands in,
        // and nothing is read past the end of the array.
        return index < font->IndexAdvanceX.Size ? font->IndexAdvanceX.Data[index] : font->FallbackAdvanceX;
    }
};

float wrappedHeight(const std::string& text, float size, float wrap) {
    const FontWidths widths(size);
    // Each line counts as exactly one size high, the same step sizedText moves down by: 3 lines at
    // size 20 take 60 pixels.
    return static_cast<float>(lineCount(text, wrap / widths.scale, widths)) * size;
}

// The text at a size of its own, broken into lines at the width, taking its place in the
// layout; the lines outside the clip rectangle are not drawn.
void sizedText(const std::string& text, float size, const ImVec4& colour, float wrap, float height) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImU32 col = ImGui::GetColorU32(colour);
    const float top = list->GetClipRectMin().y;
    const float bottom = list->GetClipRectMax().y;
    const FontWidths widths(size);
    float y = p.y;
    forEachLine(text, wrap / widths.scale, widths, [&](const TextLine& line) {
        // Lines above the clip rectangle are passed over but still move y. With a clip from 100 to
        // 200, size 20 and a start at 70, the line at 70 ends at 90 and is left out, and the one
        // at 90 is drawn. After the line at 190, y is 210 and the callback returns false.
        if (y + size >= top)
            list->AddText(widths.font, size, ImVec2(p.x, y), col, text.data() + line.begin, text.data() + line.end);
        y += size;
        return y <= bottom;
    });
    // Text put into the draw list does not move the layout cursor. This item claims the full
    // height, even when the loop ended early, so the scroll range stays right.
    ImGui::Dummy(ImVec2(wrap, height));
}

void sizedText(const std::string& text, float size, const ImVec4& colour, float wrap) {
    // Measures the text on each call, for texts such as the title that have no height in a cache.
    sizedText(text, size, colour, wrap, wrappedHeight(text, size, wrap));
}

void drawTabRow(App& app) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Both choices are copied before a button is drawn. A click changes the App in the middle of
    // the row, and the rest of the row must still match the width summed up below.
    const bool device = app.devicePreview;
    const bool fit = app.uiPrefs.device_fit;
    const char* fitLabel = fit ? "fit" : "100%";
    auto width = [&](const char* label) {
        return ImGui::CalcTextSize(bracketCaption(label, false).c_str()).x + 2 * style.FramePadding.x;
    };
    // The preset combo holds its widest name beside its arrow.
    const float presetWidth = comboWidth(stylePresetOptions(), 0);
    const bool hasPack = app.packWizard.pack.has_value();
    // Three items have two gaps between them. Each optional button then adds its own width and one
    // more gap.
    float row = width("text") + width("device") + presetWidth + 2 * style.ItemSpacing.x;
    if (device) row += width(fitLabel) + style.ItemSpacing.x;
    if (hasPack) row += width("pack") + style.ItemSpacing.x;
    // Right-aligned beside the heading while the row fits there, else on lines of its own, each
    // item going down a line when it does not fit beside the one before.
    ImGui::SameLine();
    // After SameLine the available width is what is left beside the heading; NewLine gives that
    // place up when the row is wider.
    if (ImGui::GetContentRegionAvail().x < row) ImGui::NewLine();
    alignRight(row, false);

    if (hasPack) {
        if (bracketButton("pack", false, false)) app.packWizard.showPack = true;
        tooltip(("show the pack: " + app.packWizard.pack->title).c_str());
        sameLineIfFits(width("text"));
    }

    if (bracketButton("text", !device, false)) app.devicePreview = false;
    tooltip("the text that goes into the file");
    sameLineIfFits(width("device"));
    if (bracketButton("device", device, false)) app.devicePreview = true;
    tooltip("Wrap the text to a 480x800 frame, the X4 screen size.");
    if (device) {
        sameLineIfFits(width(fitLabel));
        if (bracketButton(fitLabel, false, false)) {
            app.uiPrefs.device_fit = !fit;
            app.markPrefsDirty();
        }
        tooltip(fit ? "the frame fits the panel. click for 100 %." : "the frame is at 100 %. click to fit the panel.");
    }
    sameLineIfFits(presetWidth);
    // In a column narrower than the widest preset name the box shrinks to the column.
    ImGui::SetNextItemWidth(std::min(presetWidth, ImGui::GetContentRegionAvail().x));
    // Held for the whole list, so the marked entry does not change in the frame in which
    // choosePreset runs.
    const std::int32_t current = static_cast<std::int32_t>(app.settings.style.preset);
    const char* preview = "";
    for (const OptionItem& item : stylePresetOptions())
        if (item.value == current) preview = item.label.c_str();
    if (ImGui::BeginCombo("##preset", preview)) {
        for (const OptionItem& item : stylePresetOptions()) {
            const bool selected = item.value == current;
            if (ImGui::Selectable(item.label.c_str(), selected)) choosePreset(app, item.value);
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    tooltip("style preset");
}

void drawDeviceFrame(App& app, float height) {
    const bool fit = app.uiPrefs.device_fit;
    // A fitted frame is sized to the panel and needs no scrolling. At 100 % it can be larger than
    // the panel, so the horizontal scrollbar is allowed beside the usual vertical one.
    const ImGuiWindowFlags flags =
        fit ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse : ImGuiWindowFlags_HorizontalScrollbar;
    ImGui::BeginChild("##frame", ImVec2(0, height), false, flags);
    publishToastArea(app);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const DeviceFrame f = deviceFrame(avail.x, avail.y, fit);
    const ImVec2 bezel(origin.x + f.bezelX, origin.y + f.bezelY);
    ImGui::GetWindowDrawList()->AddRectFilled(bezel, ImVec2(bezel.x + f.bezelW, bezel.y + f.bezelH),
                                              ImGui::GetColorU32(palette.bezel), 12);
    // The bezel is only painted and moves no cursor, so the page is placed by hand, 14 pixels in
    // from the bezel's left and top edges.
    ImGui::SetCursorScreenPos(ImVec2(bezel.x + 14, bezel.y + 14));

    const StyleSettings& style = app.settings.style;
    ImVec4 grab = palette.paper_ink;
    grab.w = 0.25f;
    ImVec4 selection = palette.paper_ink;
    selection.w = 0.2f;
    // The colours and style variables are pushed before BeginChild, because the child takes its
    // background, padding and scrollbar from them as it opens.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, palette.paper);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, palette.paper);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, grab);
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, selection);
    // A margin of 1.5 at a scale of 0.5 gives 1.5 * 20 * 0.5 + 4 = 19 pixels. A margin of 0 still
    // leaves 4.
    const float padding = static_cast<float>(style.marginEm) * 20 * f.scale + 4;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(padding, padding));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 6);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0);
    // A child without a border ignores WindowPadding unless this flag is set, and the page would
    // lose its margin.
    ImGui::BeginChild("##device", ImVec2(f.pageW, f.pageH), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    // Asked inside the child, because SetScrollY acts on the current window.
    if (app.previewStart.toTop(PreviewView::device)) ImGui::SetScrollY(0);
    // Sizes given to the draw list are not scaled by the interface, so the page keeps the
    // reader's proportions at any interface scale.
    drawPreviewText(*app.article, app.previewBlocks, app.articleRevision, devicePageCache(),
                    devicePageFontSize(style.fontSizePercent, f.scale, 1.0f), palette.paper_head, &palette.paper_ink,
                    false);
    ImGui::EndChild();
    // Three style variables and four colours were pushed above. The counts must follow when a push
    // is added or removed, or the styles leak into the rest of the window.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(4);
    ImGui::SetCursorScreenPos(ImVec2(origin.x, bezel.y + f.bezelH));
    // An empty item reaching the bezel's lower right corner stretches the content of the outer
    // child to the whole frame, which its scroll range at 100 % depends on.
    ImGui::Dummy(ImVec2(f.bezelX + f.bezelW, 0));
    ImGui::EndChild();
}

}  // namespace

PreviewLayoutCache& textViewCache() {
    // Created on the first call and kept until the program ends, so all callers share one cache
    // and may hold the reference.
    static PreviewLayoutCache cache;
    return cache;
}

PreviewLayoutCache& devicePageCache() {
    static PreviewLayoutCache cache;
    return cache;
}

void drawPreviewText(const Article& article, const std::vector<PreviewBlock>& blocks, std::int32_t revision,
                     PreviewLayoutCache& cache, float fontSize, const ImVec4& titleColour, const ImVec4* inkColour,
                     bool readingColumnOn) {
    float width = ImGui::GetContentRegionAvail().x;
    float indent = 0;
    if (readingColumnOn) {
        // The row of Ms is measured at the size drawn, so the measure given to readingColumn grows
        // with the font.
        const ReadingColumn column = readingColumn(width, ImGui::GetFont()->CalcTextSizeA(fontSize, FLT_MAX, 0, k92M).x);
        indent = column.indent;
        width = column.width;
    }
    // Indent takes 0 as a request for the default indent, so a zero must skip the call, here and
    // at the Unindent below.
    if (indent > 0) ImGui::Indent(indent);

    sizedText(article.title.empty() ? std::string("(untitled)") : article.title, fontSize * 1.75f, titleColour, width);
    const float lineHeight = ImGui::GetFont()->CalcTextSizeA(fontSize, FLT_MAX, 0, "M").y;
    // The atlas baked again with characters it drew as boxes gives them their own widths: measure again.
    if (cache.glyphs != atlasVersion(*ImGui::GetFont())) {
        cache.glyphs = atlasVersion(*ImGui::GetFont());
        // Forces the new layout by a mismatch, which relies on no article having the revision -1.
        cache.revision = -1;
    }
    // Has to run before the byline and the heights are read below. heights runs parallel to
    // blocks: entry i is the height of block i.
    layoutPreview(cache, article, blocks, revision, width, fontSize, lineHeight, wrappedHeight);
    if (!cache.byline.empty()) {
        ImVec4 colour = palette.dim;
        if (inkColour) {
            colour = *inkColour;
            colour.w = 0.6f;
        }
        sizedText(cache.byline, fontSize * 0.9f, colour, width);
    }
    ImGui::Spacing();

    const ImVec4 body = inkColour ? *inkColour : ImGui::GetStyleColorVec4(ImGuiCol_Text);
    const float top = ImGui::GetWindowPos().y;
    const float bottom = top + ImGui::GetWindowHeight();
    // The gap callback fills space with an empty item, so blocks out of view still count in the
    // scroll range. The item spacing is passed along because ImGui adds it after each item, on top
    // of the block's height.
    walkVisibleBlocks(
        blocks, cache.heights, ImGui::GetCursorScreenPos().y, top, bottom, ImGui::GetStyle().ItemSpacing.y,
        [](float gap) { ImGui::Dummy(ImVec2(1, gap)); },
        [&](std::size_t i, float) {
            const PreviewBlock& block = blocks[i];
            // The cached height saves measuring the block again. Level 0 is body text; a level
            // above 0 takes the title's colour.
            sizedText(block.text, fontSize * headingScale(block.level), block.level > 0 ? titleColour : body, width,
                      cache.heights[i]);
        });
    if (indent > 0) ImGui::Unindent(indent);
}

void drawPreviewTextColumn(const Article& article, const std::vector<PreviewBlock>& blocks, std::int32_t revision,
                           float fontSize) {
    drawPreviewText(article, blocks, revision, packViewLayout, fontSize, palette.accent, nullptr, true);
}

void drawPreview(App& app) {
    if (packMode(app)) {
        drawPackPreview(app);
        return;
    }
    headingText("preview");
    drawTabRow(app);
    ImGui::Separator();

    // The statistics wrap between their items onto as many lines as the column's width needs.
    const std::vector<std::string> stats =
        app.article ? fitItemRows(previewStatsText(app), " - ", ImGui::GetContentRegionAvail().x)
                    : std::vector<std::string>{};
    // The child window's height depends on the number of statistics rows, so they are split before
    // it opens. Two rows of 20 pixels keep 4 + 40 = 44 free; with no rows, one is still counted,
    // which gives 24.
    const float footer = 4 + static_cast<float>(std::max<std::size_t>(stats.size(), 1)) * ImGui::GetTextLineHeightWithSpacing();
    const float height = ImGui::GetContentRegionAvail().y - footer;
    if (!app.article) {
        ImGui::BeginChild("##empty", ImVec2(0, 0), true);
        publishToastArea(app);
        sizedText("no article yet", ImGui::GetFontSize() * 1.6f, palette.accent, ImGui::GetContentRegionAvail().x);
        dimText("Fetch a URL, paste a page, or drop a file. The preview shows the text that goes into the EPUB.");
        ImGui::EndChild();
        return;
    }
    if (app.devicePreview) {
        drawDeviceFrame(app, height);
    } else {
        ImGui::BeginChild("##text", ImVec2(0, height), true);
        publishToastArea(app);
        if (app.previewStart.toTop(PreviewView::text)) ImGui::SetScrollY(0);
        // A setting of 120 percent with an interface font of 16 pixels gives 19.2, so this view
        // follows the interface scale, unlike the device page.
        drawPreviewText(*app.article, app.previewBlocks, app.articleRevision, textViewCache(),
                        static_cast<float>(app.settings.style.fontSizePercent) * ImGui::GetFontSize() / 100,
                        palette.accent, nullptr, true);
        ImGui::EndChild();
    }
    // Passed through "%s" so that a percent sign in the text is not read as a format.
    for (const std::string& line : stats) ImGui::TextDisabled("%s", line.c_str());
}

}  // namespace qb::app
