#include "app/platform/process_run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using qb::app::ProcessLimits;
using qb::app::ProcessResult;
using qb::app::runProcess;

ProcessLimits limits(std::chrono::milliseconds timeout, std::size_t maxOutput = std::size_t{64} << 20) {
    ProcessLimits l;
    l.timeout = timeout;
    l.maxOutput = maxOutput;
    return l;
}

TEST(RunProcess, ReportsOutputExitAndWhatEndedIt) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        ProcessLimits limits;
        bool started, finished;
        int exitCode;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"output and exit code", {"sh", "-c", "printf 'a b\\n'; echo err >&2; exit 3"}, {}, true, true, 3, "a b\n"},
        {"arguments stay whole", {"printf", "%s|", "-x", "a b", "\"q\"", "$(y)"}, {}, true, true, 0, "-x|a b|\"q\"|$(y)|"},
        {"standard input is empty", {"cat"}, limits(10s), true, true, 0, ""},
        {"output just within the limit", {"head", "-c", "4096", "/dev/zero"}, limits(10s, 4096), true, true, 0,
         std::string(4096, '\0')},
        {"output past the limit is killed", {"head", "-c", "4097", "/dev/zero"}, limits(10s, 4096), true, false, -1, ""},
        {"time-out while writing nothing", {"sleep", "10"}, limits(100ms), true, false, -1, ""},
        {"time-out after closing its output", {"sh", "-c", "exec >&-; sleep 10"}, limits(100ms), true, false, -1, ""},
        {"killed by a signal", {"sh", "-c", "kill -9 $$"}, {}, true, false, -1, ""},
        {"missing program", {"no-such-program-here"}, {}, false, false, -1, ""},
        {"empty argument vector", {}, {}, false, false, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = runProcess(c.argv, c.limits);
        EXPECT_EQ(r.started, c.started);
        EXPECT_EQ(r.finished, c.finished);
        EXPECT_EQ(r.exitCode, c.exitCode);
        if (!c.finished) continue;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(RunProcess, AnIgnoredSigpipeIsNotHandedToTheChild) {
    // The program ignores SIGPIPE for its sockets; a child must still die of a closed pipe.
    struct sigaction old {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    const ProcessResult r = runProcess({"grep", "^SigIgn:", "/proc/self/status"});
    sigaction(SIGPIPE, &old, nullptr);
    ASSERT_TRUE(r.finished);
    const unsigned long long ignored = std::strtoull(r.out.substr(r.out.find(':') + 1).c_str(), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << r.out;
}

TEST(OnPath, FindsOnlyExecutableFiles) {
    qbtest::TempDir dir;
    qbtest::writeAll(dir / "tool", "#!/bin/sh\n");
    std::filesystem::permissions(dir / "tool", std::filesystem::perms::owner_all);
    qbtest::writeAll(dir / "plain", "text");
    std::filesystem::create_directories(dir / "folder");
    qbtest::ScopedEnv path("PATH", "/nonexistent::" + dir.str());
    EXPECT_TRUE(qb::app::onPath("tool"));
    EXPECT_FALSE(qb::app::onPath("plain"));
    EXPECT_FALSE(qb::app::onPath("folder"));
    EXPECT_FALSE(qb::app::onPath("missing"));
    EXPECT_FALSE(qb::app::onPath(dir.str() + "/tool"));
    EXPECT_FALSE(qb::app::onPath(""));
}

}  // namespace
