// The real window under Xvfb goes on drawing and answering X while other programs are slow: a
// clipboard owner that answers late, a file chooser that stays open for seconds, and the
// window's own copies pasted back (asking another program for them would wait on the window
// itself, which used to end the program). A text box's paste of another program's text keeps
// the input that follows in order and is one edit; a paste of several lines is one line in a
// one-line box, and the URL box takes the first address; a text replaced from outside takes no
// undo history of the one before. Frames are counted by a library preloaded into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "support/fake_programs.h"
#include "support/http_server.h"
#include "support/ui_session.h"
#include "support/wait_until.h"
#include "support/x_selection_owner.h"
#include "support/zip_reader.h"

namespace fs = std::filesystem;
using namespace qbtest;

namespace {

// Places in the default 1440x900 layout; the log window opens at ImGui's first place (60, 60).
constexpr const char* kLogCopy = "click 170 116";
constexpr const char* kLogClose = "click 761 74";
constexpr const char* kLogFilter = "click 530 116";
constexpr const char* kModeFile = "click 326 101";
constexpr const char* kModeUrl = "click 44 101";
constexpr const char* kModeText = "click 222 101";
constexpr const char* kTextBox = "click 164 260";
constexpr const char* kBrowse = "click 274 199";
constexpr const char* kTitleBox = "click 1244 108";
constexpr const char* kUrlBox = "click 164 199";
constexpr const char* kPreviewBody = "click 760 600\nmove 760 880";
constexpr const char* kAway = "move 760 880";

// The site's articles by name; any other name is "Story " + the name.
const std::map<std::string, std::string> kTitles = {{"cat", "吾輩は猫である"}, {"harbour", "Harbour Story"}};

struct Fixture {
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<FakePrograms> fakes;
    std::unique_ptr<TempDir> work;
    std::unique_ptr<LoopbackHttpServer> site;
    std::unique_ptr<UiSession> session;
    int sessions = 0;
    // The names of the articles the site was asked for; /held/ ones answer once let go.
    std::mutex mutex;
    std::set<std::string> asked;
    std::atomic<bool> heldGo{false};
};
Fixture* fx = nullptr;

std::string titleOf(const std::string& name) {
    const auto known = kTitles.find(name);
    return known != kTitles.end() ? known->second : "Story " + name;
}

void serveArticle(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    {
        std::lock_guard<std::mutex> lock(fx->mutex);
        fx->asked.insert(name);
    }
    if (req.path.rfind("/held/", 0) == 0)
        for (int i = 0; i < 600 && !fx->heldGo; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string words;
    for (int i = 0; i < 8; ++i) words += "The harbour lamps are lit one by one as the boats come home. ";
    const std::string title = titleOf(name);
    res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><article><h1>" +
                        title + "</h1><p>" + words + "</p><p>" + words + "</p></article></body></html>",
                    "text/html; charset=utf-8");
}

bool siteAsked(const std::string& name) {
    std::lock_guard<std::mutex> lock(fx->mutex);
    return fx->asked.count(name) > 0;
}

void startSession() {
    fx->session.reset();
    UiSessionOptions options;
    // Only the stand-in zenity and xclip: the window finds nothing else.
    options.env["PATH"] = fx->fakes->dir().string();
    options.shotPrefix = "frames";
    options.countFrames = true;
    options.dataDir = fx->work->path() / ("data" + std::to_string(++fx->sessions));
    writeAll(options.dataDir / "ui_prefs.json", R"({"toast_seconds": 1.0})");
    fx->session = std::make_unique<UiSession>(*fx->display, options);
}

// The text of an EPUB's pages and package (its title and author).
std::string bookText(const fs::path& path) {
    std::string text;
    try {
        for (const ZipMember& m : readZip(readAll(path)))
            if (m.name.find(".xhtml") != std::string::npos || m.name.find(".opf") != std::string::npos) text += m.data;
    } catch (const std::exception&) {
    }
    return text;
}

class FrameLoop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fx = new Fixture;
        fx->work = std::make_unique<TempDir>();
        fx->fakes = std::make_unique<FakePrograms>();
        fs::create_symlink("/usr/bin/xclip", fx->fakes->dir() / "xclip");
        // The file chooser: reads its answer, then notes its start in "started" (so the test may
        // write the next answer once it sees it) and its end in "ended"; with "hold" it stays
        // open until "go" is there; with "paste" the user pastes into it first (as xclip reads
        // the clipboard).
        fx->fakes->add("zenity", "answer=$(/bin/cat \"$dir/answer\")\n"
                                 "echo started >> \"$dir/started\"\n"
                                 "trap 'echo ended >> \"$dir/ended\"' EXIT\n"
                                 "if [ -e \"$dir/hold\" ]; then\n"
                                 "  while [ ! -e \"$dir/go\" ]; do /bin/sleep 0.05; done\n"
                                 "fi\n"
                                 "if [ -e \"$dir/paste\" ]; then\n"
                                 "  /usr/bin/timeout 10 /usr/bin/xclip -o -selection clipboard > \"$dir/pasted.part\"\n"
                                 "  /bin/mv \"$dir/pasted.part\" \"$dir/pasted\"\n"
                                 "fi\n"
                                 "case \"$*\" in *--question*) exit 0;; esac\n"
                                 "[ -n \"$answer\" ] || exit 1\n"
                                 "printf '%s\\n' \"$answer\"\n");
        fx->site = std::make_unique<LoopbackHttpServer>();
        fx->site->server().Get(R"(/(?:page|held)/([\w-]+))", serveArticle);
        fx->site->start();
        fx->display = std::make_unique<XvfbDisplay>();
        if (fx->display->ok()) startSession();
    }
    static void TearDownTestSuite() {
        delete fx;
        fx = nullptr;
    }
    void SetUp() override {
        if (!fx->display->ok()) GTEST_SKIP() << fx->display->why();
        for (const char* name : {"hold", "go", "paste", "pasted", "started", "ended", "answer"}) {
            std::error_code ec;
            fs::remove(fx->fakes->dir() / name, ec);
        }
        // A window that an earlier test ended is started again, so that each test shows its own.
        if (!fx->session->running()) startSession();
        ASSERT_TRUE(fx->session->running()) << fx->session->output();
    }

    UiSession& ui() { return *fx->session; }
    fs::path fake(const std::string& name) const { return fx->fakes->dir() / name; }
    std::string page(const std::string& name) const { return fx->site->url("/page/" + name); }

    // Keys and the pointer through the X server, in one go as a person gives them: args, then
    // the words of then.
    bool xdo(const std::vector<std::string>& args, const std::vector<std::string>& then = {}) {
        std::vector<std::string> all{"windowfocus", "--sync", ui().windowId()};
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), then.begin(), then.end());
        return fx->display->tool("xdotool", all).code == 0 && ui().run("");
    }
    // xdotool's words for a click on url mode's fetch button; empty when it was not drawn.
    std::vector<std::string> fetchClick() {
        const std::string click = ui().clickOn("##src", "fetch", std::string(kModeUrl) + "\n" + kAway);
        if (click.size() <= 6) return {};
        std::istringstream at(click.substr(6));
        std::string x, y;
        at >> x >> y;
        return {"mousemove", "--window", ui().windowId(), x, y, "click", "1"};
    }
    // Fetches the site's article through the URL box and waits until it is the current one.
    bool load(const std::string& name) {
        return ui().run(std::string(kModeUrl) + "\n" + kUrlBox + "\nkey ctrl+a\ntype " + page(name) + "\nkey enter\n" +
                        kAway) &&
               currentHolds("<dc:title>" + titleOf(name) + "</dc:title>", "loaded-" + name) &&
               ui().waitToastsGone("toasts-gone", kAway);  // they lie over the details column
    }
    // Waits until the log window, filtered by the filter (the test driver's own lines would push
    // the line out of sight), shows a line that holds the words; closes it again.
    bool logShows(const std::string& filter, const std::string& words, const std::string& name) {
        const auto shows = [&](const std::vector<UiText>& texts) {
            return std::any_of(texts.begin(), texts.end(), [&](const UiText& t) {
                return t.window.find("Log") != std::string::npos && t.text.find(words) != std::string::npos;
            });
        };
        const std::string open = std::string("action open_log\n") + kLogFilter + "\nkey ctrl+a\ntype " + filter + "\n" + kAway;
        const bool shown = shows(ui().textsUntil(name, shows, 30000, open));
        return ui().run(std::string(kLogFilter) + "\nkey ctrl+a\nkey backspace\n" + kLogClose + "\n" + kAway) && shown;
    }
    void answer(const fs::path& path) { writeAll(fake("answer"), path.string() + "\n"); }

    // How many times the stand-in chooser has started, and ended.
    int chooserRuns(const char* what) const {
        const std::string lines = readAll(fake(what));
        return static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
    }

    // Exports the current article as EPUB through the chooser until its pages hold the words
    // (a load runs on its own thread); false when they never did or the window ended. Each
    // export that asked is over (chooser answered, job done, toast shown) before the next try.
    bool currentHolds(const std::string& words, const std::string& name) {
        const fs::path out = fx->work->path() / (name + ".epub");
        for (int i = 0; i < 30 && ui().running(); ++i) {
            std::error_code ec;
            fs::remove(out, ec);
            answer(out);
            const int before = chooserRuns("started");
            if (!ui().run("action export")) return false;
            // Without an article yet nothing asks.
            if (!waitUntil([&] { return chooserRuns("started") > before; }, 5000)) continue;
            if (!waitUntil([&] { return chooserRuns("ended") == chooserRuns("started") && fs::exists(out); }) ||
                !ui().waitIdle())
                return false;
            if (bookText(out).find(words) != std::string::npos) return true;
        }
        return false;
    }
};

