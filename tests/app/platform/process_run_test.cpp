/*
 * Runs real commands through runProcess, ChildProcess and onPath and checks what each reports. The
 * runProcess cases are rows of one table, each pairing an argument vector and limits with the
 * expected flags, exit code and output. The ChildProcess test steps one child by hand with poll()
 * and then asks the kernel whether its process id still exists. The onPath test builds a small
 * folder and points PATH at it.
 */
#include "app/platform/process_run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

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

// The default of 64 << 20 is 67,108,864 bytes (64 MiB), so rows that give only a time are not
// ended by their output size.
ProcessLimits limits(std::chrono::milliseconds timeout, std::size_t maxOutput = std::size_t{64} << 20) {
    ProcessLimits l;
    l.timeout = timeout;
    l.maxOutput = maxOutput;
    return l;
}

// Killed when quiet for the time, whatever time it takes as a whole (bounded by a minute).
ProcessLimits quiet(std::chrono::milliseconds quietTimeout) {
    ProcessLimits l = limits(60s);
    l.quietTimeout = quietTimeout;
    return l;
}

TEST(RunProcess, ReportsOutputExitAndWhatEndedIt) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        ProcessLimits limits;
        // Three outcomes are told apart: true/true ran to its own exit, true/false was killed,
        // false/false never ran. The exit code is -1 in both cases without a normal exit.
        bool started, finished;
        int exitCode;
        std::string out;
    };
    // The loop case prints 15 numbers 0.1 s apart, about 1.5 s in all, so it outlasts the 1 s
    // quiet time only if each piece of output restarts that clock. The 4096 and 4097 byte rows sit
    // on both sides of the limit. "exec >&-" ends the output while the process lives on, so end of
    // output must not be taken for exit.
    const std::vector<Case> cases = {
        {"output and exit code", {"sh", "-c", "printf 'a b\\n'; echo err >&2; exit 3"}, {}, true, true, 3, "a b\n"},
        {"arguments stay whole", {"printf", "%s|", "-x", "a b", "\"q\"", "$(y)"}, {}, true, true, 0, "-x|a b|\"q\"|$(y)|"},
        {"standard input is empty", {"cat"}, limits(10s), true, true, 0, ""},
        {"output just within the limit", {"head", "-c", "4096", "/dev/zero"}, limits(10s, 4096), true, true, 0,
         std::string(4096, '\0')},
        {"output past the limit is killed", {"head", "-c", "4097", "/dev/zero"}, limits(10s, 4096), true, false, -1, ""},
        {"time-out while writing nothing", {"sleep", "10"}, limits(100ms), true, false, -1, ""},
        {"time-out after closing its output", {"sh", "-c", "exec >&-; sleep 10"}, limits(100ms), true, false, -1, ""},
        {"quiet for longer than the quiet time-out", {"sh", "-c", "echo a; sleep 10"}, quiet(300ms), true, false, -1, ""},
        {"output that goes on outlives the quiet time-out",
         {"sh", "-c", "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do echo $i; sleep 0.1; done"}, quiet(1s), true,
         true, 0, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n"},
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
        // Output is compared only for finished runs, because a killed one may already have written
        // something, such as the "a" before the sleep.
        if (!c.finished) continue;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(RunProcess, AnIgnoredSigpipeIsNotHandedToTheChild) {
    // The program ignores SIGPIPE for its sockets; a child must still die of a closed pipe.
    struct sigaction old {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // An ignored signal stays ignored across exec, unlike a handler, so the child would inherit
    // this unless runProcess resets it.
    sigaction(SIGPIPE, &ignore, &old);
    const ProcessResult r = runProcess({"grep", "^SigIgn:", "/proc/self/status"});
    // Restored before the first ASSERT, whose early return would otherwise leave SIGPIPE ignored
    // for later tests.
    sigaction(SIGPIPE, &old, nullptr);
    ASSERT_TRUE(r.finished);
    // SigIgn is a hexadecimal mask in which signal n is bit n - 1: SIGPIPE is 13, so its bit is
    // 0x1000.
    const unsigned long long ignored = std::strtoull(r.out.substr(r.out.find(':') + 1).c_str(), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << r.out;
}

// A program looked at once per frame: poll() never waits for it, and it is reaped when it ends
// or when its owner goes first.
TEST(ChildProcess, PollWaitsForNothingAndAChildLeftRunningIsKilled) {
    qbtest::TempDir dir;
    const std::string go = (dir / "go").string();
    pid_t pid = -1;
    {
        // Writes its id, then waits for the test's file before it answers.
        qb::app::ChildProcess child({"sh", "-c", "echo $$; while [ ! -e " + go + " ]; do sleep 0.02; done; echo done"});
        for (int i = 0; i < 500 && child.result().out.find('\n') == std::string::npos; ++i) EXPECT_FALSE(child.poll(10));
        pid = std::atoi(child.result().out.c_str());
        ASSERT_GT(pid, 0) << child.result().out;
        for (int i = 0; i < 20; ++i) EXPECT_FALSE(child.poll()) << "it waits for the file";
        qbtest::writeAll(go, "");
        while (!child.poll(-1)) {
        }
        EXPECT_TRUE(child.result().finished);
        EXPECT_EQ(child.result().exitCode, 0);
        EXPECT_EQ(child.result().out, std::to_string(pid) + "\ndone\n");
    }
    // Signal 0 only asks whether the process exists. A zombie still does, so -1 shows it was
    // reaped and not merely ended.
    EXPECT_EQ(::kill(pid, 0), -1);  // reaped

    {
        // exec keeps the shell's process id, so the id printed is that of the sleep itself.
        qb::app::ChildProcess child({"sh", "-c", "echo $$; exec sleep 30"});
        while (child.result().out.find('\n') == std::string::npos) ASSERT_FALSE(child.poll(-1));
        pid = std::atoi(child.result().out.c_str());
        ASSERT_GT(pid, 0);
    }
    EXPECT_EQ(::kill(pid, 0), -1) << "killed and reaped with its owner";
    EXPECT_EQ(errno, ESRCH);

    qb::app::ChildProcess missing({"no-such-program-here"});
    EXPECT_TRUE(missing.poll());
    EXPECT_FALSE(missing.result().started);
}

TEST(OnPath, FindsOnlyExecutableFiles) {
    qbtest::TempDir dir;
    qbtest::writeAll(dir / "tool", "#!/bin/sh\n");
    // The folder also has execute bits, so onPath has to check the file type as well as the
    // permission.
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
