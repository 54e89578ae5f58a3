// The article road through the real window under Xvfb: a saved page fetched by its typed URL
// and by a pasted one, a Wikipedia title from a real MediaWiki, pasted HTML with its page
// address, opened files, the preview in both views, metadata edits and the export with its
// library entry, and what bad input shows. The window is seen only as a user sees it: the
// screen, the clipboard, the file chooser (a stand-in zenity) and the files it writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "extract/wiki/wiki_api.h"
#include "support/epubcheck.h"
#include "support/fake_programs.h"
#include "support/http_server.h"
#include "support/mediawiki_server.h"
#include "support/test_images.h"
#include "support/ui_session.h"
#include "support/wait_until.h"
#include "support/web_pages.h"
#include "support/x_selection_owner.h"
#include "support/zip_reader.h"

namespace fs = std::filesystem;
using namespace qbtest;

namespace {

const Rgb kError = rgbHex("#E0564A");
const Rgb kAccent = rgbHex("#E0A773");
const Rgb kPaper = rgbHex("#F2F0E8");

// Places in the default 1440x900 layout: the source column 9..389, the preview 395..1125, the
// details column 1131..1431.
constexpr const char* kModeUrl = "click 44 101";
constexpr const char* kModeWiki = "click 101 101";
constexpr const char* kModeFile = "click 326 101";
constexpr const char* kUrlBox = "click 164 199";  // also the wiki mode's title box
constexpr const char* kFileBox = "click 114 199";
constexpr const char* kFileLoad = "click 350 199";
constexpr const char* kBrowse = "click 274 199";
constexpr const char* kTitleBox = "click 1244 108";
constexpr const char* kAuthorBox = "click 1244 144";
constexpr const char* kDateBox = "click 1244 181";
constexpr const char* kTagsBox = "click 1244 255";
constexpr const char* kFormatCombo = "click 1228 380";
constexpr const char* kTextTab = "click 737 61";     // in the device view
constexpr const char* kDeviceTab = "click 925 61";   // in the text view
constexpr const char* kAway = "move 760 880";
constexpr const char* kPreviewBody = "click 760 600\nmove 760 880";
constexpr int kFormatItemY[] = {417, 442, 466, 491, 516};  // the combo's open list, at x 1192

struct Fixture {
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<LoopbackHttpServer> site;
    std::unique_ptr<MediaWikiServer> wiki;
    std::unique_ptr<TempDir> work;
    std::unique_ptr<UiSession> session;
};
Fixture* fx = nullptr;

// The held page's request has come; the held page may answer.
std::atomic<bool> heldAsked{false};
std::atomic<bool> heldGo{false};

std::string savedPage(const std::string& name) { return readAll(webPagesDir() / name / "source.html"); }

std::string pictureStory() {
    std::string words;
    for (int i = 0; i < 10; ++i) words += "Gulls circle the pier and the fishing boats come in with the tide. ";
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Pier Pictures</title></head><body><article>"
           "<h1>Pier Pictures</h1><p>" + words + "</p><p><img src=\"/img/a.png\" alt=\"a\"></p><h2>Evening</h2><p>" +
           words + "</p><p><img src=\"/img/b.png\" alt=\"b\"></p></article></body></html>";
}

// Four pictures of which a book holds one: the others are not found, cut short and too large.
std::string kitesPage() {
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Four Kites</title></head><body>"
                       "<article><h1>Four Kites</h1>";
    for (const char* name : {"good", "none", "cut", "huge"}) {
        for (int i = 0; i < 3; ++i) page += "<p>The kite rose over the dunes and the string sang in the wind.</p>";
        page += "<p><img src=\"/kite/" + std::string(name) + ".png\" alt=\"Kite\"></p>";
    }
    return page + "</article></body></html>";
}

// The title the command line extracts from the same input.
std::string cliTitle(const std::string& input) {
    const std::string out = (fx->work->path() / "cli.txt").string();
    const ProgramRun run = runQuillbeam({"--convert", input, "--out", out},
                                        {{"QB_DATA_DIR", (fx->work->path() / "cli-data").string()},
                                         {qb::extract::kWikiApiBaseEnv, fx->wiki ? fx->wiki->apiBase() : ""}});
    const std::size_t at = run.out.find("Title: ");
    if (run.code != 0 || at == std::string::npos) return "(command line failed: " + run.err + ")";
    return run.out.substr(at + 7, run.out.find('\n', at) - at - 7);
}

std::string opfOf(const std::string& epubPath) {
    try {
        return zipMember(readAll(epubPath), "OEBPS/content.opf");
    } catch (const std::exception&) {
        return "";
    }
}

std::string titleInOpf(const std::string& opf) {
    const std::size_t a = opf.find("<dc:title>");
    if (a == std::string::npos) return "";
    const std::size_t b = opf.find("</dc:title>", a);
    return opf.substr(a + 10, b - a - 10);
}

class ArticleRoad : public ::testing::Test {
protected:
    // The file chooser: a stand-in zenity that answers with the path the test put in "answer".
    // It reads that first and only then keeps the arguments of its chooser in "zenity-args"
    // (whole), so a test that sees them may write the next answer. While "hold" is there it
    // stays open until "go" is.
    static void addZenity() {
        const fs::path dir = fx->work->path();
        const fs::path zenity = dir / "bin" / "zenity";
        writeAll(zenity, "#!/bin/sh\ndir='" + dir.string() +
                             "'\n"
                             "case \"$*\" in *--question*) exit 0;; esac\n"
                             "answer=$(/bin/cat \"$dir/answer\")\n" +
                             std::string(kPrintArgs) +
                             " > \"$dir/zenity-args.part\"\n"
                             "/bin/mv \"$dir/zenity-args.part\" \"$dir/zenity-args\"\n"
                             "while [ -e \"$dir/hold\" ] && [ ! -e \"$dir/go\" ]; do /bin/sleep 0.05; done\n"
                             "[ -n \"$answer\" ] || exit 1\n"
                             "printf '%s\\n' \"$answer\"\n");
        fs::permissions(zenity, fs::perms::owner_all);
    }
    static std::vector<std::string> zenityArgs() { return storedArgs(fx->work->path() / "zenity-args"); }

