// The Library window's table drawn without a window: titles from data are drawn whole, and rows
// whose titles end alike after "###" stay rows of their own.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cfloat>
#include <set>
#include <string>
#include <vector>

#include "../ui/headless_imgui.h"
#include "app/core/app.h"
#include "app/library/library_window.h"
#include "store/data_dir_fixture.h"

namespace {

using qb::app::App;

class LibraryRowsTest : public storetest::DataDirTest {
protected:
    void SetUp() override {
        // Already open: no refresh job replaces the rows below or changes the frame under way.
        app.libraryOpen = true;
        app.libraryWasOpen = true;
        app.libraryLoaded = true;
        ImGui::GetIO().MouseDoubleClickTime = 0;  // a click on a row never opens it
    }
    void list(const std::vector<std::string>& titles) {
        app.libraryEntries.clear();
        for (std::size_t i = 0; i < titles.size(); ++i) {
            qb::LibraryEntry entry;
            entry.article.id = "id" + std::to_string(i);
            entry.article.title = titles[i];
            app.libraryEntries.push_back(entry);
        }
    }
    void draw() { qb::app::drawLibraryWindow(app); }
    int vertices() {
        for (int i = 0; i < 3; ++i) imgui.frame([this] { draw(); });
        return ImGui::GetDrawData()->TotalVtxCount;
    }

    qbtest::HeadlessImGui imgui;
    App app;
};

TEST_F(LibraryRowsTest, ATitleWithHashesIsDrawnWhole) {
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    list({"A ## B ### C", "Harbour"});
    const int hashes = vertices();
    list({"A xx B xxx C", "Harbour"});
    EXPECT_EQ(hashes, vertices());  // every character has its glyph
}

TEST_F(LibraryRowsTest, RowsWhoseTitlesShareAHashTailAreSelectedApart) {
    list({"A ## B ### C", "x###same", "y###same"});
    imgui.frame([this] { draw(); });
    const ImGuiWindow* window = ImGui::FindWindowByName("Library");
    ASSERT_NE(window, nullptr);
    // Clicks from the window's foot upwards: the first row met is the last one.
    const float x = window->Pos.x + 40;
    for (float y = window->Pos.y + window->Size.y - 4; y > window->Pos.y && app.librarySelection.empty(); y -= 2)
        imgui.click(ImVec2(x, y), [this] { draw(); });
    EXPECT_EQ(app.librarySelection, std::set<std::string>{"id2"});
}

}  // namespace