// The log window's Copy, then paste: the window reads its own copy and lives on.
TEST_F(FrameLoop, TheLogCopiedThenPastedBecomesTheSource) {
    ASSERT_TRUE(ui().run(std::string("action open_log\n") + kLogCopy + "\n" + kLogClose + "\n" + kAway));
    ASSERT_TRUE(ui().run("action paste"));
    ASSERT_TRUE(ui().framesGoOn()) << ui().output();
    EXPECT_TRUE(currentHolds("UI test: action open_log", "log-pasted")) << ui().output();
    EXPECT_TRUE(ui().running()) << ui().output();
}

// Ctrl+C in the title box, then paste: the copied title becomes the next article.
TEST_F(FrameLoop, ATitleCopiedWithCtrlCThenPastedBecomesTheSource) {
    ASSERT_TRUE(fx->display->setClipboard("Harbour lights burn all night along the old stone quay."));
    ASSERT_TRUE(ui().run("action paste"));
    ASSERT_TRUE(currentHolds("Harbour lights burn", "before-copy")) << ui().output();
    // The toasts lie over the title box; one under the pointer would stay.
    ASSERT_TRUE(ui().waitToastsGone("toasts-gone", kAway)) << ui().output();
    ASSERT_TRUE(ui().run(std::string(kTitleBox) + "\nkey ctrl+a\ntype Lantern Quay Evening\nkey ctrl+a\nkey ctrl+c"));
    EXPECT_EQ(fx->display->clipboard(), "Lantern Quay Evening");
    // The title changes after the copy: only the paste brings the copied words back.
    ASSERT_TRUE(ui().run(std::string(kTitleBox) + "\nkey ctrl+a\ntype Changed Title\n" + kAway));
    ASSERT_TRUE(ui().run("action paste"));
    EXPECT_TRUE(currentHolds("Lantern Quay Evening", "title-pasted")) << ui().output();
    EXPECT_TRUE(ui().running()) << ui().output();
}

