/*
 * Checks what the clipboard reader returns when other programs hold the X selection, against a
 * private X server. A test first puts an owner in place, either an XSelectionOwner, a real xclip
 * process or a fake xclip script, and then calls the reader. readClipboardHtml gets a callback for
 * the plain text, and the tests watch whether its answer is used to tell the HTML path from the
 * fallback. The server is shared through the DISPLAY variable, so it has to be up before a test
 * body runs. Time limits are passed in where slowness itself is under test.
 */
#include "app/platform/clipboard_x11.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_programs.h"
#include "support/temp_dir.h"
#include "support/x_selection_owner.h"
#include "support/xvfb_display.h"

// Passed to posix_spawnp so that xclip inherits DISPLAY as the suite set it, and so reaches the
// test server.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using qb::app::ClipboardContent;
using qb::app::ClipboardText;
using qb::app::clipboardTargets;
using qb::app::kMaxClipboardBytes;
using qb::app::readClipboardHtml;
using qb::app::readClipboardText;
using qbtest::XSelectionOwner;

// One X server for the whole file; every test takes the clipboard anew.
class Clipboard : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<qbtest::XvfbDisplay>(1280, 800);
        // Without a server no test here could mean anything, so the suite stops with the reason
        // instead of reporting misleading clipboard failures.
        if (!server_->ok()) throw std::runtime_error("Xvfb did not start: " + server_->why());
        ::setenv("DISPLAY", server_->name().c_str(), 1);
    }
    static void TearDownTestSuite() { server_.reset(); }

    static std::unique_ptr<qbtest::XvfbDisplay> server_;
};
std::unique_ptr<qbtest::XvfbDisplay> Clipboard::server_;

