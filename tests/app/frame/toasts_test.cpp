// Toasts: their life, motion, places, expiry, dismissal, the clicks that pass through them and
// the hover that keeps them.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cfloat>
#include <functional>
#include <vector>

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

// The area of the default window's preview text and the screen below the menu bar.
constexpr WindowBox kArea{404, 90, 700, 700};
constexpr WindowBox kScreen{0, 28, 1440, 872};

TEST(ToastPlaces, TheWidthFollowsTheAreaBetweenTwelveAndTwentyTwoFontSizes) {
    struct Case {
        float areaWidth, screenWidth, width;
    } cases[] = {
        {700, 1440, 352},   // 22 font sizes
        {369, 1440, 352},   // the area less its margins (8 each side) still holds them
        {368, 1440, 352},
        {367, 1440, 351},   // narrower: the area less its margins
        {367.5f, 1440, 351},  // in whole pixels
        {208, 1440, 192},
        {207, 1440, 192},   // yet never below 12 font sizes
        {0, 1440, 192},
        {0, 150, 134},      // nor wider than the screen less its margins
        {0, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.areaWidth);
        EXPECT_FLOAT_EQ(toastWidth(WindowBox{0, 0, c.areaWidth, 500}, WindowBox{0, 0, c.screenWidth, 800}, 16), c.width);
    }
}

TEST(ToastPlaces, TheStackGrowsUpFromTheLowerRightWithTheNewestLowest) {
    const std::vector<WindowBox> places = toastPlaces(kArea, kScreen, 16, {50, 70.5f}, 30);
    ASSERT_EQ(places.size(), 2u);
    // Right-aligned 8 inside the area; the newest (last) at its bottom less 8, the older above.
    const float right = kArea.x + kArea.w - 8, bottom = kArea.y + kArea.h - 8;
    EXPECT_FLOAT_EQ(places[1].x, right - 352);
    EXPECT_FLOAT_EQ(places[1].w, 352);
    EXPECT_FLOAT_EQ(places[1].h, 71);  // whole pixels
    EXPECT_FLOAT_EQ(places[1].y, bottom - 71);
    EXPECT_FLOAT_EQ(places[0].x, right - 352);
    EXPECT_FLOAT_EQ(places[0].y + places[0].h + kToastGap, places[1].y);
    EXPECT_FLOAT_EQ(places[0].h, 50);
    EXPECT_TRUE(toastPlaces(kArea, kScreen, 16, {}, 30).empty());
}

TEST(ToastPlaces, NothingReachesOutOfTheAreaButANarrowOnesWidth) {
    // Room from 98 to 782 (684): three of 224 and two gaps of 6 fill it exactly.
    std::vector<WindowBox> places = toastPlaces(kArea, kScreen, 16, {224, 224, 224}, 30);
    EXPECT_FLOAT_EQ(places[0].y, kArea.y + 8);
    EXPECT_FLOAT_EQ(places[0].h, 224);
    // One pixel more and the oldest is not shown, nor are those older than one that is not.
    places = toastPlaces(kArea, kScreen, 16, {224, 225, 224, 224}, 30);
    EXPECT_FLOAT_EQ(places[0].h, 0);
    EXPECT_FLOAT_EQ(places[1].h, 0);
    EXPECT_FLOAT_EQ(places[2].h, 224);
    EXPECT_FLOAT_EQ(places[3].h, 224);
    // The newest alone, taller than the area, is cut to it, down to the height of one line: in
    // an area lower than that, no toast shows.
    places = toastPlaces(kArea, kScreen, 16, {40, 900}, 30);
    EXPECT_FLOAT_EQ(places[0].h, 0);
    EXPECT_FLOAT_EQ(places[1].y, kArea.y + 8);
    EXPECT_FLOAT_EQ(places[1].h, kArea.h - 16);
    for (const auto& [areaHeight, shown] : {std::pair{46.0f, 30.0f}, std::pair{45.0f, 0.0f}}) {
        places = toastPlaces(WindowBox{404, 90, 700, areaHeight}, kScreen, 16, {40, 900}, 30);
        EXPECT_FLOAT_EQ(places[1].h, shown) << areaHeight;
        EXPECT_FLOAT_EQ(places[0].h, 0) << areaHeight;
    }
    // An area narrower than 12 font sizes: the toast keeps its width, leftward, on the screen.
    places = toastPlaces(WindowBox{4, 90, 100, 700}, kScreen, 16, {40}, 30);
    EXPECT_FLOAT_EQ(places[0].x, 8);
    EXPECT_FLOAT_EQ(places[0].w, 192);
    places = toastPlaces(WindowBox{404, 90, 100, 700}, kScreen, 16, {40}, 30);
    EXPECT_FLOAT_EQ(places[0].x + places[0].w, 404 + 100 - 8);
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
    // A frame with a window under the toasts, as the main window lies under them, holding a
    // text box at the place given.
    void frameOver(ImVec2 boxAt, float boxWidth) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1440, 900));
        ImGui::Begin("under", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus |
                         ImGuiWindowFlags_NoSavedSettings);
        ImGui::SetCursorScreenPos(boxAt);
        ImGui::SetNextItemWidth(boxWidth);
        ImGui::InputText("##box", box, sizeof box);
        boxId = ImGui::GetItemID();
        ImGui::End();
        drawToasts(app);
        ImGui::Render();
    }
    void clickOver(ImVec2 at, ImVec2 boxAt, float boxWidth) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frameOver(boxAt, boxWidth);
        io.MouseDown[0] = true;
        frameOver(boxAt, boxWidth);
        io.MouseDown[0] = false;
        frameOver(boxAt, boxWidth);
        frameOver(boxAt, boxWidth);
    }
    char box[64] = "";
    ImGuiID boxId = 0;

    // The toast's window by name, after two frames with the pointer away from it.
    const ImGuiWindow* settled(const char* name) {
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        frame();
        frame();
        return ImGui::FindWindowByName(name);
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
    // The first toast's "x": at the right end of its top line.
    const ImGuiWindow* first = settled("##toast1");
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

TEST_F(ToastFrames, TheToastsLieInTheAreaAndSlideInWithinTheirPlace) {
    app.toastArea = kArea;
    add(0, 2.0);
    add(2, 0.1);  // still sliding in
    settled("##toast1");
    for (const char* name : {"##toast1", "##toastx1", "##toast2", "##toastx2"}) {
        SCOPED_TRACE(name);
        const ImGuiWindow* window = ImGui::FindWindowByName(name);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->Active);
        // Everything it draws lies inside the area, the sliding one's too.
        for (const ImDrawCmd& cmd : window->DrawList->CmdBuffer) {
            if (cmd.ElemCount == 0) continue;
            EXPECT_GE(cmd.ClipRect.x, kArea.x);
            EXPECT_GE(cmd.ClipRect.y, kArea.y);
            EXPECT_LE(cmd.ClipRect.z, kArea.x + kArea.w);
            EXPECT_LE(cmd.ClipRect.w, kArea.y + kArea.h);
        }
    }
    // The newest lowest, the older above it.
    EXPECT_LT(ImGui::FindWindowByName("##toast1")->Pos.y, ImGui::FindWindowByName("##toast2")->Pos.y);
}

