// The window's one way to ask for a path: a second question while one is open asks nothing and
// says so in a toast, and the open one is answered to its own asker.
#include "app/ui/path_chooser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/app.h"
#include "app/core/app_test_support.h"
#include "support/fake_programs.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

using namespace qb::app;

class AskForPath : public ::testing::Test {
protected:
    void TearDown() override { windowChooser().cancel(); }

    PathBox::OnChosen into(std::vector<std::string>& answers) {
        return [&answers](const std::string& path) { answers.push_back(path); };
    }
    // A second chooser of the window while the first is open: refused, with the toast.
    void askASecondTime() {
        EXPECT_FALSE(askForPath(app_, folderRequest("Choose the export folder"), into(second_)));
        ASSERT_EQ(app_.toasts.size(), 1u);
        EXPECT_EQ(app_.toasts[0].text, "A file dialog is already open.");
        EXPECT_TRUE(apptest::logHas(app_, "A file dialog is already open."));
        EXPECT_TRUE(windowChooser().busy());
    }

    qbtest::TempDir files_;
    App app_;
    std::vector<std::string> first_, second_;
};

TEST_F(AskForPath, ASecondAskWhileThePathBoxIsOpenIsRefused) {
    qbtest::TempDir empty;
    qbtest::ScopedEnv path("PATH", empty.str());
    const std::string story = (files_ / "story.md").string();
    qbtest::writeAll(story, "# Story\n");
    ASSERT_TRUE(askForPath(app_, articleRequest(), into(first_)));
    EXPECT_TRUE(app_.toasts.empty());
    askASecondTime();
    EXPECT_EQ(windowPathBox().request().title, articleRequest().title);
    windowPathBox().text() = story;
    windowPathBox().accept();
    EXPECT_EQ(first_, std::vector<std::string>{story});
    EXPECT_TRUE(second_.empty());
    // Once answered, the next question is asked.
    EXPECT_TRUE(askForPath(app_, folderRequest("Choose the export folder"), into(second_)));
    EXPECT_EQ(app_.toasts.size(), 1u);
}

TEST_F(AskForPath, ASecondAskWhileZenityIsOpenIsRefused) {
    qbtest::FakePrograms fakes;
    // Answers once the test writes "go".
    fakes.add("zenity", "while [ ! -e \"$dir/go\" ]; do sleep 0.02; done\necho \"$dir/chosen.md\"\n");
    ASSERT_TRUE(askForPath(app_, articleRequest(), into(first_)));
    askASecondTime();
    EXPECT_FALSE(windowPathBox().isOpen());
    qbtest::writeAll(fakes.dir() / "go", "");
    ASSERT_TRUE(qbtest::waitUntil([&] {
        windowChooser().poll();
        return !windowChooser().busy();
    }));
    EXPECT_EQ(first_, std::vector<std::string>{(fakes.dir() / "chosen.md").string()});
    EXPECT_TRUE(second_.empty());
}

}  // namespace