// A clipboard owner that answers late: frames go on while the read waits, and the late answer
// still becomes the source.
TEST_F(FrameLoop, AClipboardOwnerThatAnswersLateDoesNotStopTheFrames) {
    const std::string words = "Words from a slow owner about the tide and the fishing boats.";
    XSelectionOwner owner(fx->display->name(), {{"UTF8_STRING", words}}, XSelectionOwner::Mode::Held);
    ASSERT_TRUE(ui().run("action paste"));
    ASSERT_TRUE(waitUntil([&] { return owner.requests() > 0; })) << ui().output();
    EXPECT_TRUE(ui().framesGoOn()) << "the frames stood still while the clipboard was read";
    owner.release();
    EXPECT_TRUE(currentHolds("slow owner about the tide", "late-owner")) << ui().output();
}

// Ctrl+V in a text box while another program owns the clipboard and answers late: the read runs
// beside the frames, the text reaches the box that asked, and the owner keeps its clipboard.
// Ctrl let go before V still pastes.
TEST_F(FrameLoop, ATextBoxPasteFromALateOwnerReachesTheBox) {
    {
        XSelectionOwner first(fx->display->name(), {{"UTF8_STRING", "Gulls over the harbour wall wait for the boats."}});
        ASSERT_TRUE(ui().run("action paste"));
        ASSERT_TRUE(currentHolds("Gulls over the harbour wall", "before-box-paste")) << ui().output();
    }
    ASSERT_TRUE(ui().waitToastsGone("toasts-gone", kAway)) << ui().output();  // they lie over the title box
    ASSERT_TRUE(ui().run(std::string(kTitleBox) + "\nkey ctrl+a\nkey backspace"));
    const std::string words = "Quay Lamps at Low Tide";
    // It answers 1.2 s after each request came, longer than a reader that gives up after a
    // second waits; timed by the owner, not by this thread.
    XSelectionOwner owner(fx->display->name(), {{"UTF8_STRING", words}}, XSelectionOwner::Mode::Answer,
                          std::chrono::milliseconds(1200));
    // Ctrl held over a frame, then V pressed with Ctrl let go before V: as fast hands do.
    const std::string id = ui().windowId();
    ASSERT_EQ(fx->display->tool("xdotool", {"windowfocus", "--sync", id, "keydown", "--delay", "0", "ctrl"}).code, 0);
    ASSERT_TRUE(ui().run(""));
    ASSERT_EQ(fx->display
                  ->tool("xdotool", {"keydown", "--delay", "0", "v", "keyup", "--delay", "0", "ctrl", "keyup", "--delay",
                                     "0", "v"})
                  .code,
              0);
    ASSERT_TRUE(waitUntil([&] { return owner.requests() > 0; })) << ui().output();
    EXPECT_EQ(fx->display->clipboard(), words);
    // The title takes the text while its box is still being edited.
    EXPECT_TRUE(currentHolds(words, "box-pasted")) << ui().output();
}

