// The section frame in a headless ImGui: what the search draws and the two-click reset.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/ui/headless_imgui.h"
#include "app/settings/section_frame.h"

using namespace qb::app;

namespace {

class SectionFrame : public ::testing::Test {
protected:
    qbtest::HeadlessImGui imgui;
    std::map<std::string, ImVec2> centres;  // of the reset buttons, by id
    std::map<std::string, bool> confirmed;
    std::map<std::string, bool> open;

    void SetUp() override { settingsFilter.clear(); }
    void TearDown() override { settingsFilter.clear(); }

    // One frame with two sections, each with its reset button.
    void frame() {
        imgui.frame([&] {
            for (const char* id : {"conversion", "output"}) {
                const char* title = std::string(id) == "conversion" ? "Conversion" : "Output & Files";
                const char* words = std::string(id) == "conversion" ? "css margin" : "filename folder";
                open[id] = settingsSection(title, words);
                if (!open[id]) continue;
                confirmed[id] = sectionResetButton(id) || confirmed[id];
                const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
                centres[id] = ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2);
            }
        });
    }
    void click(ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    }
};

TEST_F(SectionFrame, SearchDrawsOnlyMatchingSectionsForcedOpen) {
    frame();
    EXPECT_FALSE(open["conversion"]);  // closed by default, drawn
    settingsFilter = "  CSS ";
    frame();
    EXPECT_TRUE(open["conversion"]);
    EXPECT_FALSE(open["output"]);
    // Cleared again, the section forced open stays open.
    settingsFilter = "   ";
    frame();
    EXPECT_TRUE(open["conversion"]);
    EXPECT_FALSE(open["output"]);
    EXPECT_TRUE(matchesFilter("anything"));
}

TEST_F(SectionFrame, ResetTakesTwoClicksAndAClickElsewhereDisarms) {
    settingsFilter = "s";  // both open
    frame();
    const ImVec2 conversion = centres["conversion"];
    const ImVec2 output = centres["output"];
    click(conversion);
    EXPECT_FALSE(confirmed["conversion"]);
    // A click on empty space disarms it: the next click only arms it again.
    click(ImVec2(10, 580));
    click(conversion);
    EXPECT_FALSE(confirmed["conversion"]);
    // Arming another section disarms the first.
    click(output);
    click(centres["conversion"]);
    EXPECT_FALSE(confirmed["conversion"]);
    click(centres["conversion"]);
    EXPECT_TRUE(confirmed["conversion"]);
    EXPECT_FALSE(confirmed["output"]);
    (void)output;
}

}  // namespace
