// The device form's folder listing and the send box's device combo drawn without a window:
// names from the reader and the device list are drawn whole, and folders whose names end alike
// after "###" stay rows of their own.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "../core/app_test_support.h"
#include "../ui/headless_imgui.h"
#include "app/core/app.h"
#include "app/devices/folder_browser_panel.h"
#include "app/devices/send_box.h"
#include "store/data_dir_fixture.h"

namespace {

using qb::app::App;

class FolderListingTest : public storetest::DataDirTest {
protected:
    void SetUp() override {
        form.name = "Desk";
        form.host = "127.0.0.1";
        form.port = 9;  // nothing answers: a listing fails at once
        app.deviceForm.browserOpen = true;
        app.deviceForm.browserListed = true;
    }
    void TearDown() override { apptest::drain(app); }
    void list(const std::vector<std::string>& folders) {
        app.deviceForm.browserEntries.clear();
        for (const std::string& name : folders) app.deviceForm.browserEntries.push_back({name, 0, true});
    }
    void draw() { qb::app::drawDeviceFolderBrowser(app, form); }
    int vertices(const std::function<void()>& drawn) {
        for (int i = 0; i < 3; ++i) imgui.frame(drawn);
        return ImGui::GetDrawData()->TotalVtxCount;
    }

    qbtest::HeadlessImGui imgui;
    App app;
    qb::DeviceProfile form;
};

TEST_F(FolderListingTest, NamesWithHashesAreDrawnWhole) {
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    list({"A ## B ### C"});
    const int folder = vertices([this] { draw(); });
    list({"A xx B xxx C"});
    EXPECT_EQ(folder, vertices([this] { draw(); }));

    // The current device on the send box's combo.
    form.id = "d1";
    form.lastConnectedAt = "2024-01-01T00:00:00Z";
    const auto sendBox = [this] { qb::app::drawSendBox(app); };
    app.devices = {form};
    app.selectedDeviceId = "d1";
    app.devices[0].name = "A ## B ### C";
    const int device = vertices(sendBox);
    app.devices[0].name = "A xx B xxx C";
    EXPECT_EQ(device, vertices(sendBox));
}

TEST_F(FolderListingTest, FoldersWhoseNamesShareAHashTailAreEnteredApart) {
    list({"x###same", "y###same"});
    // Clicks from the foot of the panel upwards: the first folder met is the last one.
    for (float y = 590; y > 0 && app.jobs.empty(); y -= 2) imgui.click(ImVec2(100, y), [this] { draw(); });
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs.front()->name, "List /y###same/");
}

}  // namespace
