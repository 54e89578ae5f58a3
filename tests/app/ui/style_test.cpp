// The ImGui style and palette made from a theme and the interface scale.
#include <gtest/gtest.h>

#include "app/core/app.h"
#include "app/ui/headless_imgui.h"
#include "app/ui/style.h"

using namespace qb::app;

namespace {

// Compares with == rather than a tolerance, so a colour has to reach its slot unchanged. The alpha
// is passed apart from the colour because some slots replace the theme's own.
bool same(const ImVec4& a, const Color& c, float alpha) {
    return a.x == c.r && a.y == c.g && a.z == c.b && a.w == alpha;
}

class StyleTest : public ::testing::Test {
protected:
    qbtest::HeadlessImGui imgui;
    // Bound after imgui because members are initialised in order and GetStyle needs a live
    // context. Being a reference, it shows what each later apply call changed.
    const ImGuiStyle& style = ImGui::GetStyle();
};

TEST_F(StyleTest, ThemeColoursFillTheirSlotsAndThePalette) {
    Theme t = themeMarloDark();
    // With amber at half alpha, a slot that keeps the colour's own alpha can be told from one with
    // a fixed alpha: SliderGrab must hold 0.5, while TextSelectedBg must hold 0.35 and not a
    // product such as 0.175.
    t.amber.a = 0.5f;
    applyThemeToStyle(t, 1.0f);
    struct Slot {
        ImGuiCol slot;
        Color Theme::*key;
        float alpha;  // < 0: the colour's own
    };
    const Slot slots[] = {
        {ImGuiCol_Text, &Theme::fg, -1},           {ImGuiCol_TextDisabled, &Theme::dim, -1},
        {ImGuiCol_ButtonActive, &Theme::dim, -1},  {ImGuiCol_WindowBg, &Theme::bg, -1},
        {ImGuiCol_ChildBg, &Theme::bg, -1},        {ImGuiCol_PopupBg, &Theme::panel, -1},
        {ImGuiCol_MenuBarBg, &Theme::panel, -1},   {ImGuiCol_Border, &Theme::muted, -1},
        {ImGuiCol_Button, &Theme::muted, -1},      {ImGuiCol_FrameBg, &Theme::surface, -1},
        {ImGuiCol_TabUnfocused, &Theme::surface, -1}, {ImGuiCol_Header, &Theme::surface_h, -1},
        {ImGuiCol_TabActive, &Theme::surface_a, -1}, {ImGuiCol_ButtonHovered, &Theme::button_h, -1},
        {ImGuiCol_CheckMark, &Theme::check, -1},   {ImGuiCol_SliderGrab, &Theme::amber, 0.5f},
        {ImGuiCol_NavHighlight, &Theme::amber, 0.5f}, {ImGuiCol_PlotLines, &Theme::accent, -1},
        {ImGuiCol_TableRowBgAlt, &Theme::amber, 0.05f}, {ImGuiCol_TextSelectedBg, &Theme::amber, 0.35f},
        {ImGuiCol_NavWindowingHighlight, &Theme::amber, 0.70f}, {ImGuiCol_NavWindowingDimBg, &Theme::bg, 0.50f},
        {ImGuiCol_ModalWindowDimBg, &Theme::bg, 0.60f},
    };
    for (const Slot& s : slots) {
        SCOPED_TRACE(ImGui::GetStyleColorName(s.slot));
        const Color& c = t.*s.key;
        // A negative alpha in the table selects the theme colour's own, read from t after amber
        // was changed; 0.05 for TableRowBgAlt is taken as it stands.
        EXPECT_TRUE(same(style.Colors[s.slot], c, s.alpha < 0 ? c.a : s.alpha));
    }
    // Only alpha matters for these two: at 0 nothing is drawn, whatever the other channels hold.
    EXPECT_EQ(style.Colors[ImGuiCol_BorderShadow].w, 0);
    EXPECT_EQ(style.Colors[ImGuiCol_TableRowBg].w, 0);
    EXPECT_TRUE(same(palette.bg, t.bg, 1));
    EXPECT_TRUE(same(palette.amber, t.amber, 0.5f));
    EXPECT_TRUE(same(palette.paper_head, t.paper_head, 1));
    EXPECT_TRUE(same(palette.bezel, t.bezel, 1));
}

TEST_F(StyleTest, GeometryIsScaledOnlyOutsideFivePercent) {
    const Theme t = themeMarloDark();
    struct Case {
        float scale;
        float paddingX, paddingY, spacing, rounding;
    };
    const Case cases[] = {
        {1.0f, 16, 14, 9, 5},
        {1.05f, 16, 14, 9, 5},   // inside: exactly the theme's sizes
        {0.95f, 16, 14, 9, 5},
        {1.04f, 16, 14, 9, 5},
        {1.06f, 16, 14, 9, 5},  // outside: ImGui truncates every size to whole pixels
        {1.25f, 20, 17, 11, 6},
        {0.9f, 14, 12, 8, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // Each pass restyles the same ImGui style, so sizes must start from the theme again and
        // not from the last pass. After 1.25 has made the padding 20, a scale of 0.9 must give 16
        // x 0.9 = 14.4, cut to 14, and not 18.
        applyThemeToStyle(t, c.scale);
        EXPECT_FLOAT_EQ(style.WindowPadding.x, c.paddingX);
        EXPECT_FLOAT_EQ(style.WindowPadding.y, c.paddingY);
        EXPECT_FLOAT_EQ(style.ItemSpacing.x, c.spacing);
        EXPECT_FLOAT_EQ(style.WindowRounding, c.rounding);
    }
}

TEST_F(StyleTest, ApplyingTheStyleBakesTheFontAtTheScaleAndCopiesTheSwitches) {
    App app;
    app.theme = themePaperLight();
    app.uiPrefs.font_scale = 1.5f;
    app.uiPrefs.show_tooltips = false;
    app.uiPrefs.reduce_motion = true;
    app.applyStyle();
    EXPECT_FALSE(app.styleDirty);
    EXPECT_FALSE(app.fontsDirty);
    EXPECT_FLOAT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 24);  // 16 x 1.5, no display here
    EXPECT_FLOAT_EQ(style.FramePadding.x, 13);                       // 9 x 1.5, truncated
    // These switches are globals that outlive the App, so the second half of the test also puts
    // them back for the tests that follow.
    EXPECT_FALSE(showTooltips);
    EXPECT_TRUE(reduceMotion);
    EXPECT_TRUE(same(palette.bg, themePaperLight().bg, 1));
    // Back to the defaults: the font is baked again at 16.
    app.uiPrefs = UiPrefs{};
    // No dirty flag is set by hand here: applyStyle has to bake the font again from the changed
    // scale alone.
    app.applyStyle();
    EXPECT_FLOAT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 16);
    EXPECT_TRUE(showTooltips);
    EXPECT_FALSE(reduceMotion);
    EXPECT_EQ(app.fontLabel.empty(), false);
}

}  // namespace