// Input given at once after Ctrl+V in a text box waits for the clipboard's text, whether its
// owner answers at once, after 300 ms or after 1.2 s: Enter fetches the pasted address, so does
// a click on fetch, and after Tab the typed words go to the next box.
TEST_F(FrameLoop, InputRightAfterABoxPasteActsOnThePastedText) {
    const std::vector<std::string> clickFetch = fetchClick();
    ASSERT_FALSE(clickFetch.empty());
    for (const int delay : {0, 300, 1200}) {
        SCOPED_TRACE("owner answers after " + std::to_string(delay) + " ms");
        const auto owner = [&](const std::string& text) {
            return std::make_unique<XSelectionOwner>(fx->display->name(), std::map<std::string, std::string>{{"UTF8_STRING", text}},
                                                     XSelectionOwner::Mode::Answer, std::chrono::milliseconds(delay));
        };
        const std::string name = std::to_string(delay);
        // Ctrl+V, then Enter in the URL box.
        ASSERT_TRUE(ui().run(std::string(kModeUrl) + "\n" + kUrlBox + "\nkey ctrl+a\nkey backspace"));
        {
            const auto copied = owner(page("enter-" + name));
            ASSERT_TRUE(xdo({"key", "--delay", "0", "ctrl+v", "Return"}));
            EXPECT_TRUE(waitUntil([&] { return siteAsked("enter-" + name); }, 20000)) << ui().output();
        }
        EXPECT_TRUE(currentHolds("<dc:title>Story enter-" + name + "</dc:title>", "paste-enter")) << ui().output();
        // Ctrl+V, then a click on fetch.
        ASSERT_TRUE(ui().waitToastsGone("toasts-gone", kAway));
        ASSERT_TRUE(ui().run(std::string(kUrlBox) + "\nkey ctrl+a\nkey backspace"));
        {
            const auto copied = owner(page("click-" + name));
            ASSERT_TRUE(xdo({"key", "--delay", "0", "ctrl+v"}, clickFetch));
            EXPECT_TRUE(waitUntil([&] { return siteAsked("click-" + name); }, 20000)) << ui().output();
        }
        EXPECT_TRUE(currentHolds("<dc:title>Story click-" + name + "</dc:title>", "paste-click")) << ui().output();
        // Ctrl+V in the title, Tab, then the author typed.
        ASSERT_TRUE(ui().waitToastsGone("toasts-gone", kAway));
        ASSERT_TRUE(ui().run(std::string(kTitleBox) + "\nkey ctrl+a\nkey backspace"));
        {
            const auto copied = owner("Lamps " + name);
            ASSERT_TRUE(xdo({"key", "--delay", "0", "ctrl+v", "Tab", "type", "--delay", "0", "Ada Quay " + name}));
            EXPECT_TRUE(currentHolds("<dc:title>Lamps " + name + "</dc:title>", "paste-tab")) << ui().output();
        }
        EXPECT_TRUE(currentHolds(">Ada Quay " + name + "</dc:creator>", "paste-tab-author")) << ui().output();
        ASSERT_TRUE(ui().run(kPreviewBody));
    }
    ui().shot("pasted-in-order", kAway);
}