TEST_F(ToastFrames, AClickOnAToastsBodyReachesTheBoxUnderItAndOnlyTheCrossTakesOne) {
    add(0, 1.0);
    ImGuiIO& io = ImGui::GetIO();
    // A text box right under the toast's body, wider than the toast.
    const ImGuiWindow* toast = settled("##toast1");
    ASSERT_NE(toast, nullptr);
    const ImVec2 boxAt(toast->Pos.x - 20, toast->Pos.y + toast->WindowPadding.y);
    const float boxWidth = toast->Size.x + 40;
    frameOver(boxAt, boxWidth);
    frameOver(boxAt, boxWidth);
    // The body's middle: the box takes the click and the keys that follow.
    clickOver(ImVec2(toast->Pos.x + toast->Size.x / 2, boxAt.y + 4), boxAt, boxWidth);
    EXPECT_EQ(ImGui::GetActiveID(), boxId);
    EXPECT_TRUE(io.WantTextInput);
    io.AddInputCharacter('k');
    frameOver(boxAt, boxWidth);
    EXPECT_STREQ(box, "k");
    ASSERT_EQ(app.toasts.size(), 1u);

    // The cross over the box: it dismisses the toast, and the box is left alone.
    clickOver(ImVec2(-FLT_MAX, -FLT_MAX), boxAt, boxWidth);  // the box lets go
    ASSERT_NE(ImGui::GetActiveID(), boxId);
    const ImGuiWindow* cross = ImGui::FindWindowByName("##toastx1");
    ASSERT_NE(cross, nullptr);
    clickOver(ImVec2(cross->Pos.x + cross->Size.x / 2, cross->Pos.y + cross->Size.y / 2), boxAt, boxWidth);
    EXPECT_TRUE(app.toasts.empty());
    EXPECT_NE(ImGui::GetActiveID(), boxId);
    EXPECT_FALSE(io.WantTextInput);
}

TEST_F(ToastFrames, AHoverHoldsAToastOnlyWhileThePointerIsReallyOnIt) {
    app.toastArea = kArea;
    add(0, 1.0);
    ImGuiIO& io = ImGui::GetIO();
    const ImGuiWindow* toast = settled("##toast1");
    ASSERT_NE(toast, nullptr);
    const ImVec2 body(toast->Pos.x + 10, toast->Pos.y + 10);
    // Whether a frame with the pointer there, once the windows are in place, holds the toast.
    const auto held = [&](ImVec2 pointer, const std::function<void()>& above = {}) {
        io.MousePos = pointer;
        for (int i = 0; i < 3; ++i) {
            app.toasts[0].time = monotonicSeconds() - 3.0;
            ImGui::NewFrame();
            drawToasts(app);
            if (above) above();
            ImGui::Render();
        }
        return monotonicSeconds() - app.toasts[0].time < 1.0;
    };
    EXPECT_TRUE(held(body));
    // Just off its edges.
    EXPECT_FALSE(held(ImVec2(toast->Pos.x - 1, body.y)));
    EXPECT_FALSE(held(ImVec2(body.x, toast->Pos.y + toast->Size.y + 1)));
    EXPECT_FALSE(held(ImVec2(-FLT_MAX, -FLT_MAX)));  // the pointer left the window
    // A window drawn above the toast, under the pointer: the pointer is on that window.
    const auto cover = [&] {
        ImGui::SetNextWindowPos(ImVec2(body.x - 5, body.y - 5));
        ImGui::SetNextWindowSize(ImVec2(60, 60));
        ImGui::Begin("cover", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::End();
    };
    EXPECT_FALSE(held(body, cover));
    // A toast whose body was clicked leaves once its life is over and the pointer is elsewhere.
    clickOver(body, ImVec2(0, 0), 50);
    app.toasts[0].time = monotonicSeconds() - 4.1;
    io.MousePos = ImVec2(50, 500);
    frame();
    EXPECT_TRUE(app.toasts.empty());
}

}  // namespace
