// The built program and its parse worker as a user meets them: nothing the worker prints reaches
// the user, a worker stopped when the program is killed ends with it and holds none of its
// output open, and the variables that choose test programs' workers change nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/process_tree.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;

namespace {

// A page whose misnested formatting the browser's parse reopens in the next text
// ("<i> said</i>"), where libxml2's parser does not.
const std::string kQuayPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>The quay reopens</title></head><body><article>"
    "<h1>The quay reopens</h1><p>The old quay opened again on Monday, after a winter of repairs to its stones and "
    "its rails.</p><p>The <b>harbour <i>master</b> said</i> the work was done in time for the first of the summer "
    "ferries.</p></article></body></html>";
constexpr const char* kParsedAsBrowsersDo = "<i> said</i>";

struct Converted {
    qbtest::ProgramRun run;
    std::string book;  // the HTML written
};

// Converts the page to HTML with the program (the built one unless named) in the folder.
Converted convert(const qbtest::TempDir& dir, const std::string& page, const std::map<std::string, std::string>& env = {},
                  const std::string& program = qbtest::quillbeamBinary()) {
    qbtest::writeAll(dir / "page.html", page);
    std::map<std::string, std::string> all = env;
    all["QB_DATA_DIR"] = (dir / "data").string();
    Converted converted;
    converted.run = qbtest::runProgram(program, {"--convert", "page.html", "--out", "book.html"}, all, dir.str());
    if (fs::exists(dir / "book.html")) converted.book = qbtest::readAll(dir / "book.html");
    return converted;
}

// A copy of the program with a stand-in parse worker beside it: the shell script's body.
fs::path programWithWorker(const qbtest::TempDir& dir, const std::string& body) {
    const fs::path program = dir / "quillbeam_voduzi";
    fs::copy_file(qbtest::quillbeamBinary(), program);
    const fs::path worker = dir / "quillbeam_voduzi_parse_worker";
    qbtest::writeAll(worker, "#!/bin/sh\n" + body + "\n");
    fs::permissions(worker, fs::perms::owner_all);
    return program;
}

// What the worker prints goes nowhere: gumbo's line when a page makes it abort, and anything a
// worker writes; the page falls back to libxml2's parse without a word, as every fall back does.
TEST(CliParseWorker, NothingTheWorkerPrintsReachesTheUser) {
    {
        SCOPED_TRACE("a page that makes the parser abort");
        const qbtest::TempDir dir;
        const Converted converted = convert(dir, kQuayPage + "<table><svg><th><foreignObject><select></table>");
        EXPECT_EQ(converted.run.code, 0);
        EXPECT_EQ(converted.run.err, "");
        EXPECT_NE(converted.book.find("the summer ferries"), std::string::npos);
    }
    {
        SCOPED_TRACE("a worker that writes on standard error");
        const qbtest::TempDir dir;
        const fs::path program = programWithWorker(dir, "echo 'worker: something went wrong' >&2; exit 1");
        const Converted converted = convert(dir, kQuayPage, {}, program.string());
        EXPECT_EQ(converted.run.code, 0);
        EXPECT_EQ(converted.run.err, "");
        EXPECT_NE(converted.book.find("the summer ferries"), std::string::npos);
    }
}

// The program killed while its worker is stopped (SIGSTOP, as a debugger or a frozen machine
// does): the worker ends with it, and the program's standard output and error close with the
// program, so that a script reading them goes on.
TEST(CliParseWorker, AStoppedWorkerEndsWithTheProgram) {
    const qbtest::TempDir dir;
    qbtest::writeAll(dir / "page.html", kQuayPage);
    // The book goes into a pipe without a reader: the program waits there, its page parsed and its
    // worker kept.
    const fs::path book = dir / "book.html";
    ASSERT_EQ(::mkfifo(book.c_str(), 0600), 0);
    int worker = 0;
    const qbtest::ProgramRun run = qbtest::runQuillbeam(
        {"--convert", "page.html", "--out", book.string()}, {{"QB_DATA_DIR", (dir / "data").string()}}, dir.str(),
        120000, {}, [&worker](int pid, const std::string& out) {
            if (worker != 0 || out.find("Words:") == std::string::npos) return;
            for (const qbtest::TreeProcess& process : qbtest::processesBelow(pid)) {
                const fs::path cmdline = "/proc/" + std::to_string(process.pid) + "/cmdline";
                if (qbtest::readAll(cmdline).find("--parse-worker") != std::string::npos) worker = process.pid;
            }
            if (worker != 0) ::kill(worker, SIGSTOP);
            ::kill(pid, SIGKILL);
        });
    EXPECT_EQ(run.code, 128 + SIGKILL);
    ASSERT_NE(worker, 0);
    EXPECT_TRUE(qbtest::waitUntil([&] { return qbtest::processEnded(worker); })) << "the stopped worker lives on";
}

// QB_BINARY_PATH and QB_WORKER choose test programs' workers; the program reads neither: a
// relative name runs no file of the current folder, an absolute one no other program, and an
// inherited QB_WORKER does not turn the browser's parse off.
TEST(CliParseWorker, TheProgramReadsNoVariableThatChoosesItsWorker) {
    const struct {
        const char* what;
        std::map<std::string, std::string> env;
    } cases[] = {
        {"a relative program", {{"QB_BINARY_PATH", "worker"}}},
        {"an absolute program", {{"QB_BINARY_PATH", "@/worker"}}},
        {"inside a worker", {{"QB_WORKER", "1"}}},
        {"both", {{"QB_BINARY_PATH", "worker"}, {"QB_WORKER", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qbtest::TempDir dir;
        qbtest::writeAll(dir / "worker", "#!/bin/sh\n: > ran\nexit 1\n");
        fs::permissions(dir / "worker", fs::perms::owner_all);
        std::map<std::string, std::string> env = c.env;
        for (auto& [name, value] : env)
            if (value.rfind("@", 0) == 0) value = dir.str() + value.substr(1);
        const Converted converted = convert(dir, kQuayPage, env);
        EXPECT_EQ(converted.run.code, 0) << converted.run.err;
        EXPECT_NE(converted.book.find(kParsedAsBrowsersDo), std::string::npos) << "the browser's parse was not used";
        EXPECT_FALSE(fs::exists(dir / "ran"));
    }
}

}  // namespace
