/*
 * Turns a theme into the two things drawing reads: the global palette for the program's own
 * drawing and ImGui's global style for its widgets. applyThemeToStyle fills the palette, builds a
 * complete style in a local variable, scales it and only then installs it. The scale is the
 * caller's to choose; displayDpiScale offers one taken from the display.
 */
#include "app/ui/style.h"

#include <SDL.h>

#include <initializer_list>

#include "app/core/app.h"
#include "app/ui/fonts.h"

namespace qb::app {

Palette palette;
bool reduceMotion = false;
bool showTooltips = true;

ImVec4 toImVec4(const Color& c) { return ImVec4(c.r, c.g, c.b, c.a); }

namespace {

// The colour's own alpha is dropped, so a translucent theme colour does not weaken the tint
// further.
ImVec4 withAlpha(const Color& c, float alpha) { return ImVec4(c.r, c.g, c.b, alpha); }

void set(ImGuiStyle& style, const ImVec4& colour, std::initializer_list<ImGuiCol> slots) {
    for (ImGuiCol slot : slots) style.Colors[slot] = colour;
}

}  // namespace

void applyThemeToStyle(const Theme& t, float scale) {
    // The values are matched to Palette's members by position and all have one type, so a swapped
    // pair would still compile. Keep this order and the struct's in step.
    palette = {toImVec4(t.bg),    toImVec4(t.fg),    toImVec4(t.dim),        toImVec4(t.info),
               toImVec4(t.live),  toImVec4(t.warn),  toImVec4(t.amber),      toImVec4(t.muted),
               toImVec4(t.error), toImVec4(t.panel), toImVec4(t.accent),     toImVec4(t.paper),
               toImVec4(t.paper_ink), toImVec4(t.paper_head), toImVec4(t.bezel)};

    // Starting from a fresh style keeps repeated calls from adding up: ScaleAllSizes multiplies in
    // place, so scaling the live style by 1.5 twice would give 2.25.
    ImGuiStyle style;
    // Gives a colour to any slot that the calls below do not name.
    ImGui::StyleColorsDark(&style);
    // Slots of newer ImGui versions (checkbox background, tree lines, unsaved marker, drop
    // target background, text cursor, tab overlines, links) do not exist here: their theme
    // colours stay in the theme files only. Renamed slots take their old names.
    set(style, toImVec4(t.fg), {ImGuiCol_Text});
    set(style, toImVec4(t.dim),
        {ImGuiCol_TextDisabled, ImGuiCol_ScrollbarGrabHovered, ImGuiCol_ButtonActive, ImGuiCol_HeaderActive,
         ImGuiCol_ResizeGripHovered});
    set(style, toImVec4(t.bg),
        {ImGuiCol_WindowBg, ImGuiCol_ChildBg, ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed,
         ImGuiCol_ScrollbarBg});
    set(style, toImVec4(t.panel), {ImGuiCol_PopupBg, ImGuiCol_MenuBarBg, ImGuiCol_TableHeaderBg});
    set(style, toImVec4(t.muted),
        {ImGuiCol_Border, ImGuiCol_ScrollbarGrab, ImGuiCol_Button, ImGuiCol_HeaderHovered, ImGuiCol_Separator,
         ImGuiCol_ResizeGrip, ImGuiCol_TableBorderStrong});
    set(style, toImVec4(t.surface), {ImGuiCol_FrameBg, ImGuiCol_Tab, ImGuiCol_TabUnfocused});
    set(style, toImVec4(t.surface_h),
        {ImGuiCol_FrameBgHovered, ImGuiCol_Header, ImGuiCol_TabUnfocusedActive, ImGuiCol_TableBorderLight});
    set(style, toImVec4(t.surface_a), {ImGuiCol_FrameBgActive, ImGuiCol_TabActive});
    set(style, toImVec4(t.button_h), {ImGuiCol_ButtonHovered, ImGuiCol_TabHovered});
    set(style, toImVec4(t.check), {ImGuiCol_CheckMark});
    set(style, toImVec4(t.amber),
        {ImGuiCol_ScrollbarGrabActive, ImGuiCol_SliderGrab, ImGuiCol_SeparatorHovered, ImGuiCol_SeparatorActive,
         ImGuiCol_ResizeGripActive, ImGuiCol_PlotLinesHovered, ImGuiCol_PlotHistogram, ImGuiCol_DragDropTarget,
         ImGuiCol_NavHighlight});
    set(style, toImVec4(t.accent), {ImGuiCol_SliderGrabActive, ImGuiCol_PlotLines, ImGuiCol_PlotHistogramHovered});
    set(style, withAlpha(t.amber, 0.05f), {ImGuiCol_TableRowBgAlt});
    set(style, withAlpha(t.amber, 0.35f), {ImGuiCol_TextSelectedBg});
    set(style, withAlpha(t.amber, 0.70f), {ImGuiCol_NavWindowingHighlight});
    set(style, withAlpha(t.bg, 0.50f), {ImGuiCol_NavWindowingDimBg});
    set(style, withAlpha(t.bg, 0.60f), {ImGuiCol_ModalWindowDimBg});
    set(style, ImVec4(0, 0, 0, 0), {ImGuiCol_BorderShadow, ImGuiCol_TableRowBg});

    // Theme sizes are unscaled here; geometry fields that are not assigned keep ImGui's defaults.
    style.WindowPadding = ImVec2(t.window_padding.x, t.window_padding.y);
    style.WindowRounding = t.window_rounding;
    style.WindowBorderSize = t.window_border;
    style.ChildRounding = t.child_rounding;
    style.ChildBorderSize = t.child_border;
    style.PopupRounding = t.popup_rounding;
    style.FramePadding = ImVec2(t.frame_padding.x, t.frame_padding.y);
    style.FrameRounding = t.frame_rounding;
    style.FrameBorderSize = t.frame_border;
    style.ItemSpacing = ImVec2(t.item_spacing.x, t.item_spacing.y);
    style.ItemInnerSpacing = ImVec2(t.item_inner_spacing.x, t.item_inner_spacing.y);
    style.ScrollbarSize = t.scrollbar_size;
    style.ScrollbarRounding = t.scrollbar_rounding;
    style.GrabMinSize = t.grab_min_size;
    style.GrabRounding = t.grab_rounding;
    style.TabRounding = t.tab_rounding;
    // This has to follow the assignments above, or they would overwrite the scaled sizes.
    // ScaleAllSizes rounds down to whole pixels, so a scale near 1 would shave sizes without a
    // visible gain: at 0.97 a padding of 8 would become 7.
    if (scale < 0.95f || scale > 1.05f) style.ScaleAllSizes(scale);
    // Replaces the whole style, so any change made directly to ImGui's style is lost at the next
    // call.
    ImGui::GetStyle() = style;
}

float displayDpiScale() {
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    // Without a current GL window, or when SDL cannot tell its display and returns a negative
    // index, the first display is asked.
    int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
    if (display < 0) display = 0;
    float dpi = 96;
    // The first output is the diagonal DPI. 96 counts as scale 1, so 144 gives 1.5; a failed query
    // or a DPI of zero or less gives 1.
    if (SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) != 0 || dpi <= 0) return 1;
    return dpi / 96;
}

// Neither argument is read, so a null window does no harm here.
void applyTitleBarColors(SDL_Window*, const Theme&) {}

}  // namespace qb::app
