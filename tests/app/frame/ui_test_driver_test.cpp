// The scripted input driver: reading script files and feeding one event per frame.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cfloat>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/frame/ui_test_driver.h"
#include "app/ui/headless_imgui.h"
#include "support/temp_dir.h"

using qb::app::UiTestDriver;

namespace {

class DriverTest : public ::testing::Test {
protected:
    qbtest::HeadlessImGui imgui;
    qbtest::TempDir dir;
    std::filesystem::path script = dir / "script.txt";
    UiTestDriver driver{script.string()};
    std::vector<std::string> log;
    std::vector<std::string> actions;

    // One frame as the loop runs it: the SDL backend first puts the real pointer (none here)
    // into the IO, then the driver, then ImGui's frame.
    bool frame() {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        io.MouseDown[0] = false;
        const bool more = driver.frame(
            io, [&](const std::string& l) { log.push_back(l); }, [&](const std::string& a) { actions.push_back(a); });
        imgui.frame();
        return more;
    }

    void give(const std::string& text) { qbtest::writeAll(script, text); }
};

TEST_F(DriverTest, WithoutAFileItStaysIdle) {
    EXPECT_FALSE(frame());
    EXPECT_FALSE(frame());
    EXPECT_TRUE(log.empty());
}

// Only an absolute path names a script: a relative one would read and delete a file of the
// current folder.
TEST_F(DriverTest, AnEmptyOrRelativePathSwitchesItOff) {
    give("click 1 2");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    for (const char* path : {"", "script.txt", "./script.txt"}) {
        UiTestDriver off(path);
        EXPECT_FALSE(off.enabled()) << path;
        EXPECT_FALSE(off.frame(ImGui::GetIO(), [](const std::string&) {}, [](const std::string&) {})) << path;
        EXPECT_TRUE(std::filesystem::exists(script)) << path;
    }
    std::filesystem::current_path(before);
}

TEST_F(DriverTest, AClickIsThreeFramesOfInputAndTheScriptIsDeletedAndLogged) {
    give("click 100 200\n");
    EXPECT_TRUE(frame());  // reads the file
    EXPECT_FALSE(std::filesystem::exists(script));
    ASSERT_EQ(log, std::vector<std::string>{"UI test: click 100 200"});
    const ImGuiIO& io = ImGui::GetIO();
    struct Step {
        bool down;
    } steps[] = {{false}, {true}, {false}};
    for (const Step& s : steps) {
        EXPECT_TRUE(frame());
        EXPECT_EQ(io.MousePos.x, 100);
        EXPECT_EQ(io.MousePos.y, 200);
        EXPECT_EQ(io.MouseDown[0], s.down);
    }
    // The pointer stays where the script left it, although the backend resets it each frame.
    EXPECT_FALSE(frame());
    EXPECT_EQ(io.MousePos.x, 100);
    EXPECT_FALSE(io.MouseDown[0]);
}

TEST_F(DriverTest, RealPointerInputTakesThePointerBack) {
    give("move 10 20");
    frame();
    frame();
    EXPECT_EQ(ImGui::GetIO().MousePos.x, 10);
    driver.noteRealMouse();
    frame();
    EXPECT_EQ(ImGui::GetIO().MousePos.x, -FLT_MAX);
}

TEST_F(DriverTest, CtrlAPressesBothInOneFrameAndReleasesBothInTheNext) {
    give("key ctrl+a");
    frame();
    const ImGuiIO& io = ImGui::GetIO();
    frame();
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_TRUE(io.KeysDown[io.KeyMap[ImGuiKey_A]]);
    frame();
    EXPECT_FALSE(io.KeyCtrl);
    EXPECT_FALSE(io.KeysDown[io.KeyMap[ImGuiKey_A]]);
}

TEST_F(DriverTest, TabIsAKeyOfItsOwnNotTypedText) {
    // ImGuiKey_Tab is 0 in this ImGui: it must still press the Tab key.
    give("key tab");
    frame();
    frame();
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_TRUE(io.KeysDown[io.KeyMap[ImGuiKey_Tab]]);
    frame();
    EXPECT_FALSE(io.KeysDown[io.KeyMap[ImGuiKey_Tab]]);
}

TEST_F(DriverTest, TypedTextReachesTheFocusedTextBox) {
    static char buffer[64] = "";
    give("click 100 40\ntype héllo wörld");
    frame();
    for (int i = 0; i < 6; ++i) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        driver.frame(io, [](const std::string&) {}, [](const std::string&) {});
        imgui.frame([] {
            ImGui::SetCursorScreenPos(ImVec2(20, 30));
            ImGui::InputText("##box", buffer, sizeof buffer);
        });
    }
    EXPECT_STREQ(buffer, "héllo wörld");
}

TEST_F(DriverTest, ActionsRunWhileTheScriptIsReadBeforeItsInput) {
    give("click 5 5\naction open_log\naction bogus");
    frame();
    EXPECT_EQ(actions, (std::vector<std::string>{"open_log", "bogus"}));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], "UI test: action bogus");
}

TEST_F(DriverTest, TheShotIsDueOnlyAfterAllQueuedInput) {
    give("shot first.png\nclick 1 1\nshot second.png");
    frame();
    EXPECT_FALSE(driver.takeDueShot(100, 100));  // three events still queued
    frame();
    frame();
    EXPECT_FALSE(driver.takeDueShot(100, 100));
    frame();
    EXPECT_FALSE(driver.takeDueShot(0, 100));  // no frame size yet
    EXPECT_EQ(driver.takeDueShot(100, 100).value_or(""), "second.png");
    EXPECT_FALSE(driver.takeDueShot(100, 100));
}