// A paste of several lines into the title box is one line there (ImGui alone would glue the
// lines together), whether another program owns the clipboard or the window itself copied the
// lines from a multi-line box; Tab or Enter at once after Ctrl+V act on it, and one Ctrl+Z
// takes it back.
TEST_F(FrameLoop, APasteOfSeveralLinesIsOneLineInTheTitleBox) {
    // The toasts of a load or an export lie over the title box.
    const auto intoTitle = [&] { return ui().waitToastsGone("toasts-gone", kAway) && ui().run(kTitleBox); };
    ASSERT_TRUE(load("harbour"));
    // xclip owns the clipboard; pasted at the end, Tab at once.
    ASSERT_TRUE(fx->display->setClipboard(" on the\r\n  quay\n\nat dusk\n"));
    ASSERT_TRUE(intoTitle());
    ASSERT_TRUE(xdo({"key", "--delay", "0", "End", "ctrl+v", "Tab"}));
    EXPECT_TRUE(currentHolds("<dc:title>Harbour Story on the quay at dusk</dc:title>", "lines-at-end")) << ui().output();
    // Over the whole title, Enter at once.
    ASSERT_TRUE(fx->display->setClipboard("Огни района\nпервая строка\u2028вторая строка"));
    ASSERT_TRUE(intoTitle());
    ASSERT_TRUE(xdo({"key", "--delay", "0", "ctrl+a", "ctrl+v", "Return"}));
    const std::string russian = "<dc:title>Огни района первая строка вторая строка</dc:title>";
    EXPECT_TRUE(currentHolds(russian, "lines-over-title")) << ui().output();
    // One Ctrl+Z takes a paste of several lines back.
    ASSERT_TRUE(fx->display->setClipboard(" и\n\nтретья\n"));
    ASSERT_TRUE(intoTitle());
    ASSERT_TRUE(xdo({"key", "--delay", "0", "End", "ctrl+v"}));
    EXPECT_TRUE(currentHolds("<dc:title>Огни района первая строка вторая строка и третья</dc:title>", "lines-undo-pasted"))
        << ui().output();
    ASSERT_TRUE(xdo({"key", "--delay", "0", "ctrl+z"}));
    EXPECT_TRUE(currentHolds(russian, "lines-undone")) << ui().output();
    // The window's own copy of two lines from the text box, which keeps its line breaks.
    ASSERT_TRUE(ui().run(std::string(kModeText) + "\n" + kTextBox +
                         "\nkey ctrl+a\ntype Lamps on the quay\nkey enter\nkey enter\ntype at dusk\nkey ctrl+a\nkey ctrl+c\n" +
                         kAway));
    EXPECT_EQ(fx->display->clipboard(), "Lamps on the quay\n\nat dusk");
    ASSERT_TRUE(intoTitle());
    ASSERT_TRUE(xdo({"key", "--delay", "0", "ctrl+a", "ctrl+v", "Return"}));
    EXPECT_TRUE(currentHolds("<dc:title>Lamps on the quay at dusk</dc:title>", "own-lines")) << ui().output();
    ASSERT_TRUE(ui().run(std::string(kModeUrl) + "\n" + kPreviewBody));
}

