// The parse worker's life as the program sees it, with stand-in workers: each page costs one
// parse however often extraction asks for it, whatever its outcome; a worker that stops or only
// trickles is ended by the watch; and a worker ends with the thread that keeps it, together with
// whatever it started.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "core/article.h"
#include "core/output_text.h"
#include "core/worker_process.h"
#include "extract/article/extract_input.h"
#include "extract/document/browser_parse.h"
#include "extract/document/parse_worker.h"
#include "extract/document/raw_text.h"
#include "extract/document/selector.h"
#include "extract/document/tree_records.h"
#include "support/process_tree.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

using namespace qb::extract::detail;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The records of a page with the given body markup, as a worker sends them.
std::string stubTree(const std::function<void(TreeWriter&)>& body) {
    std::string records;
    TreeWriter tree(records);
    tree.element("html", 0);
    tree.element("head", 0);
    tree.close();
    tree.element("body", 0);
    body(tree);
    tree.close();
    tree.close();
    return records;
}

// A worker's answer: its head, then the records.
std::string answer(qb::extract::detail::ParseResult result, const std::string& records) {
    std::string bytes(sizeof(ParseReply), '\0');
    bytes[offsetof(ParseReply, result)] = static_cast<char>(result);
    const std::uint64_t size = records.size();
    std::memcpy(bytes.data() + offsetof(ParseReply, treeBytes), &size, sizeof size);
    return bytes + records;
}

const std::string kStubText = "The stand-in worker's paragraph.";
std::string paragraphTree() {
    return stubTree([](TreeWriter& tree) {
        tree.element("p", 0);
        tree.text(kStubText);
        tree.close();
    });
}

// A stand-in worker: a shell script the thread's parses start (named by kWorkerProgramEnv while
// the object lives). It writes its process id to pid, starts a sleeping child (without the
// socket) whose id goes to child, greets, and then runs `after` with these shell functions:
//   request  reads one request and its page, adding a line to pages; ends the worker at the end
//            of its input
//   answer   sends the file answer
class StubWorker {
public:
    explicit StubWorker(const std::string& after, const std::string& reply = answer(ParseResult::parsed, paragraphTree()))
        : script_(dir_ / "worker"), program_(qb::kWorkerProgramEnv, script_.string()) {
        qbtest::writeAll(dir_ / "answer", reply);
        const std::string d = "'" + dir_.str() + "'";
        qbtest::writeAll(script_, "#!/bin/sh\n"
                                  "echo $$ > " + d + "/pid\n"
                                  "/bin/sleep 600 < /dev/null > /dev/null & echo $! > " + d + "/child\n"
                                  "request() {\n"
                                  "  head -c " + std::to_string(sizeof(ParseRequest)) + " > " + d + "/request\n"
                                  "  n=$(od -An -tu8 -N8 " + d + "/request | tr -d ' ')\n"
                                  "  [ -n \"$n\" ] || exit 0\n"
                                  "  head -c \"$n\" > /dev/null\n"
                                  "  echo >> " + d + "/pages\n"
                                  "}\n"
                                  "answer() { cat " + d + "/answer; }\n"
                                  "printf '" + std::string(kParseWorkerHello, sizeof kParseWorkerHello) + "'\n" + after + "\n");
        fs::permissions(script_, fs::perms::owner_all);
    }

    // The pages the worker or the workers started so far were sent.
    int pages() const {
        const std::string lines = fs::exists(dir_ / "pages") ? qbtest::readAll(dir_ / "pages") : "";
        return static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
    }
    // The last started worker's process id and that of its child; 0 before they wrote them.
    int pid() const { return number("pid"); }
    int child() const { return number("child"); }

private:
    int number(const char* name) const {
        const fs::path file = dir_ / name;
        const std::string text = fs::exists(file) ? qbtest::readAll(file) : "";
        return text.empty() ? 0 : std::stoi(text);
    }

    qbtest::TempDir dir_;
    fs::path script_;
    qbtest::ScopedEnv program_;
};

