// Toasts: their life, motion, expiry, dismissal and the hover that keeps them.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cfloat>

#include "app/core/app.h"
#include "app/core/clock.h"
#include "app/frame/toasts.h"
#include "app/ui/headless_imgui.h"
#include "app/ui/style.h"

using namespace qb::app;

namespace {

TEST(Toasts, LifeSlideAndFade) {
    EXPECT_DOUBLE_EQ(toastLife(0, 4), 4);
    EXPECT_DOUBLE_EQ(toastLife(1, 4), 4);
    EXPECT_DOUBLE_EQ(toastLife(2, 4), 8);  // errors stay twice as long
    // The slide starts 22 font sizes + 24 to the right and eases out over 0.28 s.
    EXPECT_FLOAT_EQ(toastSlideOffset(0, 16, false), 22 * 16 + 24);
    EXPECT_FLOAT_EQ(toastSlideOffset(0.14, 16, false), 0.25f * (22 * 16 + 24));
    EXPECT_FLOAT_EQ(toastSlideOffset(0.28, 16, false), 0);
    EXPECT_FLOAT_EQ(toastSlideOffset(0, 16, true), 0);  // reduce motion: in place at once
    // Full until the last 0.4 s, then fading to nothing.
    EXPECT_FLOAT_EQ(toastAlpha(3.5, 4), 1);
    EXPECT_FLOAT_EQ(toastAlpha(3.6, 4), 1);
    EXPECT_NEAR(toastAlpha(3.8, 4), 0.5f, 1e-6);
    EXPECT_NEAR(toastAlpha(4.0, 4), 0.0f, 1e-6);
}

class ToastFrames : public ::testing::Test {
protected:
    qbtest::HeadlessImGui imgui;
    App app;
    void SetUp() override {
        applyThemeToStyle(app.theme, 1);
        app.uiPrefs.toast_seconds = 4;
    }
    void frame() {
        ImGui::NewFrame();
        drawToasts(app);
        ImGui::Render();
    }
    void add(int kind, double age) {
        app.toast(kind, "news " + std::to_string(app.nextToastId));
        app.toasts.back().time = monotonicSeconds() - age;
    }
};

TEST_F(ToastFrames, ExpiredToastsLeaveAndErrorsStayLonger) {
    add(0, 3.9);   // info, still shown
    add(0, 4.1);   // info, over its life
    add(2, 7.9);   // error, still shown
    add(2, 8.1);   // error, over its life
    frame();
    ASSERT_EQ(app.toasts.size(), 2u);
    EXPECT_EQ(app.toasts[0].id, 1);
    EXPECT_EQ(app.toasts[1].id, 3);
    EXPECT_TRUE(toastsAnimating(app));  // both are in their last 0.4 s
}

TEST_F(ToastFrames, AnimatingOnlyWhileSlidingInOrFadingOut) {
    EXPECT_FALSE(toastsAnimating(app));
    add(0, 1.0);
    EXPECT_FALSE(toastsAnimating(app));
    add(1, 0.1);
    EXPECT_TRUE(toastsAnimating(app));
    app.toasts.pop_back();
    add(2, 7.7);
    EXPECT_TRUE(toastsAnimating(app));
}

TEST_F(ToastFrames, TheCrossDismissesAndAHoverKeepsTheToast) {
    add(0, 1.0);
    add(1, 1.0);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    frame();
    frame();
    // The first toast's "x": at the right end of its top line.
    const ImGuiWindow* first = ImGui::FindWindowByName("##toast1");
    ASSERT_NE(first, nullptr);
    const ImVec2 cross(first->Pos.x + first->Size.x - first->WindowPadding.x - 6, first->Pos.y + first->WindowPadding.y + 6);
    io.MousePos = cross;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].id, 2);

    // Hovered, an old toast gets its time moved up: it neither expires nor fades.
    app.toasts[0].time = monotonicSeconds() - 3.9;
    const ImGuiWindow* second = ImGui::FindWindowByName("##toast2");
    io.MousePos = ImVec2(second->Pos.x + 10, second->Pos.y + 10);
    frame();
    frame();
    EXPECT_NEAR(monotonicSeconds() - app.toasts[0].time, 0.28, 0.1);
}

}  // namespace