// Two addresses on two lines pasted into the URL box: it takes the first, fetch fetches it
// alone, and the log says the others were left out. A link shared with its title on the line
// before: Enter at once after the paste fetches the address.
TEST_F(FrameLoop, TwoAddressesPastedIntoTheUrlBoxFetchTheFirst) {
    const std::vector<std::string> clickFetch = fetchClick();
    ASSERT_FALSE(clickFetch.empty());
    ASSERT_TRUE(fx->display->setClipboard("  " + page("first-of-two") + "\r\n\n\t" + page("second-of-two") + "\n"));
    ASSERT_TRUE(ui().run(std::string(kUrlBox) + "\nkey ctrl+a\nkey backspace"));
    ASSERT_TRUE(xdo({"key", "--delay", "0", "ctrl+v"}, clickFetch));
    ASSERT_TRUE(waitUntil([&] { return siteAsked("first-of-two"); }, 20000)) << ui().output();
    EXPECT_TRUE(currentHolds("<dc:title>Story first-of-two</dc:title>", "first-address")) << ui().output();
    EXPECT_FALSE(siteAsked("second-of-two"));
    EXPECT_TRUE(logShows("Pasted", "Pasted the first of 2 addresses.", "addresses-noted"));
    // The log counts what went into the box: the address's characters.
    EXPECT_TRUE(logShows("Paste:", "Paste: " + std::to_string(page("first-of-two").size()) + " characters into",
                         "first-counted"));

    ASSERT_TRUE(ui().waitToastsGone("toasts-gone", kAway));
    ASSERT_TRUE(fx->display->setClipboard("The Harbour Master's Winter Ledger\n" + page("shared-ledger")));
    ASSERT_TRUE(ui().run(std::string(kUrlBox) + "\nkey ctrl+a\nkey backspace"));
    ASSERT_TRUE(xdo({"key", "--delay", "0", "ctrl+v", "Return"}));
    ASSERT_TRUE(waitUntil([&] { return siteAsked("shared-ledger"); }, 20000)) << ui().output();
    EXPECT_TRUE(currentHolds("<dc:title>Story shared-ledger</dc:title>", "shared-link")) << ui().output();
    ASSERT_TRUE(ui().run(kPreviewBody));
    EXPECT_TRUE(logShows("Paste:", "Paste: " + std::to_string(page("shared-ledger").size()) + " characters into",
                         "shared-counted"));
}

// The same link pasted with Ctrl+V outside any text box loads its page too, where a longer
// text is converted as text.
TEST_F(FrameLoop, ALinkSharedWithItsTitlePastedOutsideATextBoxLoadsItsPage) {
    ASSERT_TRUE(fx->display->setClipboard("The Harbour Master's Winter Ledger\r\n" + page("shared-outside") + "\n"));
    ASSERT_TRUE(ui().run(kPreviewBody));
    ASSERT_TRUE(xdo({"key", "--delay", "0", "ctrl+v"}));
    ASSERT_TRUE(waitUntil([&] { return siteAsked("shared-outside"); }, 20000)) << ui().output();
    EXPECT_TRUE(currentHolds("<dc:title>Story shared-outside</dc:title>", "shared-outside")) << ui().output();
    EXPECT_TRUE(logShows("Dropped URL", "Dropped URL: " + page("shared-outside"), "shared-outside-log"));

    ASSERT_TRUE(ui().waitToastsGone("toasts-gone", kAway));
    ASSERT_TRUE(fx->display->setClipboard("The Harbour Master's Winter Ledger\n" + page("shared-longer") +
                                          "\nA winter of storms on the quay, told by its harbour master."));
    ASSERT_TRUE(ui().run(kPreviewBody));
    ASSERT_TRUE(xdo({"key", "--delay", "0", "ctrl+v"}));
    EXPECT_TRUE(currentHolds("A winter of storms on the quay", "shared-longer")) << ui().output();
    EXPECT_FALSE(siteAsked("shared-longer"));
}

