// The rows of running jobs with their progress and cancel buttons, and the older scale file.
#include <gtest/gtest.h>

#include <cfloat>

#include "app/core/app.h"
#include "app/frame/log_window.h"
#include "app/platform/ui_scale.h"
#include "app/ui/headless_imgui.h"
#include "app/ui/widgets.h"
#include "support/temp_dir.h"

using namespace qb::app;

namespace {

TEST(JobRows, OneRowPerUnfinishedJobOfTheKindAndItsCancelButton) {
    qbtest::HeadlessImGui imgui;
    App app;
    // Starts as the opposite of the expected result, so the check below passes only if drawJobRows
    // itself returned false.
    bool drawn = true;
    imgui.frame([&] { drawn = drawJobRows(app, JobKind::Send); });
    EXPECT_FALSE(drawn);

    // Jobs are built by hand with their flags set directly, so no work runs and each row's state
    // is fixed while frames are drawn.
    auto done = std::make_shared<JobCtl>(1, JobKind::Send, "Send a");
    done->done = true;
    auto other = std::make_shared<JobCtl>(2, JobKind::Export, "Export EPUB");
    app.jobs = {done, other};
    imgui.frame([&] { drawn = drawJobRows(app, JobKind::Send); });
    EXPECT_FALSE(drawn);  // finished, or of another kind

    auto running = std::make_shared<JobCtl>(3, JobKind::Send, "Send to X4");
    running->progress = 0.5f;
    app.jobs.push_back(running);
    ImVec2 button;
    imgui.frame([&] {
        drawn = drawJobRows(app, JobKind::Send);
        // Has to be read inside the frame, straight after the rows, because ImGui's last item
        // changes with the next widget.
        button = ImGui::GetItemRectMin();  // the row's last item: its cancel button
    });
    EXPECT_TRUE(drawn);
    ImGuiIO& io = ImGui::GetIO();
    // Four pixels in from the corner lands inside the button. The click then takes three frames:
    // hover, press, release. An ImGui button normally fires on release over the item it was
    // pressed on, so merging these frames could lose the click.
    io.MousePos = ImVec2(button.x + 4, button.y + 4);
    imgui.frame([&] { drawJobRows(app, JobKind::Send); });
    io.MouseDown[0] = true;
    imgui.frame([&] { drawJobRows(app, JobKind::Send); });
    io.MouseDown[0] = false;
    imgui.frame([&] { drawJobRows(app, JobKind::Send); });
    EXPECT_TRUE(running->cancel.load());
    EXPECT_FALSE(other->cancel.load());
    // Still listed until it ends, now as "cancelling...".
    imgui.frame([&] { drawn = drawJobRows(app, JobKind::Send); });
    EXPECT_TRUE(drawn);
}

TEST(UiScaleFile, OnlyAScaleFromThreeQuartersToTwoAndAHalfCounts) {
    qbtest::TempDir dir;
    qbtest::ScopedEnv env("QB_DATA_DIR", dir.str());
    EXPECT_FLOAT_EQ(readUiScale(), 1.0f);  // no file
    struct Case {
        const char* text;
        float scale;
    };
    // Both bounds count: 0.75 and 2.5 are kept, while 0.74 and 2.51 give 1.0 instead of the
    // nearest bound. Text after a number is ignored, so "1.5x" reads as 1.5.
    const Case cases[] = {{"1.25", 1.25f}, {"  2.5\n", 2.5f}, {"0.75", 0.75f}, {"0.74", 1.0f}, {"2.51", 1.0f},
                          {"3", 1.0f},     {"0.5", 1.0f},     {"", 1.0f},     {"big", 1.0f}, {"1.5x", 1.5f},
                          {"nan", 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The file is rewritten for each case, so readUiScale has to read it afresh on every call.
        qbtest::writeAll(dir / "ui_scale.txt", c.text);
        EXPECT_FLOAT_EQ(readUiScale(), c.scale);
    }
}

TEST(LogLines, FailuresAreTextsWithFailOrRror) {
    // Matches through "fail" in lower case; the next line matches through "rror".
    EXPECT_TRUE(isFailureLine("Delete failed: no such entry"));
    EXPECT_TRUE(isFailureLine("UI task error: bad"));
    EXPECT_TRUE(isFailureLine("Error 500"));        // "rror" without the capital
    EXPECT_FALSE(isFailureLine("Failed: book.epub"));  // capital F, no "rror"
    EXPECT_FALSE(isFailureLine("Settings saved."));
}

}  // namespace