// Waits up to ten seconds until the clipboard offers the target.
bool offered(const std::string& target) {
    // 500 rounds with a 20 ms sleep make the ten seconds; the time spent in clipboardTargets()
    // comes on top. Polling is needed because a freshly started xclip takes the selection at some
    // moment after the spawn has returned.
    for (int i = 0; i < 500; ++i) {
        const auto targets = clipboardTargets();
        if (std::find(targets.begin(), targets.end(), target) != targets.end()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// xclip holding one target in the foreground, as a user's "xclip -i" does; stopped and reaped
// when the object goes.
class XclipOwner {
public:
    XclipOwner(const std::string& target, const std::string& bytes) {
        int ends[2];
        // Close-on-exec keeps the write end out of xclip. If xclip inherited it, its standard
        // input would never reach end of file. The copy that dup2 makes on descriptor 0 does not
        // carry the flag, so xclip keeps that one.
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // With -quiet xclip stays in the foreground instead of forking, so pid_ is the process
        // that really owns the selection, and freeze() and stop() reach it.
        std::vector<std::string> args{"xclip", "-selection", "clipboard", "-t", target, "-i", "-quiet"};
        std::vector<char*> argv;
        // The pointers refer into the strings of args, so args must stay unchanged until the spawn
        // has returned.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = ::posix_spawnp(&pid_, "xclip", &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(ends[0]);
        // The write is skipped when the spawn failed, as nobody would read the pipe. A short write
        // counts as a failure too. Closing the end afterwards is what tells xclip that the data is
        // complete.
        const bool written = rc == 0 && ::write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::close(ends[1]);
        if (rc != 0) throw std::runtime_error("cannot start xclip");
        // The child already runs here, and a constructor that throws gets no destructor call, so
        // it must be stopped by hand.
        if (!written) {
            stop();
            throw std::runtime_error("cannot hand the bytes to xclip");
        }
    }
    ~XclipOwner() { stop(); }
    XclipOwner(const XclipOwner&) = delete;
    XclipOwner& operator=(const XclipOwner&) = delete;

    // Stops it without letting go of the selection: requests get no answer.
    void freeze() { ::kill(pid_, SIGSTOP); }

private:
    // Reached only after a successful spawn, which matters because kill() with a pid of -1 would
    // signal every process it may. SIGKILL also ends a process that freeze() has stopped, and
    // waitpid() then leaves no zombie.
    void stop() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    pid_t pid_ = -1;
};

// The text is copied into the function, but calls is kept as a pointer, so the counter must
// outlive the returned function. The count lets a test prove that the plain text was not even
// asked for.
std::function<std::string()> plainText(const std::string& text, int* calls = nullptr) {
    return [text, calls] {
        if (calls) ++*calls;
        return text;
    };
}

// The non-ASCII letters make a wrong decoding show up in the equality checks.
const std::string kPage = "<meta charset='utf-8'><p>Grüße, 日本 <a href=\"/x\">link</a></p>";

TEST_F(Clipboard, BrowserHtmlComesWithThePageAddress) {
    // UTF-16 as text/x-moz-url-priv carries it, without a byte-order mark.
    auto utf16 = [](const std::string& ascii) {
        std::string out;
        // Each ASCII character becomes two bytes, low byte first: 'h' gives 68 00. The braces
        // matter, since std::string(c, '\0') would instead build a string of c NUL characters.
        for (char c : ascii) out += std::string{c, '\0'};
        return out;
    };
    struct Case {
        const char* name;
        std::map<std::string, std::string> targets;
        std::string html;
        std::string sourceUrl;
    };
    // The UTF-16 case needs the s suffix, because a plain literal would end at its first NUL. Its
    // bytes E9 00 must come back as the UTF-8 letter é, without the byte-order mark. The last case
    // shows that the address comes from a clipboard target and is not searched for in the page.
    const std::vector<Case> cases = {
        {"Chromium",
         {{"text/html", kPage}, {"chromium/x-source-url", "https://example.org/a?b=1"}, {"UTF8_STRING", "Grüße"}},
         kPage, "https://example.org/a?b=1"},
        {"Firefox",
         {{"text/html", kPage}, {"text/x-moz-url-priv", utf16("https://example.org/ff")}, {"UTF8_STRING", "Grüße"}},
         kPage, "https://example.org/ff"},
        {"Firefox's UTF-16 HTML with a mark", {{"text/html", "\xFF\xFE<\0p\0>\0\xE9\0<\0/\0p\0>\0"s}}, "<p>é</p>", ""},
        {"HTML without a source target", {{"text/html", kPage}}, kPage, ""},
        {"page text naming a source is not the source",
         {{"text/html", "SourceURL:https://evil.test/\r\n<p>x</p>"}}, "SourceURL:https://evil.test/\r\n<p>x</p>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XSelectionOwner owner(server_->name(), c.targets);
        int calls = 0;
        const ClipboardContent content = readClipboardHtml(plainText("plain", &calls));
        EXPECT_EQ(content.html, c.html);
        EXPECT_EQ(content.sourceUrl, c.sourceUrl);
        EXPECT_EQ(content.text, "");
        // Usable HTML means that the plain-text callback is never run.
        EXPECT_EQ(calls, 0);
    }
}

TEST_F(Clipboard, WithoutUsableHtmlThePlainTextIsTaken) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> targets;
    };
    // Blank HTML counts as none, and its page address is dropped with it. The expected text is the
    // callback's "typed text", not the "words" offered as UTF8_STRING, so the fallback goes
    // through the callback alone.
    const std::vector<Case> cases = {
        {"text only", {{"UTF8_STRING", "words"}}},
        {"blank HTML", {{"text/html", " \r\n\t "}, {"chromium/x-source-url", "https://example.org/"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XSelectionOwner owner(server_->name(), c.targets);
        const ClipboardContent content = readClipboardHtml(plainText("typed text"));
        EXPECT_EQ(content.html, "");
        EXPECT_EQ(content.sourceUrl, "");
        EXPECT_EQ(content.text, "typed text");
    }
}

TEST_F(Clipboard, HtmlPutThereByXclipIsRead) {
    XclipOwner xclip("text/html", kPage);
    // xclip may not own the selection yet when its constructor returns; reading at once could find
    // an empty clipboard.
    ASSERT_TRUE(offered("text/html"));
    const ClipboardContent content = readClipboardHtml(plainText("unused"));
    EXPECT_EQ(content.html, kPage);
    EXPECT_EQ(content.sourceUrl, "");
    EXPECT_EQ(content.text, "");
}

TEST_F(Clipboard, AnOwnerThatNeverAnswersEndsInThePlainTextInTime) {
    // Bounded so that a hang fails the test instead of blocking it.
    auto timedRead = [] {
        const auto start = std::chrono::steady_clock::now();
        const ClipboardContent content = readClipboardHtml(plainText("fallback"), 300ms);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
        return content;
    };
    {
        XclipOwner xclip("text/html", kPage);
        // The wait must come before freeze(), as a stopped xclip no longer answers the question
        // for its targets.
        ASSERT_TRUE(offered("text/html"));
        xclip.freeze();
        const ClipboardContent content = timedRead();
        EXPECT_EQ(content.html, "");
        EXPECT_EQ(content.text, "fallback");
    }
    {
        XSelectionOwner silent(server_->name(), {{"text/html", kPage}}, XSelectionOwner::Mode::Silent);
        const ClipboardContent content = timedRead();
        EXPECT_EQ(content.html, "");
        EXPECT_EQ(content.text, "fallback");
    }
}

TEST_F(Clipboard, NoOwnerNoXclipOrNoDisplayGiveThePlainText) {
    {
        // The last owner has gone: nobody holds the selection.
        XSelectionOwner owner(server_->name(), {{"text/html", kPage}});
    }
    EXPECT_EQ(readClipboardHtml(plainText("a")).text, "a");

    // This owner lives to the end of the test, so the fallbacks below can only come from the
    // missing program or display, not from an empty clipboard.
    XSelectionOwner owner(server_->name(), {{"text/html", kPage}});
    {
        qbtest::TempDir empty;
        qbtest::ScopedEnv path("PATH", empty.str());
        EXPECT_EQ(readClipboardHtml(plainText("b")).text, "b");
    }
    {
        qbtest::ScopedEnv display("DISPLAY", "");
        EXPECT_EQ(readClipboardHtml(plainText("c")).text, "c");
    }
    // With the clipboard readable again, the HTML is back.
    EXPECT_EQ(readClipboardHtml(plainText("d")).html, kPage);
}

// An owner that hands over its HTML slowly, past the paste's time: the page address is still
// asked for (the owner has answered) and comes with the HTML.
TEST_F(Clipboard, HtmlThatTakesAllTheTimeStillComesWithItsPageAddress) {
    qbtest::FakePrograms fakes;
    // The HTML branch sleeps six times 0.2 s, so it needs about 1.2 s and outlasts the 800 ms
    // given to the read.
    fakes.add("xclip", "case \"$*\" in\n"
                       "  *TARGETS*) printf 'TARGETS\\ntext/html\\nchromium/x-source-url\\n';;\n"
                       "  *text/html*) printf '<p>Slow'; for i in 1 2 3 4 5 6; do /bin/sleep 0.2; printf ' harbour'; done;"
                       " printf '</p>';;\n"
                       "  *x-source-url*) printf 'https://example.com/slow';;\n"
                       "esac\n");
    const ClipboardContent content = readClipboardHtml(plainText("p"), 800ms);
    // "Slow harbour" is complete after the first sleep, at about 0.2 s, well inside the limit.
    EXPECT_NE(content.html.find("Slow harbour"), std::string::npos) << content.html;
    EXPECT_EQ(content.sourceUrl, "https://example.com/slow");
}

// A clipboard text of the limit is read whole; one byte more is refused and said to be too large.
TEST_F(Clipboard, ATextOverTheLimitIsToldApartFromNoText) {
    qbtest::FakePrograms fakes;
    struct Case {
        std::size_t size;
        bool read;
    };
    for (const Case c : {Case{kMaxClipboardBytes, true}, Case{kMaxClipboardBytes + 1, false}}) {
        SCOPED_TRACE(c.size);
        // The script prints exactly c.size bytes, so the two rounds differ by a single byte on
        // either side of the limit. The 30 s allowance leaves size, not time, to decide.
        fakes.add("xclip", "/usr/bin/yes Harbour | /usr/bin/head -c " + std::to_string(c.size) + "\n");
        const ClipboardText text = readClipboardText(30s);
        // An assertion rather than an expectation, because the optional is dereferenced next.
        ASSERT_EQ(text.text.has_value(), c.read);
        if (c.read) {
            EXPECT_EQ(text.text->size(), c.size);
        }
        EXPECT_EQ(text.tooLarge, !c.read);
    }
    // A failed read is no text, not a large one.
    fakes.add("xclip", "exit 1\n");
    const ClipboardText none = readClipboardText(30s);
    EXPECT_FALSE(none.text.has_value());
    EXPECT_FALSE(none.tooLarge);
}

}  // namespace