// Runs body on a thread of its own: its worker (and its refusal of a program) are that thread's,
// and the worker ends with it.
template <class Body>
auto onAThreadOfItsOwn(Body body) {
    return std::async(std::launch::async, body).get();
}

bool holdsStubText(const XmlDocPtr& doc) {
    return doc && textContent(selectFirst(xmlDocGetRootElement(doc.get()), "p")) == kStubText;
}

// A page asked again, as extraction asks on its later passes, costs no other parse: neither a
// page over 8 MiB, nor one whose text holds a marker's characters (its text is not set aside, as
// its tree could not tell that text from a marker), nor one the worker failed on.
TEST(BrowserParseWorker, APageCostsOneParseWhateverItsSizeAndOutcome) {
    const std::string paragraphs = qb::repeatString("<p>The tide turns at dawn and the boats go out.</p>", 190'000);
    const std::string script = "<script>" + qb::repeatString("var tide = 1; ", 10) + "</script>";
    const struct {
        const char* what;
        std::string page;
        std::string after;  // what the stand-in does after its hello
        std::string reply;
        bool parsed;
    } cases[] = {
        {"a short page", "<p>x</p>", "while :; do request; answer; done", answer(ParseResult::parsed, paragraphTree()), true},
        {"a page over 8 MiB", paragraphs, "while :; do request; answer; done", answer(ParseResult::parsed, paragraphTree()),
         true},
        {"a page over 8 MiB whose script holds a marker's characters",
         "<script>" + setAsideMarker(0) + "</script>" + script + paragraphs, "while :; do request; answer; done",
         answer(ParseResult::parsed, paragraphTree()), true},
        {"a page the worker runs out of memory on", paragraphs, "while :; do request; answer; done",
         answer(ParseResult::outOfMemory, ""), false},
        {"a page the worker hangs up on", "<p>x</p>", "request", answer(ParseResult::parsed, paragraphTree()), false},
        {"a page whose tree the program refuses", "<p>x</p>", "while :; do request; answer; done",
         answer(ParseResult::parsed, paragraphTree() + "C"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StubWorker worker(c.after, c.reply);
        onAThreadOfItsOwn([&] {
            for (int pass = 0; pass < 4; ++pass) EXPECT_EQ(holdsStubText(parseAsBrowsersDo(c.page, 1000000)), c.parsed);
        });
        EXPECT_EQ(worker.pages(), 1);
    }
}

// Extraction's later passes over a large page (its first choice of the article keeps too little
// of it, so the article is chosen again with less trust in the page's names) parse it once, as
// the worker parsed it or as libxml2's parser does after the worker failed.
TEST(BrowserParseWorker, ExtractionsLaterPassesParseTheirPageOnce) {
    const std::string opening = "The quay opened again on Monday, after a winter of repairs to its stones.";
    const std::string item = "The harbour wakes before the town: nets are mended and gulls argue over the quay.";
    const std::string tree = stubTree([&](TreeWriter& t) {
        t.element("article", 0);
        t.element("p", 0);
        t.text(opening);
        t.close();
        t.close();
        t.element("ul", 0);
        for (int i = 0; i < 40; ++i) {
            t.element("li", 0);
            t.text(item);
            t.close();
        }
        t.close();
    });
    // The same shape, over 8 MiB.
    qb::RawInput input;
    input.kind = qb::InputKind::url;
    input.content = "<!doctype html><title>The quay</title><article><p>" + opening + "</p></article><ul>" +
                    qb::repeatString("<li>" + item + "</li>", 100'000) + "</ul>";
    input.sourceUrl = "http://harbour.test/quay.html";
    for (const bool parsed : {true, false}) {
        SCOPED_TRACE(parsed ? "parsed" : "the worker runs out of memory");
        const StubWorker worker("while :; do request; answer; done",
                                parsed ? answer(ParseResult::parsed, tree) : answer(ParseResult::outOfMemory, ""));
        const qb::Article article =
            onAThreadOfItsOwn([&] { return qb::extract::extractInput(input, qb::ExtractOptions{}); });
        EXPECT_NE(article.bodyHtml.find("gulls argue"), std::string::npos);
        EXPECT_EQ(worker.pages(), 1);
    }
}

// A worker that makes no progress is ended within the stall time, also one that now and then
// wakes, sends a byte of its answer or takes one of the page; its child ends with it. One that
// keeps working past the stall time keeps its page.
TEST(BrowserParseWorker, AWorkerWithoutProgressIsEndedWhateverItDoesNowAndThen) {
    const std::string page = "<body>" + qb::repeatString("<p>The tide turns at dawn.</p>", 40'000);
    const struct {
        const char* what;
        std::string after;
        bool parsed;
    } cases[] = {
        {"stops after its hello", "exec /bin/sleep 600", false},
        {"stops after the page", "request; exec /bin/sleep 600", false},
        {"wakes now and then", "request; while :; do /bin/sleep 0.2; done", false},
        // Its answer's head promises records that never come whole.
        {"sends a byte of its answer now and then",
         "request; printf '\\000\\000\\000\\000\\000\\000\\000\\000\\240\\206\\001\\000\\000\\000\\000\\000'; "
         "while :; do printf 'T'; /bin/sleep 0.2; done",
         false},
        {"takes a byte of the page now and then", "while :; do head -c 1 > /dev/null; /bin/sleep 0.2; done", false},
        {"works past the stall time, then answers",
         "request; i=0; while [ $i -lt 3000000 ]; do i=$((i+1)); done; answer; exec /bin/sleep 600", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StubWorker worker(c.after);
        BrowserParseLimits limits = browserParseLimits(page.size());
        limits.stallTime = 1s;
        limits.cpuTime = 600s;
        auto parsed = std::async(std::launch::async, [&] { return holdsStubText(parseAsBrowsersDo(page, 1000000, limits)); });
        // Without the watch the parse would wait for ever: a generous bound ends the test.
        if (parsed.wait_for(300s) != std::future_status::ready) {
            ADD_FAILURE() << "the program still waits for the worker";
            ::kill(-worker.pid(), SIGKILL);
            parsed.wait();
            continue;
        }
        EXPECT_EQ(parsed.get(), c.parsed);
        ASSERT_NE(worker.child(), 0);
        EXPECT_TRUE(qbtest::waitUntil([&] { return qbtest::processEnded(worker.pid()); })) << "the worker lives on";
        EXPECT_TRUE(qbtest::waitUntil([&] { return qbtest::processEnded(worker.child()); })) << "its child lives on";
    }
}

// The thread's worker, and what the worker started, end with the thread.
TEST(BrowserParseWorker, AWorkerEndsWithItsThreadAndTakesItsChildrenAlong) {
    const StubWorker worker("while :; do request; answer; done");
    onAThreadOfItsOwn([] { EXPECT_TRUE(holdsStubText(parseAsBrowsersDo("<p>x</p>", 1000000))); });
    ASSERT_NE(worker.child(), 0);
    EXPECT_TRUE(qbtest::waitUntil([&] { return qbtest::processEnded(worker.pid()); })) << "the worker lives on";
    EXPECT_TRUE(qbtest::waitUntil([&] { return qbtest::processEnded(worker.child()); })) << "its child lives on";
}

// Only an absolute path names the program workers start from: a relative one would run a file of
// that name from the current folder.
TEST(BrowserParseWorker, OnlyAnAbsolutePathNamesTheWorkersProgram) {
    const struct {
        const char* value;
        std::string program;
    } cases[] = {
        {"/opt/quillbeam/quillbeam_voduzi", "/opt/quillbeam/quillbeam_voduzi"},
        {"quillbeam_voduzi", "/proc/self/exe"},
        {"./bin/quillbeam_voduzi", "/proc/self/exe"},
        {"", "/proc/self/exe"},
    };
    for (const auto& c : cases) {
        const qbtest::ScopedEnv program(qb::kWorkerProgramEnv, c.value);
        EXPECT_EQ(qb::workerProgram(), c.program) << c.value;
    }
}

}  // namespace