    static void SetUpTestSuite() {
        fx = new Fixture;
        fx->work = std::make_unique<TempDir>();
        fx->site = std::make_unique<LoopbackHttpServer>();
        auto& s = fx->site->server();
        s.Get(R"(/page/([\w-]+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(savedPage(req.matches[1]), "text/html; charset=utf-8");
        });
        s.Get("/pictures", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(pictureStory(), "text/html; charset=utf-8");
        });
        s.Get(R"(/img/(\w)\.png)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(solidPng(32, 20, req.matches[1].str()[0] == 'a' ? 200 : 40, 120, 60), "image/png");
        });
        // Published at midnight in New York: 05:00 UTC.
        s.Get("/dated", [](const httplib::Request&, httplib::Response& res) {
            std::string words;
            for (int i = 0; i < 10; ++i) words += "The ferry leaves at six and the gulls follow it out past the mole. ";
            res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Dated Ferry</title>"
                            "<meta property=\"article:published_time\" content=\"2024-03-14T00:00:00-05:00\">"
                            "</head><body><article><h1>Dated Ferry</h1><p>" + words + "</p></article></body></html>",
                            "text/html; charset=utf-8");
        });
        s.Get("/kites", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kitesPage(), "text/html; charset=utf-8");
        });
        s.Get(R"(/kite/(\w+)\.png)", [](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1];
            const std::string noise = noisePng(40, 30, 7);
            if (name == "good") res.set_content(solidPng(80, 60, 200, 40, 40), "image/png");
            else if (name == "cut") res.set_content(noise.substr(0, noise.size() / 2), "image/png");
            else if (name == "huge") res.set_content(pngHeaderOnly(10000, 7000), "image/png");
            else res.status = 404;
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        // Its article is written by a script: the page as served holds none.
        s.Get("/scripted", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Scripted Quay</title></head>"
                            "<body><div id=\"app\"></div><script>app.textContent = 'The quay reopens';</script>"
                            "</body></html>",
                            "text/html; charset=utf-8");
        });
        // Answers once the test lets it go (or after 30 s).
        s.Get("/held", [](const httplib::Request&, httplib::Response& res) {
            heldAsked = true;
            for (int i = 0; i < 600 && !heldGo; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::string words;
            for (int i = 0; i < 10; ++i) words += "The night boat comes in late and the harbour master waits with a lantern. ";
            res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Fetched While Choosing</title>"
                            "</head><body><article><h1>Fetched While Choosing</h1><p>" + words +
                                "</p></article></body></html>",
                            "text/html; charset=utf-8");
        });
        fx->site->start();
        if (MediaWikiServer::missingPackages().empty()) {
            fx->wiki = std::make_unique<MediaWikiServer>(std::vector<MediaWikiServer::Page>{
                {"Tide pool",
                 "A '''tide pool''' is a pool of sea water left on a rocky shore when the tide goes out. "
                 "Small animals live in it until the sea comes back.\n== Life ==\nCrabs, snails and anemones."}});
        }
        // The window's PATH holds only xclip and a stand-in zenity, which the test can take away.
        const fs::path bin = fx->work->path() / "bin";
        fs::create_directories(bin);
        fs::create_symlink("/usr/bin/xclip", bin / "xclip");
        addZenity();
        fx->display = std::make_unique<XvfbDisplay>();
        if (!fx->display->ok()) return;
        UiSessionOptions options;
        options.env["PATH"] = bin.string();
        if (fx->wiki && fx->wiki->ok()) options.env[qb::extract::kWikiApiBaseEnv] = fx->wiki->apiBase();
        options.shotPrefix = "road";
        // Toasts leave after a second, so they do not lie over the boxes the test clicks.
        options.dataDir = fx->work->path() / "data";
        writeAll(options.dataDir / "ui_prefs.json", R"({"toast_seconds": 1.0})");
        fx->session = std::make_unique<UiSession>(*fx->display, options);
    }
    static void TearDownTestSuite() {
        delete fx;
        fx = nullptr;
    }
    void SetUp() override {
        if (!fx->display->ok()) GTEST_SKIP() << fx->display->why();
        ASSERT_TRUE(fx->session->running()) << fx->session->output();
    }

    UiSession& ui() { return *fx->session; }
    std::string url(const std::string& path) const { return fx->site->url(path); }

    // A key chord through the X server, as a user presses it.
    bool press(const std::string& chord) {
        if (windowId_.empty()) windowId_ = ui().windowId();
        return fx->display->tool("xdotool", {"windowfocus", "--sync", windowId_, "key", "--delay", "0", chord}).code == 0 &&
               ui().run("");
    }
    // Text typed through the X server, as a keyboard or an input method sends it.
    bool typeKeys(const std::string& text) {
        if (windowId_.empty()) windowId_ = ui().windowId();
        return fx->display->tool("xdotool", {"windowfocus", "--sync", windowId_, "type", "--delay", "40", text}).code == 0 &&
               ui().run("");
    }
    // Ctrl+V with no text box taking it.
    bool pasteKey() { return ui().run(kPreviewBody) && press("ctrl+v"); }

    // Waits until the file is there: the export writes it whole under its final name.
    static bool written(const fs::path& path) {
        return waitUntil([&] { return fs::exists(path); });
    }

    // Per library entry, how many of its records name the file.
    std::map<std::string, int> recordsNaming(const fs::path& path) {
        std::map<std::string, int> counts;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(ui().dataDir() / "library", ec)) {
            const nlohmann::json j = nlohmann::json::parse(readAll(e.path() / "entry.json"), nullptr, false);
            if (j.is_discarded() || !j.contains("transfers") || !j["transfers"].is_array()) continue;
            int& n = counts[e.path().filename().string()];
            for (const nlohmann::json& t : j["transfers"]) n += t.value("fileName", "") == path.string();
        }
        return counts;
    }

    // The export shortcut with the chooser answering path; true once the file is written and
    // the export is over (its library entry is stored after the file). The entry that gained
    // a record of the file is kept as exported_.
    bool exportTo(const fs::path& path) {
        std::error_code ec;
        fs::remove(path, ec);
        const std::map<std::string, int> before = recordsNaming(path);
        writeAll(fx->work->path() / "answer", path.string() + "\n");
        if (!press("ctrl+e") || !written(path) || !ui().waitIdle()) return false;
        exported_ = nlohmann::json();
        for (const auto& [id, n] : recordsNaming(path)) {
            const auto was = before.find(id);
            if (n > (was == before.end() ? 0 : was->second))
                exported_ = nlohmann::json::parse(readAll(ui().dataDir() / "library" / id / "entry.json"), nullptr, false);
        }
        return true;
    }

    // Exports as EPUB until the current article has the title (the load runs on its own
    // thread); the exported file's title, the last one seen when it never came.
    std::string waitForCurrent(const std::string& title, const std::string& name) {
        std::string seen;
        for (int i = 0; i < 40; ++i) {
            const fs::path out = fx->work->path() / (name + ".epub");
            // Ctrl+E asks for no file before there is an article: its metadata shows first.
            if (!hasArticle(name + "-loaded")) return seen;
            if (exportTo(out)) {
                seen = titleInOpf(opfOf(out.string()));
                if (seen == title) return seen;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return seen;
    }

    // Waits until the metadata column shows an article's boxes (their "title" label); true when
    // it came.
    bool hasArticle(const std::string& name) {
        const auto boxes = [](const std::vector<UiText>& texts) {
            return std::any_of(texts.begin(), texts.end(), [](const UiText& t) {
                return t.text == "title" && t.window.find("##right") != std::string::npos;
            });
        };
        return boxes(ui().textsUntil(name, boxes, 30000, kAway));
    }

    // Waits until the window draws a text that holds the words; true when it came.
    bool shows(const std::string& words, const std::string& name) {
        const auto holds = [&](const std::vector<UiText>& texts) {
            return std::any_of(texts.begin(), texts.end(),
                               [&](const UiText& t) { return t.text.find(words) != std::string::npos; });
        };
        return holds(ui().textsUntil(name, holds, 30000, kAway));
    }

    // The library entry of the last export: its article and records.
    nlohmann::json exportedEntry() const { return exported_; }

    // Pixels of the error colour in the source column.
    int sourceErrorPixels(const std::string& shotName) {
        const PngImage img = ui().shot(shotName, kAway);
        return img.empty() ? -1 : img.count(9, 37, 389, 860, kError, 10);
    }
    // Waits until the source column shows more error pixels than before; the last count seen.
    int sourceErrorAbove(const std::string& shotName, int before) {
        int seen = -1;
        for (int i = 0; i < 100 && seen <= before; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            seen = sourceErrorPixels(shotName);
        }
        return seen;
    }

    std::string windowId_;
    nlohmann::json exported_;
};

TEST_F(ArticleRoad, ATypedUrlIsFetchedAndExportedWithTheCommandLineTitle) {
    const std::string page = url("/page/daringfireball-1");
    const std::string title = cliTitle(page);
    ASSERT_EQ(title.rfind("(command line", 0), std::string::npos) << title;
    ASSERT_TRUE(ui().run(std::string("action fetch\n") + kAway + "\ntype " + page + "\nkey enter\n" + kAway));
    EXPECT_EQ(waitForCurrent(title, "typed"), title);
    ui().shot("typed-url-text", kAway);
    const nlohmann::json entry = exportedEntry();
    EXPECT_EQ(entry["article"].value("title", ""), title);
    ASSERT_TRUE(entry["transfers"].is_array());
    EXPECT_EQ(entry["transfers"].back().value("deviceName", ""), "Local export");
}

TEST_F(ArticleRoad, AUrlPastedFromTheClipboardIsFetched) {
    const std::string page = url("/page/wapo-1");
    const std::string title = cliTitle(page);
    ASSERT_TRUE(fx->display->setClipboard("  " + page + "  "));
    ASSERT_TRUE(pasteKey());
    EXPECT_EQ(waitForCurrent(title, "pasted-url"), title);
}

TEST_F(ArticleRoad, PastedHtmlKeepsItsPageAddress) {
    const std::string html = savedPage("heise");
    const std::string source = "https://www.heise.de/news/some-story.html";
    const fs::path file = fx->work->path() / "pasted.html";
    writeAll(file, html);
    const std::string title = cliTitle(file.string());
    // The copy stays on offer until the article is there: the key reaches the window in its own time.
    XSelectionOwner owner(fx->display->name(),
                          {{"text/html", html}, {"chromium/x-source-url", source}, {"UTF8_STRING", "plain"}});
    ASSERT_TRUE(pasteKey());
    EXPECT_EQ(waitForCurrent(title, "pasted-html"), title);
    EXPECT_EQ(exportedEntry()["article"].value("sourceUrl", ""), source);
}

TEST_F(ArticleRoad, AWikipediaTitleComesFromTheRealMediaWiki) {
    if (!fx->wiki) GTEST_SKIP() << "No real MediaWiki: " << MediaWikiServer::missingPackages();
    ASSERT_TRUE(fx->wiki->ok()) << fx->wiki->error();
    const std::string title = cliTitle("https://en.wikipedia.org/wiki/Tide_pool");
    EXPECT_EQ(title, "Tide pool");
    // The wiki mode's title box and its Enter.
    ASSERT_TRUE(ui().run(std::string(std::string(kModeWiki) + "\n" + kUrlBox + "\nkey ctrl+a\ntype Tide pool\nkey enter\n") + kAway));
    EXPECT_EQ(waitForCurrent(title, "wiki"), title);
    ASSERT_TRUE(ui().run(kModeUrl));
}

TEST_F(ArticleRoad, OpenedFilesOfEachKindBecomeCurrent) {
    const std::pair<std::string, std::string> files[] = {
        {"story.html", savedPage("ietf-1")},
        {"notes.md", "# Harbour Notes\n\nBoats *rest* here through the winter.\n\n## Tides\n\nTwice a day.\n"},
        {"plain.txt", "Quay Walls\n\nThe quay is long and the walls are old.\n"},
    };
    for (const auto& [name, bytes] : files) {
        const fs::path path = fx->work->path() / name;
        writeAll(path, bytes);
        const std::string title = cliTitle(path.string());
        ASSERT_TRUE(ui().run(std::string(kModeFile) + "\n" + kFileBox + "\nkey ctrl+a\ntype " + path.string() + "\n" +
                             kFileLoad + "\n" + kAway));
        EXPECT_EQ(waitForCurrent(title, "file-" + name), title) << name;
    }
    ASSERT_TRUE(ui().run(kModeUrl));
}

TEST_F(ArticleRoad, ThePreviewShowsALongArticleAndOneWithImagesInBothViews) {
    const std::string page = url("/page/wikipedia-2");
    const std::string title = cliTitle(page);
    ASSERT_TRUE(ui().run(std::string(kModeUrl) + "\n" + kUrlBox + "\nkey ctrl+a\ntype " + page + "\nkey enter\n" + kAway));
    ASSERT_EQ(waitForCurrent(title, "long"), title);
    PngImage text = ui().shot("long-text", kAway);
    ASSERT_FALSE(text.empty());
    EXPECT_GT(text.count(395, 90, 1125, 140, kAccent, 30), 100);  // the title
    EXPECT_LT(text.count(395, 90, 1125, 850, kPaper, 8), 100);
    PngImage device = ui().shot("long-device", std::string(kDeviceTab) + "\n" + kAway);
    EXPECT_GT(device.count(395, 90, 1125, 850, kPaper, 8), 100000);  // the reader's page

    const std::string pictures = url("/pictures");
    ASSERT_TRUE(ui().run(std::string(kUrlBox) + "\nkey ctrl+a\ntype " + pictures + "\nkey enter\n" + kAway));
    ASSERT_EQ(waitForCurrent("Pier Pictures", "pictures"), "Pier Pictures");
    ui().shot("pictures-device", kAway);
    EXPECT_LT(ui().shot("pictures-text", std::string(kTextTab) + "\n" + kAway).count(395, 90, 1125, 850, kPaper, 8), 100);
    const std::string epub = readAll(fx->work->path() / "pictures.epub");
    int images = 0;
    for (const std::string& n : zipNames(epub)) images += n.find("images/") != std::string::npos;
    EXPECT_EQ(images, 2);
    EXPECT_EQ(fs::exists(ui().dataDir() / "library"), true);
}

// A page of four pictures of which three are left out: the log, the preview line, the status
// bar and the export show the command line's figures and warning lines, and the book holds one.
TEST_F(ArticleRoad, ThePicturesAreCountedAndWarnedForAsTheCommandLineDoes) {
    const std::string page = url("/kites");
    const ProgramRun run = runQuillbeam({"--convert", page, "--out", (fx->work->path() / "kites-cli.epub").string()},
                                        {{"QB_DATA_DIR", (fx->work->path() / "cli-data").string()}});
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_NE(run.out.find("\nImages loaded: 1 of 4\n"), std::string::npos) << run.out;
    std::vector<std::string> warnings;
    for (std::size_t at = 0, end; (end = run.err.find('\n', at)) != std::string::npos; at = end + 1)
        if (run.err.compare(at, 9, "Warning: ") == 0) warnings.push_back(run.err.substr(at, end - at));
    ASSERT_EQ(warnings.size(), 3u) << run.err;

    // The log window; when the test ends, however it ends, its filter is empty and it is closed.
    bool logOpen = false;
    std::string filterBox;  // a click into the filter box, right of "Follow"
    const auto toggleLog = [&] {
        logOpen = !logOpen;
        return ui().run("action open_log\n" + std::string(kAway));
    };
    const auto filterLog = [&](const std::string& part) {
        return ui().run(filterBox + "\nkey ctrl+a\nkey backspace\n" + (part.empty() ? "" : "type " + part + "\n") + kAway);
    };
    struct Closer {
        std::function<void()> close;
        ~Closer() { close(); }
    } closer{[&] {
        if (filterBox.empty()) return;
        if (!logOpen) toggleLog();
        filterLog("");
        toggleLog();
    }};
    // From here on only, and found where the window first stands.
    ASSERT_TRUE(toggleLog());
    const std::string clear = ui().clickOn("Log", "Clear");
    ASSERT_FALSE(clear.empty());
    for (const UiText& t : textsEqualTo(ui().texts(), "Follow"))
        if (t.window.rfind("Log", 0) == 0)
            filterBox = "click " + std::to_string(static_cast<int>(t.rect[2]) + 100) + " " +
                        std::to_string(static_cast<int>(t.centreY()));
    ASSERT_FALSE(filterBox.empty());
    ASSERT_TRUE(ui().run(clear + "\n" + kAway));
    ASSERT_TRUE(toggleLog());

    ASSERT_TRUE(ui().run(std::string(kModeUrl) + "\n" + kUrlBox + "\nkey ctrl+a\ntype " + page + "\nkey enter\n" + kAway));
    const auto has = [](const std::vector<UiText>& texts, const std::string& part) {
        return std::any_of(texts.begin(), texts.end(), [&](const UiText& t) { return t.text.find(part) != std::string::npos; });
    };
    ASSERT_TRUE(has(ui().textsUntil("kites", [&](const auto& texts) { return has(texts, "Four Kites"); }, 30000, kAway),
                    "Four Kites"));
    ASSERT_TRUE(ui().waitIdle("kites-counted", kAway));  // the images job posted its count
    const std::vector<UiText> counted = ui().texts(kAway, "kites-counted");
    EXPECT_EQ(textsEqualTo(counted, "img 1/4").size(), 1u);
    EXPECT_TRUE(has(counted, " - 4 img (1 loaded) - "));

    // The log's lines that hold the part (the filter keeps out the test driver's own lines) and
    // tell figures or warn, once as many as expected are there; the last ones seen when not.
    const auto logged = [&](const std::string& part, const std::string& shot, std::size_t lines) {
        const auto about = [](const std::vector<UiText>& texts) {
            std::vector<std::string> found;
            for (const UiText& t : texts)
                if (t.window.rfind("Log", 0) == 0 && (t.text.rfind("Warning: ", 0) == 0 || t.text.rfind("Images: ", 0) == 0))
                    found.push_back(t.text);
            return found;
        };
        std::vector<std::string> found;
        if (toggleLog() && filterLog(part))
            found = about(ui().textsUntil(
                shot, [&](const std::vector<UiText>& texts) { return about(texts).size() >= lines; }, 10000, kAway));
        EXPECT_TRUE(toggleLog());
        return found;
    };
    const std::vector<std::string> figures = {"Images: 1 of 4 loaded."};
    EXPECT_EQ(logged("images:", "kites-log-figures", 1), figures);
    EXPECT_EQ(logged("left out:", "kites-log-warnings", warnings.size()), warnings);

    // The export warns as the command line does; its book holds the one picture.
    const fs::path out = fx->work->path() / "kites.epub";
    ASSERT_TRUE(exportTo(out));
    std::vector<std::string> twice = warnings;
    twice.insert(twice.end(), warnings.begin(), warnings.end());
    EXPECT_EQ(logged("left out:", "kites-exported-log", twice.size()), twice);
    int images = 0;
    for (const std::string& n : zipNames(readAll(out))) images += n.find("images/") != std::string::npos;
    EXPECT_EQ(images, 1);
}

TEST_F(ArticleRoad, MetadataEditsReachTheExportedFileInEveryFormat) {
    const std::string page = url("/pictures");
    ASSERT_TRUE(ui().run(std::string(kModeUrl) + "\n" + kUrlBox + "\nkey ctrl+a\ntype " + page + "\nkey enter\n" + kAway));
    ASSERT_EQ(waitForCurrent("Pier Pictures", "before-edit"), "Pier Pictures");
    ASSERT_TRUE(ui().waitToastsGone("toasts-gone", kAway));  // they lie over the boxes
    ASSERT_TRUE(ui().run(std::string(kTitleBox) + "\nkey ctrl+a\ntype Evening at the Pier\n" + kAuthorBox +
                         "\nkey ctrl+a\ntype Ada Quay\n" + kTagsBox + "\nkey ctrl+a\ntype gulls, tide ,, boats\n" + kAway));
    ui().shot("edited", kAway);
    EpubBatch books;
    const std::string extensions[] = {"epub", "html", "txt", "md", "zip"};
    for (int format = 0; format < 5; ++format) {
        ASSERT_TRUE(ui().run(std::string(kFormatCombo) + "\nclick 1192 " + std::to_string(kFormatItemY[format]) + "\n" + kAway));
        const fs::path out = fx->work->path() / ("edited." + extensions[format]);
        ASSERT_TRUE(exportTo(out)) << extensions[format];
        const std::string bytes = readAll(out);
        if (format == 0) {
            const std::string opf = opfOf(out.string());
            EXPECT_EQ(titleInOpf(opf), "Evening at the Pier");
            EXPECT_NE(opf.find(">Ada Quay</dc:creator>"), std::string::npos);
            EXPECT_NE(opf.find("<dc:subject>tide</dc:subject>"), std::string::npos);
            books.add("edited.epub", bytes);
        } else if (format == 4) {
            EXPECT_FALSE(zipNames(bytes).empty());
        } else {
            EXPECT_NE(bytes.find("Evening at the Pier"), std::string::npos) << extensions[format];
        }
        const nlohmann::json entry = exportedEntry();
        EXPECT_EQ(entry["article"].value("title", ""), "Evening at the Pier");
        EXPECT_EQ(entry.value("lastFormat", ""), extensions[format]);
        EXPECT_EQ(entry["transfers"].back().value("fileName", ""), out.string());
    }
    const nlohmann::json entry = exportedEntry();
    EXPECT_EQ(entry["article"]["tags"], nlohmann::json({"gulls", "tide", "boats"}));
    const std::string id = entry["article"].value("id", "");
    int stored = 0;
    for (const auto& e : fs::recursive_directory_iterator(ui().dataDir() / "library" / id))
        stored += e.is_regular_file() && e.path().filename() != "entry.json";
    EXPECT_GE(stored, 2);  // the two pictures
    ASSERT_TRUE(ui().run(std::string(kFormatCombo) + "\nclick 1192 " + std::to_string(kFormatItemY[0]) + "\n" + kAway));
    if (!epubcheckAvailable()) return;
    for (const auto& [path, result] : books.check()) EXPECT_TRUE(result.ok) << result.output;
}

TEST_F(ArticleRoad, TheDateBoxShowsTheDayAndAnEditedDateReachesTheBook) {
    ASSERT_TRUE(ui().run(std::string(kModeUrl) + "\n" + kUrlBox + "\nkey ctrl+a\ntype " + url("/dated") + "\nkey enter\n" +
                         kAway));
    ASSERT_EQ(waitForCurrent("Dated Ferry", "dated"), "Dated Ferry");
    // Untouched, the stored date stays as the page gave it, and the book has its day.
    EXPECT_EQ(exportedEntry()["article"].value("publishedAt", ""), "2024-03-14T05:00:00.000Z");
    EXPECT_NE(opfOf((fx->work->path() / "dated.epub").string()).find("<dc:date>2024-03-14</dc:date>"), std::string::npos);
    ASSERT_TRUE(ui().waitToastsGone("toasts-gone", kAway));  // they lie over the boxes

    // The box holds the day alone: its last two digits typed over make another day.
    ASSERT_TRUE(ui().run(kDateBox));
    ASSERT_TRUE(press("End"));
    ASSERT_TRUE(press("BackSpace"));
    ASSERT_TRUE(press("BackSpace"));
    ASSERT_TRUE(typeKeys("20"));
    ui().shot("dated-typed", kAway);
    ASSERT_TRUE(ui().run(kPreviewBody));
    const fs::path out = fx->work->path() / "dated-edited.epub";
    ASSERT_TRUE(exportTo(out));
    EXPECT_NE(opfOf(out.string()).find("<dc:date>2024-03-20</dc:date>"), std::string::npos) << opfOf(out.string());
    EXPECT_EQ(exportedEntry()["article"].value("publishedAt", ""), "2024-03-20T00:00:00.000Z");
}

TEST_F(ArticleRoad, BadInputShowsItsMessageAndChangesNothingElse) {
    const std::string page = url("/page/daringfireball-1");
    const std::string title = cliTitle(page);
    ASSERT_TRUE(ui().run(std::string(kModeUrl) + "\n" + kUrlBox + "\nkey ctrl+a\ntype " + page + "\nkey enter\n" + kAway));
    ASSERT_EQ(waitForCurrent(title, "good"), title);
    const int none = sourceErrorPixels("no-error");
    ASSERT_GE(none, 0);

    // An empty clipboard.
    {
        XSelectionOwner owner(fx->display->name(), {});
        ASSERT_TRUE(pasteKey());
        EXPECT_GT(sourceErrorAbove("empty-clipboard", none + 30), none + 30);
    }
    EXPECT_EQ(waitForCurrent(title, "after-clipboard"), title);

    // A page that is not there.
    ASSERT_TRUE(ui().run(std::string(kUrlBox) + "\nkey ctrl+a\ntype " + url("/missing") + "\nkey enter\n" + kAway));
    EXPECT_GT(sourceErrorAbove("not-found", none + 30), none + 30);
    EXPECT_EQ(waitForCurrent(title, "after-404"), title);

    // A page that holds no article text.
    ASSERT_TRUE(ui().run(std::string(kUrlBox) + "\nkey ctrl+a\ntype " + url("/scripted") + "\nkey enter\n" + kAway));
    EXPECT_TRUE(shows("The page holds no article text the program could find.", "no-article-text"));
    EXPECT_EQ(waitForCurrent(title, "after-no-article-text"), title);

    // A picture opened as an article.
    const fs::path picture = fx->work->path() / "picture.png";
    writeAll(picture, solidPng(8, 8, 1, 2, 3));
    ASSERT_TRUE(ui().run(std::string(kModeFile) + "\n" + kFileBox + "\nkey ctrl+a\ntype " + picture.string() + "\n" +
                         kFileLoad + "\n" + kAway));
    EXPECT_GT(sourceErrorAbove("binary-file", none + 30), none + 30);
    EXPECT_EQ(waitForCurrent(title, "after-binary"), title);
    ASSERT_TRUE(ui().run(kModeUrl));
}

TEST_F(ArticleRoad, TheChoosersAskZenityOrWithoutItTheWindowsOwnPathBox) {
    using ::testing::Contains;
    using ::testing::StartsWith;
    const fs::path dir = fx->work->path();
    // "browse..." asks zenity for an article file and loads the answer.
    const fs::path notes = dir / "lantern.md";
    writeAll(notes, "# Lantern Notes\n\nThe lantern burns all night on the quay.\n");
    writeAll(dir / "answer", notes.string() + "\n");
    std::error_code ec;
    fs::remove(dir / "zenity-args", ec);
    ASSERT_TRUE(ui().run(std::string(kModeFile) + "\n" + kBrowse + "\n" + kAway));
    // zenity runs beside the window: its arguments are there once it has started.
    ASSERT_TRUE(waitUntil([&] { return zenityArgs().size() >= 2; }));
    std::vector<std::string> args = zenityArgs();
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[0], "--file-selection");
    EXPECT_EQ(args[1], "--title=Open article");
    EXPECT_THAT(args, Contains(StartsWith("--file-filter=Articles (*.html;*.htm;*.md;*.txt) | *.html")));
    // The chooser is still open when its arguments are there; an export asked for then starts no
    // chooser of its own. Its answer is loaded once it has closed.
    EXPECT_TRUE(shows("Lantern Notes", "browsed-shown"));
    EXPECT_EQ(waitForCurrent("Lantern Notes", "browsed"), "Lantern Notes");
    // The export chooser starts in the folder of the last export, with the suggested name.
    ASSERT_TRUE(exportTo(dir / "lantern-again.epub"));
    args = zenityArgs();
    EXPECT_THAT(args, Contains("--save"));
    EXPECT_THAT(args, Contains("--title=Export"));
    EXPECT_THAT(args, Contains(StartsWith("--filename=" + dir.string() + "/")));
    EXPECT_THAT(args, Contains("--file-filter=EPUB (*.epub) | *.epub *.EPUB"));

    // Without zenity the window asks with its own path box.
    fs::remove(dir / "bin" / "zenity");
    const fs::path text = dir / "harbour-light.txt";
    writeAll(text, "Harbour Light\n\nThe light turns over the water all night long.\n");
    const PngImage open = ui().shot("path-box-open", std::string(kBrowse) + "\n" + kAway);
    ASSERT_FALSE(open.empty());
    EXPECT_GT(open.count(560, 380, 880, 520, kAccent, 40), 0) << "no box in the middle";
    ASSERT_TRUE(ui().run("type " + text.string() + "\nkey enter\n" + kAway));
    // Exports through the box (the extension is added) until the loaded text is current.
    const fs::path out = dir / "through-box.epub";
    std::string seen;
    // The script's own export action here: what it types must reach a box that is already open.
    for (int i = 0; i < 40 && seen != "Harbour Light"; ++i) {
        fs::remove(out);
        ASSERT_TRUE(ui().run("action export"));
        if (i == 0) ui().shot("path-box-export", kAway);
        ASSERT_TRUE(ui().run("key ctrl+a\ntype " + (dir / "through-box").string() + "\nkey enter\n" + kAway));
        ASSERT_TRUE(written(out));
        seen = titleInOpf(opfOf(out.string()));
    }
    EXPECT_EQ(seen, "Harbour Light");
    // An existing file is replaced only after the box asked.
    writeAll(out, "old");
    ASSERT_TRUE(ui().run("action export"));
    ASSERT_TRUE(ui().run("key ctrl+a\ntype " + (dir / "through-box").string() + "\nkey enter\n" + kAway));
    ui().shot("path-box-replace", kAway);
    EXPECT_EQ(readAll(out), "old");
    ASSERT_TRUE(ui().run("key enter\n" + std::string(kAway)));
    for (int i = 0; i < 500 && readAll(out) == "old"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(titleInOpf(opfOf(out.string())), "Harbour Light");

    addZenity();
    ASSERT_TRUE(ui().run(kModeUrl));
}

// The chooser's answer writes what was current when the export asked: an article loaded and a
// format chosen while the chooser is open wait for the next export.
TEST_F(ArticleRoad, TheExportWritesTheArticleAndFormatOfTheAsk) {
    const fs::path dir = fx->work->path();
    const fs::path asked = dir / "asked-for.md";
    const fs::path later = dir / "loaded-later.md";
    writeAll(asked, "# Buoy at the Ask\n\nThe buoy rings at the harbour mouth.\n");
    writeAll(later, "# Loaded While Choosing\n\nThe ferry leaves at noon.\n");
    const auto load = [&](const fs::path& file) {
        return ui().run(std::string(kModeFile) + "\n" + kFileBox + "\nkey ctrl+a\ntype " + file.string() + "\n" +
                        kFileLoad + "\n" + kAway);
    };
    // Picks the format in the details column's list, once no toast lies over it.
    const auto choose = [&](const std::string& from, const std::string& to) {
        const std::string open = ui().waitToastsGone("toasts-gone", kAway) ? ui().clickOn("##right", from, kAway) : "";
        const std::string item = open.empty() ? "" : ui().clickOn("##Combo", to, open);
        return !item.empty() && ui().run(item + "\n" + kAway) && !ui().clickOn("##right", to, kAway).empty();
    };
    for (const bool button : {true, false}) {
        SCOPED_TRACE(button ? "export button" : "shortcut");
        ASSERT_TRUE(load(asked));
        ASSERT_EQ(waitForCurrent("Buoy at the Ask", "ask-ready"), "Buoy at the Ask");
        ASSERT_TRUE(ui().waitToastsGone("toasts-gone", kAway));  // they lie over the details column
        std::error_code ec;
        for (const char* name : {"zenity-args", "go"}) fs::remove(dir / name, ec);
        const fs::path out = dir / "as-asked.epub";
        fs::remove(out, ec);
        writeAll(dir / "answer", out.string() + "\n");
        writeAll(dir / "hold", "");
        if (button) {
            const std::string click = ui().clickOn("##right", "export...", kAway);
            ASSERT_FALSE(click.empty());
            ASSERT_TRUE(ui().run(click + "\n" + kAway));
        } else {
            ASSERT_TRUE(press("ctrl+e"));
        }
        ASSERT_TRUE(waitUntil([&] { return fs::exists(dir / "zenity-args"); }));

        // While the chooser is open.
        ASSERT_TRUE(load(later));
        EXPECT_TRUE(shows("Loaded While Choosing", "loaded-while-choosing"));
        EXPECT_TRUE(choose("EPUB", "TXT"));
        writeAll(dir / "go", "");
        ASSERT_TRUE(written(out));
        ASSERT_TRUE(ui().waitIdle());
        fs::remove(dir / "hold", ec);
        EXPECT_EQ(titleInOpf(opfOf(out.string())), "Buoy at the Ask");

        // The next export takes what is current now.
        const fs::path next = dir / "after-the-ask.txt";
        ASSERT_TRUE(exportTo(next));
        EXPECT_NE(readAll(next).find("Loaded While Choosing"), std::string::npos);
        ASSERT_TRUE(choose("TXT", "EPUB"));
    }
    ASSERT_TRUE(ui().run(kModeUrl));
}

// The same through the window's own path box, which holds the window while it is open: a fetch
// that ends while the box asks makes its article current, and the answer still writes the one
// of the ask.
TEST_F(ArticleRoad, ThePathBoxWritesTheArticleOfTheAskWhenAFetchEndsWhileItIsOpen) {
    const fs::path dir = fx->work->path();
    const fs::path asked = dir / "asked-in-box.md";
    writeAll(asked, "# Bell at the Ask\n\nThe bell rings when the fog comes in over the bar.\n");
    const auto boxAsks = [](const std::vector<UiText>& texts) {
        return std::any_of(texts.begin(), texts.end(), [](const UiText& t) { return t.text == "Path to save to:"; });
    };
    const auto fetched = [](const std::vector<UiText>& texts) {
        return std::any_of(texts.begin(), texts.end(), [](const UiText& t) {
            return t.text.find("Fetched While Choosing") != std::string::npos;
        });
    };
    const auto answer = [&](const fs::path& out) {
        std::error_code ec;
        fs::remove(out, ec);
        return ui().run("key ctrl+a\ntype " + out.string() + "\nkey enter\n" + kAway) && written(out) &&
               ui().waitIdle();
    };
    for (const bool button : {true, false}) {
        SCOPED_TRACE(button ? "export button" : "shortcut");
        ASSERT_TRUE(ui().run(std::string(kModeFile) + "\n" + kFileBox + "\nkey ctrl+a\ntype " + asked.string() +
                             "\n" + kFileLoad + "\n" + kAway));
        ASSERT_EQ(waitForCurrent("Bell at the Ask", "box-ask-ready"), "Bell at the Ask");
        ASSERT_TRUE(ui().waitToastsGone("toasts-gone", kAway));  // they lie over the details column
        // Without zenity the choosers ask in the window; it comes back before the next load.
        struct ZenityBack {
            ~ZenityBack() { addZenity(); }
        } zenityBack;
        fs::remove(dir / "bin" / "zenity");

        // A fetch that is still on its way when the export asks.
        heldAsked = false;
        heldGo = false;
        ASSERT_TRUE(ui().run(std::string(kModeUrl) + "\n" + kUrlBox + "\nkey ctrl+a\ntype " + url("/held") +
                             "\nkey enter\n" + kAway));
        ASSERT_TRUE(waitUntil([] { return heldAsked.load(); }));
        if (button) {
            const std::string click = ui().clickOn("##right", "export...", kAway);
            ASSERT_FALSE(click.empty());
            ASSERT_TRUE(ui().run(click + "\n" + kAway));
        } else {
            ASSERT_TRUE(ui().run(kPreviewBody));
            ASSERT_TRUE(press("ctrl+e"));
        }
        ASSERT_TRUE(boxAsks(ui().textsUntil("box-asks", boxAsks, 30000, kAway)));
        heldGo = true;
        ASSERT_TRUE(fetched(ui().textsUntil("fetched-behind-box", fetched, 30000, kAway)));
        if (button) ui().shot("path-box-over-fetched", kAway);
        const fs::path out = dir / "asked-in-box.epub";
        ASSERT_TRUE(answer(out));
        EXPECT_EQ(titleInOpf(opfOf(out.string())), "Bell at the Ask");

        // The next export takes the fetched article.
        ASSERT_TRUE(ui().run("action export"));
        ASSERT_TRUE(boxAsks(ui().textsUntil("box-asks-again", boxAsks, 30000, kAway)));
        const fs::path next = dir / "fetched-in-box.epub";
        ASSERT_TRUE(answer(next));
        EXPECT_EQ(titleInOpf(opfOf(next.string())), "Fetched While Choosing");
    }
    ASSERT_TRUE(ui().run(kModeUrl));
}

TEST_F(ArticleRoad, TheTitleBoxKeepsCharactersPastTheBmpWhenEditedAndTyped) {
    const fs::path notes = fx->work->path() / "tea.md";
    writeAll(notes, "# Tea 😀 at 𠮷野家 🇯🇵\n\nThe tea house opens at dawn and the kettles sing.\n");
    const std::string title = cliTitle(notes.string());
    ASSERT_EQ(title, "Tea 😀 at 𠮷野家 🇯🇵");
    ASSERT_TRUE(ui().run(std::string(kModeFile) + "\n" + kFileBox + "\nkey ctrl+a\ntype " + notes.string() + "\n" +
                         kFileLoad + "\n" + kAway));
    ASSERT_EQ(waitForCurrent(title, "wide-title"), title);
    ASSERT_TRUE(ui().waitToastsGone("toasts-gone", kAway));  // they lie over the boxes

    // One letter typed at the end of the title.
    ASSERT_TRUE(ui().run(kTitleBox));
    ASSERT_TRUE(press("End"));
    ASSERT_TRUE(typeKeys("s"));
    ui().shot("wide-title-typed", kAway);
    ASSERT_TRUE(ui().run(kPreviewBody));
    EXPECT_EQ(waitForCurrent(title + "s", "wide-title-letter"), title + "s");
    EXPECT_EQ(exportedEntry()["article"].value("title", ""), title + "s");

    // A character past U+FFFF typed through the keyboard.
    ASSERT_TRUE(fx->display->bindKeysym(0x1000000 + 0x1F375));
    ASSERT_TRUE(ui().waitToastsGone("toasts-gone", kAway));  // the export's toast lies over the box
    ASSERT_TRUE(ui().run(kTitleBox));
    ASSERT_TRUE(press("End"));
    ASSERT_TRUE(typeKeys("🍵"));
    ASSERT_TRUE(ui().run(kPreviewBody));
    EXPECT_EQ(waitForCurrent(title + "s🍵", "wide-title-emoji"), title + "s🍵");
    ASSERT_TRUE(ui().run(kModeUrl));
}

}  // namespace