// A paste from another program is one edit: one Ctrl+Z takes all of it back, Ctrl+Y puts it back.
TEST_F(FrameLoop, ABoxPasteIsUndoneAndRedoneAsOneEdit) {
    ASSERT_TRUE(load("harbour"));
    ASSERT_TRUE(ui().run(kTitleBox));
    {
        XSelectionOwner owner(fx->display->name(), {{"UTF8_STRING", " and Lantern Quay"}}, XSelectionOwner::Mode::Answer,
                              std::chrono::milliseconds(300));
        ASSERT_TRUE(xdo({"key", "--delay", "0", "End", "ctrl+v"}));
        ASSERT_TRUE(currentHolds("<dc:title>Harbour Story and Lantern Quay</dc:title>", "undo-pasted")) << ui().output();
    }
    ASSERT_TRUE(xdo({"key", "--delay", "0", "ctrl+z"}));
    EXPECT_TRUE(currentHolds("<dc:title>Harbour Story</dc:title>", "undo-undone")) << ui().output();
    ASSERT_TRUE(xdo({"key", "--delay", "0", "ctrl+y"}));
    EXPECT_TRUE(currentHolds("<dc:title>Harbour Story and Lantern Quay</dc:title>", "undo-redone")) << ui().output();
    ASSERT_TRUE(ui().run(kPreviewBody));
}

// Three characters deleted from one article's title, then another article comes by the paste
// action: Ctrl+Z in its title changes nothing, whether it came while the box was left or while
// it was being edited (a fetch that ends then writes no old edit over the new title).
TEST_F(FrameLoop, UndoNeverMixesTwoArticlesTitles) {
    for (const auto& [first, second] : {std::pair<std::string, std::string>{"cat", "harbour"}, {"harbour", "cat"}}) {
        SCOPED_TRACE(first + " then " + second);
        const std::string secondTitle = "<dc:title>" + titleOf(second) + "</dc:title>";
        for (const bool stillEdited : {false, true}) {
            SCOPED_TRACE(stillEdited ? "the box still edited" : "the box left");
            ASSERT_TRUE(load(first));
            fx->heldGo = false;
            {
                std::lock_guard<std::mutex> lock(fx->mutex);
                fx->asked.erase(second);
            }
            ASSERT_TRUE(ui().run(kTitleBox));
            ASSERT_TRUE(xdo({"key", "--delay", "0", "End", "BackSpace", "BackSpace", "BackSpace"}));
            if (!stillEdited) {
                ASSERT_TRUE(ui().run(kPreviewBody));
            }
            {
                XSelectionOwner owner(fx->display->name(), {{"UTF8_STRING", fx->site->url("/held/" + second)}});
                ASSERT_TRUE(ui().run("action paste"));
                ASSERT_TRUE(waitUntil([&, &second = second] { return siteAsked(second); })) << ui().output();
            }
            if (stillEdited) {
                ASSERT_TRUE(xdo({"key", "--delay", "0", "BackSpace"}));
            }
            fx->heldGo = true;
            EXPECT_TRUE(currentHolds(secondTitle, "next-" + second)) << ui().output();
            ASSERT_TRUE(ui().waitToastsGone("toasts-gone", kAway));  // they lie over the title box
            ASSERT_TRUE(ui().run(kTitleBox));
            ASSERT_TRUE(xdo({"key", "--delay", "0", "ctrl+z"}));
            EXPECT_TRUE(currentHolds(secondTitle, "undone-" + second)) << ui().output();
            ASSERT_TRUE(ui().run(kPreviewBody));
        }
    }
}

