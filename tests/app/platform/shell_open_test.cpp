#include "app/platform/shell_open.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_programs.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Waits up to ten seconds for the condition.
template <typename Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// An xdg-open stand-in first on PATH: each run stores its arguments and its process and
// session ids in calls/PID, then stays until the file "go" appears.
class FakeXdgOpen : public ::testing::Test {
protected:
    void SetUp() override {
        fakes_.add("xdg-open", "mkdir -p \"$dir/calls\" \"$dir/run.$$\"\n" + std::string(qbtest::kPrintArgs) +
                                   " > \"$dir/run.$$/args\"\n"
                                   "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat\n"
                                   "echo \"$sid\" > \"$dir/run.$$/session\"\n"
                                   "mv \"$dir/run.$$\" \"$dir/calls/$$\"\n"
                                   "while [ ! -e \"$dir/go\" ]; do sleep 0.02; done\n");
    }

    // The ids of the runs so far.
    std::vector<pid_t> runs() const {
        std::vector<pid_t> pids;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fakes_.dir() / "calls", error))
            pids.push_back(std::stoi(entry.path().filename().string()));
        return pids;
    }

    std::vector<std::string> args(pid_t pid) const {
        return qbtest::storedArgs(fakes_.dir() / "calls" / std::to_string(pid) / "args");
    }

    pid_t session(pid_t pid) const {
        return std::stoi(qbtest::readAll(fakes_.dir() / "calls" / std::to_string(pid) / "session"));
    }

    qbtest::FakePrograms fakes_;
};

TEST_F(FakeXdgOpen, OpensDetachedInItsOwnSessionAndIsReapedWhenDone) {
    struct Case {
        std::string path;
        std::string arg;
    };
    const std::vector<Case> cases = {
        {"/home/u/Bücher/my \"books\" $(x)", "/home/u/Bücher/my \"books\" $(x)"},
        {"-rf", "./-rf"},
        {"relative folder", "relative folder"},
    };
    qb::app::shellOpen("");  // nothing to open: no run
    for (const Case& c : cases) qb::app::shellOpen(c.path);

    // shellOpen came back while every opener still runs.
    ASSERT_TRUE(eventually([&] { return runs().size() >= cases.size(); }));
    const std::vector<pid_t> pids = runs();
    ASSERT_EQ(pids.size(), cases.size());
    std::vector<std::string> seen;
    for (pid_t pid : pids) {
        EXPECT_EQ(session(pid), pid) << "leads a session of its own";
        EXPECT_NE(session(pid), ::getsid(0));
        const auto list = args(pid);
        ASSERT_EQ(list.size(), 1u);
        seen.push_back(list[0]);
    }
    for (const Case& c : cases) EXPECT_NE(std::find(seen.begin(), seen.end(), c.arg), seen.end()) << c.arg;

    // A zombie keeps its /proc entry until it is reaped.
    qbtest::writeAll(fakes_.dir() / "go", "");
    for (pid_t pid : pids)
        EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); })) << "pid " << pid;
}

TEST_F(FakeXdgOpen, AMissingOpenerDoesNothing) {
    qbtest::TempDir empty;
    qbtest::ScopedEnv path("PATH", empty.str());
    qb::app::shellOpen("/tmp");  // the start fails at once
    EXPECT_TRUE(runs().empty());
}

}  // namespace