TEST_F(DriverTest, AScriptThatQueuesNothingHasItsShotDueAtOnce) {
    give("action open_log\nshot now.png");
    EXPECT_TRUE(frame());
    EXPECT_EQ(driver.takeDueShot(10, 10).value_or(""), "now.png");
}

TEST_F(DriverTest, AMarkFollowsTheLastInputAndTheTextsAndNeedsNoShot) {
    const auto texts = dir / "texts.json";
    const auto mark = dir / "done.mark";
    give("click 1 1\ntexts " + texts.string() + "\nmark " + mark.string());
    frame();
    EXPECT_FALSE(driver.shotPending());  // nothing has to be drawn again for a mark
    EXPECT_FALSE(driver.writeDueMark());  // input still queued
    frame();
    frame();
    EXPECT_FALSE(driver.writeDueMark());
    frame();
    give("move 5 5");
    EXPECT_FALSE(driver.writeDueMark());  // the texts come first
    ASSERT_TRUE(driver.writeDueTexts());
    EXPECT_FALSE(std::filesystem::exists(mark));
    ASSERT_TRUE(driver.writeDueMark());
    EXPECT_TRUE(std::filesystem::exists(texts));
    EXPECT_TRUE(std::filesystem::exists(mark));
    EXPECT_FALSE(driver.writeDueMark());
    EXPECT_TRUE(std::filesystem::exists(script));
    frame();  // only now is the next script read
    EXPECT_FALSE(std::filesystem::exists(script));
}

TEST_F(DriverTest, ANewScriptWaitsUntilTheLastOneAndItsShotAreDone) {
    give("click 1 1\nshot a.png");
    frame();
    give("move 50 50");
    EXPECT_TRUE(frame());
    EXPECT_TRUE(std::filesystem::exists(script));  // still replaying
    frame();
    frame();
    EXPECT_TRUE(frame());  // queue empty, the shot pending
    EXPECT_TRUE(std::filesystem::exists(script));
    ASSERT_TRUE(driver.takeDueShot(10, 10));
    EXPECT_TRUE(frame());  // now the next script is read
    EXPECT_FALSE(std::filesystem::exists(script));
}

TEST_F(DriverTest, OnlyEmptyLinesAreReadDeletedAndLogNothing) {
    give("\n  \r\n\t\n");
    EXPECT_TRUE(frame());
    EXPECT_FALSE(std::filesystem::exists(script));
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(frame());
}

TEST_F(DriverTest, TextsAreKeptOnlyWhileAskedForAndWrittenWithTheLastInputsFrame) {
    const auto text = [](const char* shown, float x) {
        qb::app::DrawnText t;
        t.window = "w";
        t.text = shown;
        t.rect = {x, 2, x + 10, 12};
        t.room = {x, 2, x + 8, 12};
        t.visible = {0, 0, 100, 100};
        return t;
    };
    driver.noteText(text("before", 0));  // nothing asked for yet
    EXPECT_FALSE(driver.wantsTexts());
    const auto out = dir / "texts.json";
    give("click 1 1\ntexts " + out.string());
    frame();
    EXPECT_TRUE(driver.wantsTexts());
    for (int i = 0; i < 2; ++i) {
        frame();
        driver.noteText(text("early", 1));
        EXPECT_FALSE(driver.writeDueTexts());  // input still queued
    }
    frame();  // the last input; each frame starts its list afresh
    driver.noteText(text("ok", 3));
    qb::app::DrawnText box = text("g\xC3(", 5);  // not UTF-8
    box.missing = 1;
    box.drawn = true;
    driver.noteText(box);
    ASSERT_TRUE(driver.writeDueTexts());
    EXPECT_FALSE(driver.wantsTexts());
    EXPECT_FALSE(driver.writeDueTexts());
    const auto doc = nlohmann::json::parse(qbtest::readAll(out));
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc[0]["window"], "w");
    EXPECT_EQ(doc[0]["text"], "ok");
    EXPECT_EQ(doc[0]["rect"], nlohmann::json::array({3, 2, 13, 12}));
    EXPECT_EQ(doc[0]["room"], nlohmann::json::array({3, 2, 11, 12}));
    EXPECT_EQ(doc[0]["visible"], nlohmann::json::array({0, 0, 100, 100}));
    EXPECT_EQ(doc[0]["missing"], 0);
    EXPECT_EQ(doc[0]["kind"], "label");
    EXPECT_EQ(doc[1]["text"], "g\xEF\xBF\xBD(");
    EXPECT_EQ(doc[1]["missing"], 1);
    EXPECT_EQ(doc[1]["kind"], "drawn");
}

TEST(FramePng, RowsAreTurnedTopDownAndEveryPixelIsOpaque) {
    qbtest::TempDir dir;
    // Two rows as OpenGL reads them: the bottom row (red, green) first, then the top (blue, white).
    std::vector<std::uint8_t> pixels = {255, 0, 0, 0, 0, 255, 0, 7, 0, 0, 255, 100, 255, 255, 255, 0};
    const std::string path = (dir / "shots" / "frame.png").string();
    ASSERT_TRUE(qb::app::writeFramePng(path, 2, 2, pixels));
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    const std::vector<std::uint8_t> got(data, data + 16);
    stbi_image_free(data);
    EXPECT_EQ(got, (std::vector<std::uint8_t>{0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255}));
    EXPECT_FALSE(qb::app::writeFramePng(path, 2, 3, pixels));  // too few pixels
}

}  // namespace