// A clipboard holding more text than a paste takes: the text box paste and the paste action
// both say so, with the limit.
TEST_F(FrameLoop, AClipboardTooLargeToPasteSaysSoWithTheLimit) {
    const std::string sentence = "The clipboard's text is too large (more than 64 MiB).";
    // Another program owns the clipboard; the stand-in xclip reads one byte over the limit.
    XSelectionOwner owner(fx->display->name(), {{"UTF8_STRING", "small"}});
    struct RealXclipBack {
        fs::path fake;
        ~RealXclipBack() {
            std::error_code ec;
            fs::remove(fake, ec);
            fs::create_symlink("/usr/bin/xclip", fake, ec);
        }
    } back{fake("xclip")};
    fs::remove(fake("xclip"));
    fx->fakes->add("xclip", "case \"$*\" in\n"
                            "  *UTF8_STRING*) exec /usr/bin/head -c 67108865 /dev/zero;;\n"
                            "  *) echo UTF8_STRING;;\n"
                            "esac\n");
    ASSERT_TRUE(ui().run(std::string(kModeUrl) + "\n" + kUrlBox));
    ASSERT_TRUE(xdo({"key", "--delay", "0", "ctrl+v"}));
    EXPECT_TRUE(logShows("Paste:", "Paste: " + sentence, "box-paste-too-large"));
    const auto says = [&](const std::vector<UiText>& texts) { return !textsEqualTo(texts, sentence).empty(); };
    EXPECT_TRUE(says(ui().textsUntil("clipboard-too-large", says, 30000, std::string("action paste\n") + kAway)));
}

// A file chooser that stays open for seconds: frames go on, and its answer is loaded.
TEST_F(FrameLoop, AChooserThatStaysOpenDoesNotStopTheFrames) {
    const fs::path story = fx->work->path() / "lighthouse.md";
    writeAll(story, "# Lighthouse Keeper\n\nThe keeper climbs the stairs at dusk to light the lamp.\n");
    answer(story);
    writeAll(fake("hold"), "");
    // Its frames go on while the chooser is open, so the script ends (a loop waiting on the
    // chooser would hold the script until the deadline).
    const bool scriptEnded = ui().run(std::string(kModeFile) + "\n" + kBrowse + "\n" + kAway, 10000);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(fake("started")); }));
    const bool framesWent = scriptEnded && ui().framesGoOn();
    writeAll(fake("go"), "");
    EXPECT_TRUE(framesWent) << "the frames stood still while the chooser was open";
    ASSERT_TRUE(ui().run(kModeUrl, 60000));
    EXPECT_TRUE(currentHolds("The keeper climbs the stairs", "chosen")) << ui().output();
}

// The window's own copy pasted into an open chooser: the window answers the chooser's read.
TEST_F(FrameLoop, PastingTheWindowsCopyIntoAnOpenChooser) {
    ASSERT_TRUE(ui().run(std::string("action open_log\n") + kLogCopy + "\n" + kLogClose + "\n" + kAway));
    const fs::path story = fx->work->path() / "pier.md";
    writeAll(story, "# Pier Notes\n\nGulls wait on the pier for the boats to come in.\n");
    answer(story);
    writeAll(fake("paste"), "");
    ui().run(std::string(kModeFile) + "\n" + kBrowse + "\n" + kAway, 60000);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(fake("pasted")) || !ui().running(); }, 60000));
    EXPECT_NE(readAll(fake("pasted")).find("UI test: action open_log"), std::string::npos) << readAll(fake("pasted"));
    ASSERT_TRUE(ui().run(kModeUrl, 60000)) << ui().output();
    EXPECT_TRUE(currentHolds("Gulls wait on the pier", "after-chooser-paste")) << ui().output();
}

// An answer to a window that is gone is an X protocol error: it is logged, and the window lives.
TEST_F(FrameLoop, AnXErrorIsLoggedAndTheWindowGoesOn) {
    ASSERT_TRUE(ui().run(std::string("action open_log\n") + kLogCopy + "\n" + kLogClose + "\n" + kAway));
    requestForAGoneWindow(fx->display->name());
    ASSERT_TRUE(waitUntil([&] { return ui().output().find("X error: BadWindow") != std::string::npos || !ui().running(); }))
        << ui().output();
    EXPECT_TRUE(ui().framesGoOn()) << ui().output();
    EXPECT_TRUE(ui().running()) << ui().output();
}

}  // namespace
