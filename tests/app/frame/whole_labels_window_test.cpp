// Labels of the busiest views under Xvfb at the default 1440x900 window, at interface scale
// 100 % and 150 %: a running job's row, the Library window, every step of the pack wizard and
// the pack's preview, the metadata column, the main window with an article of many pictures
// and headings, every section of the Settings window and the devices window (its list and a
// device's edit form), each with data that makes its rows long, and the article, the Library
// and the pack again after the scale changed under them; on a laptop's 1366x768 screen at 150 %,
// the article's views and the details column. The window
// reports every text it drew with the box it was given and the part of the screen where it
// showed; a label is whole when it fits both. Screenshots of each view are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <thread>

#include "core/device.h"
#include "core/helpers.h"
#include "store/device_store.h"
#include "store/library_store.h"
#include "store/pack_store.h"
#include "support/fake_programs.h"
#include "support/http_server.h"
#include "support/netns.h"
#include "support/pack_samples.h"
#include "support/paced_http.h"
#include "support/test_images.h"
#include "support/ui_session.h"

namespace fs = std::filesystem;
using namespace qbtest;

namespace {

// A drive path long enough to fill a row of the devices window many times over.
const std::string kLongDrive =
    "/media/reader/an-e-paper-reader-with-a-very-long-volume-label/and/a/deep/folder/that/goes/on/and/on/for/ever";
// An address short enough to show whole in any row.
constexpr const char* kShortHost = "10.200.0.9";
// An article's title as long as real ones are.
constexpr const char* kLongTitle = "Anchor Bay: how the harbour lights were kept burning through the winter storms";
// A title of a script without spaces, longer than the Library's title column.
constexpr const char* kLongCjkTitle =
    "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している";
// A site name wider than the Library's site column.
constexpr const char* kLongSite = "harbour-and-coast-news-of-the-northern-shoals.example";
// A pack page whose name is wider than a row of the pack's page list.
constexpr const char* kLongPage =
    "List of lightvessels moored along the shoals, banks, sandbars and river mouths of the northern sea coast "
    "since the first one in 1731";
// A pack title wider than its line in the pack's preview and its row in the Library.
constexpr const char* kLongPackTitle = "Lighthouses, lightvessels and the keepers who tended them on the northern shoals";
// A root typed in the pack wizard whose title is wider than the source column.
constexpr const char* kLongRoot = "List of lighthouses and lightvessels of the northern sea coast and its river mouths";
// The article of the main window's views: a long title, three headings and many pictures.
constexpr const char* kStoryTitle =
    "The keepers of Anchor Bay light and how they held the lamp through forty winter storms on the shoals";
constexpr int kStoryPictures = 24;
const std::string kSlowPath = "/articles/2024/a-long-read-about-lighthouses-and-their-keepers-that-takes-its-time";

// A screen and the interface scale the window runs at. The window opens 1440x900 at the
// top-left corner, shrunk to a smaller screen.
struct View {
    int width = 1920, height = 1080;
    int scale = 100;  // percent
};

// "100" on the default screen, "1366x768_150" on another.
std::string viewName(const View& view) {
    const std::string scale = std::to_string(view.scale);
    const View screen;
    if (view.width == screen.width && view.height == screen.height) return scale;
    return std::to_string(view.width) + "x" + std::to_string(view.height) + "_" + scale;
}

// How a failure names the view.
void PrintTo(const View& view, std::ostream* out) { *out << viewName(view); }

struct Fixture {
    std::unique_ptr<FakePrograms> fakes;  // the file chooser
    std::unique_ptr<XvfbDisplay> display;  // the default screen
    std::map<std::string, std::unique_ptr<XvfbDisplay>> screens;  // the others, by size
    std::unique_ptr<NetnsPair> pair;
    std::unique_ptr<TempDir> work;
    std::unique_ptr<NamespaceChild> site;
    std::map<std::string, std::unique_ptr<UiSession>> sessions;  // by viewName
    int sitePort = 0;
    std::string skip;
};
Fixture* fx = nullptr;

std::string storyPage() {
    std::string body = "<h1>" + std::string(kStoryTitle) + "</h1>";
    // Headings unlike the title: the reader drops those that repeat it.
    const char* headings[] = {"Oil and wicks", "A hard season", "The last keeper"};
    for (int h = 0; h < 3; ++h) {
        body += "<h2>" + std::string(headings[h]) + "</h2>";
        for (int i = h * kStoryPictures / 3; i < (h + 1) * kStoryPictures / 3; ++i)
            body += "<p>The light comes round every ten seconds and the keeper writes the weather in the log book "
                    "again.</p><p><img src=\"/img/" + std::to_string(i) + ".png\" alt=\"picture " + std::to_string(i) +
                    "\"></p>";
    }
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + std::string(kStoryTitle) +
           "</title></head><body><article>" + body + "</article></body></html>";
}

// In the window's namespace: the story at /story with its pictures, at /held-pictures/N an
// article whose N pictures lie on a port that never answers, and a page that never comes at
// any other path (the fetch job stays running until it is cancelled).
int serveSite(int out) {
    LoopbackHttpServer server;
    SilentPort silent;
    server.server().Get("/story", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(storyPage(), "text/html; charset=utf-8");
    });
    server.server().Get(R"(/held-pictures/(\d+))", [&silent](const httplib::Request& req, httplib::Response& res) {
        const int count = std::atoi(req.matches[1].str().c_str());
        std::string body = "<h1>Breakwater Nights</h1>";
        for (int i = 0; i < count; ++i)
            body += "<p>The tide turns twice a day and the light comes round every ten seconds.</p><p><img src=\"" +
                    silent.url("/never/" + std::to_string(i) + ".png") + "\" alt=\"the breakwater\"></p>";
        res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Breakwater Nights</title></head>"
                        "<body><article>" + body + "</article></body></html>",
                        "text/html; charset=utf-8");
    });
    server.server().Get(R"(/img/(\d+)\.png)", [](const httplib::Request& req, httplib::Response& res) {
        const int n = std::atoi(req.matches[1].str().c_str());
        res.set_content(solidPng(48, 32, static_cast<std::uint8_t>(n * 10), 120, 60), "image/png");
    });
    server.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::seconds(120));
        res.set_content("<html><body><p>late</p></body></html>", "text/html");
    });
    server.start();
    writeFd(out, "port " + std::to_string(server.port()) + " silent " + std::to_string(silent.port()) + "\n");
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}

// A data folder at the scale: library entries, a stored pack and two devices, one on a drive
// with a very long path.
void fillDataFolder(const fs::path& data, int scale) {
    fs::create_directories(data);
    ScopedEnv env("QB_DATA_DIR", data.string());
    const char* titles[] = {kLongTitle, "Breakwater Nights", kLongCjkTitle};
    for (int i = 0; i < 3; ++i) {
        qb::LibraryEntry entry;
        entry.article.id = qb::newUuid();
        entry.article.title = titles[i];
        entry.article.author = "Harbour Desk";
        entry.article.siteName = i == 0 ? kLongSite : "coast.example";
        entry.article.sourceUrl = "http://127.0.0.1:9/story/" + std::to_string(i);
        entry.article.bodyHtml = "<p>The tide turns twice a day and the light comes round every ten seconds.</p>";
        entry.article.wordCount = 16;
        entry.fileName = std::string(titles[i]) + ".epub";
        entry.lastFormat = qb::OutputFormat::epub;
        entry.savedAt = entry.updatedAt = "2024-05-0" + std::to_string(9 - i) + "T09:30:00Z";
        qb::store::saveLibraryEntry(entry, nullptr);
    }

    qb::Pack pack;
    pack.id = qb::newUuid();
    pack.kind = qb::PackKind::wikipedia;
    pack.title = kLongPackTitle;
    pack.rootKey = "Lighthouse";
    pack.rootUrl = "https://en.wikipedia.org/wiki/Lighthouse";
    pack.pages = {articlePage("Lighthouse", "Lighthouse", pack.rootUrl, "<p>A tower with a light.</p>"),
                  articlePage("Lens", "Lens", "https://en.wikipedia.org/wiki/Lens", "<p>Glass that bends light.</p>"),
                  articlePage(kLongPage, kLongPage, "https://en.wikipedia.org/wiki/Lightvessel",
                              "<p>Ships that carry a light where no tower can stand.</p>")};
    pack.createdAt = pack.updatedAt = qb::nowIso8601();
    qb::store::savePack(pack, nullptr);

    qb::DeviceProfile drive;
    drive.name = "Desk drive";
    drive.method = qb::TransportMethod::folder;
    drive.host = kLongDrive;
    qb::store::upsertDevice(drive);
    qb::DeviceProfile silent;
    silent.name = "Silent reader";
    silent.host = kShortHost;
    qb::store::upsertDevice(silent);
    qb::DeviceProfile reader;
    reader.name = "X4 by the window";
    reader.host = "x4-reader-in-the-reading-room-upstairs-by-the-window.local";
    qb::store::upsertDevice(reader);

    writeAll(data / "settings.json", R"({"helperServerEnabled": false})");
    writeAll(data / "ui_prefs.json", R"({"toast_seconds": 1.0, "font_scale": )" + std::to_string(scale / 100.0) + "}");
}

bool inWindow(const UiText& t, const std::string& window) { return t.window.find(window) != std::string::npos; }

// The texts drawn in the window (a name or a part of one, as "##src" for the source column).
std::vector<UiText> textsIn(const std::vector<UiText>& texts, const std::string& window) {
    std::vector<UiText> found;
    for (const UiText& t : texts)
        if (inWindow(t, window)) found.push_back(t);
    return found;
}

// The first text equal to label drawn in the window; nullptr when there is none.
const UiText* find(const std::vector<UiText>& texts, const std::string& window, const std::string& label) {
    for (const UiText& t : texts)
        if (t.text == label && inWindow(t, window)) return &t;
    return nullptr;
}

// A click on the middle of the text's visible part.
std::string click(const UiText& t) {
    const float x = (std::max(t.rect[0], t.visible[0]) + std::min(t.rect[2], t.visible[2])) / 2;
    return "click " + std::to_string(x) + " " + std::to_string(t.centreY()) + "\n";
}

// The text drawn in the window that shows full shortened in the middle: "..." between a
// start and an end of full; nullptr when there is none.
const UiText* shortenedText(const std::vector<UiText>& texts, const std::string& window, const std::string& full) {
    for (const UiText& t : texts) {
        const std::size_t dots = t.text.find("...");
        if (!inWindow(t, window) || dots == std::string::npos || dots == 0 || dots + 3 == t.text.size()) continue;
        const std::string head = t.text.substr(0, dots), tail = t.text.substr(dots + 3);
        if (head.size() + tail.size() < full.size() && full.starts_with(head) && full.ends_with(tail)) return &t;
    }
    return nullptr;
}

// The text drawn in the window that shows full, whole or shortened in the middle.
const UiText* shownText(const std::vector<UiText>& texts, const std::string& window, const std::string& full) {
    const UiText* whole = find(texts, window, full);
    return whole ? whole : shortenedText(texts, window, full);
}

// The lines of statistics under the article's preview, in the order drawn.
std::vector<UiText> statsLines(const std::vector<UiText>& texts) {
    std::vector<UiText> lines;
    for (const UiText& t : textsIn(texts, "##prev"))
        for (const char* item : {"min read", "pages", "words", " img", "heading"})
            if (t.text.find(item) != std::string::npos) {
                lines.push_back(t);
                break;
            }
    return lines;
}

// The statistics lines joined again.
std::string statsText(const std::vector<UiText>& texts) {
    std::string all;
    for (const UiText& t : statsLines(texts)) all += (all.empty() ? "" : " - ") + t.text;
    return all;
}

// The story is the preview's article and its pictures are in.
bool storyShown(const std::vector<UiText>& texts) {
    const std::string stats = statsText(texts);
    return stats.find(std::to_string(kStoryPictures) + " img (" + std::to_string(kStoryPictures) + " loaded)") !=
               std::string::npos &&
           stats.find("3 headings") != std::string::npos;
}

// The longest label of the format list.
const std::string kLongestFormat = "ZIP (HTML + images)";

// The scan step's limits; those further down may be scrolled out of view.
const std::vector<std::string> kScanLimits = {"limits", "max articles"};

// The width of a table's column: where its header shows.
float columnWidth(const UiText& header) { return header.visible[2] - header.visible[0]; }

// The Settings window's sections, each shown alone through the search box.
const char* const kSettingsSections[] = {"Appearance",   "Keyboard Shortcuts",      "Conversion", "Output & Files",
                                         "Spider packs (defaults)", "Device & Network", "System",     "About"};

class WholeLabels : public ::testing::TestWithParam<View> {
protected:
    static void SetUpTestSuite() {
        fx = new Fixture;
        // The file chooser answers a path in the work folder.
        fx->fakes = std::make_unique<FakePrograms>();
        fx->fakes->add("zenity", "case \"$*\" in *--question*) exit 0;; esac\nprintf '%s\\n' \"$dir/export.epub\"\n");
        fx->skip = startDisplayAndNamespaces(fx->display, fx->pair);
        if (!fx->skip.empty()) return;
        fx->work = std::make_unique<TempDir>();
        fx->site = std::make_unique<NamespaceChild>(runInNamespace(fx->pair->b(), serveSite));
        if (!fx->site->waitForOutput("\n", 20000)) {
            fx->skip = "the page server did not start";
            return;
        }
        fx->sitePort = std::atoi(fx->site->output().c_str() + 5);
    }
    static void TearDownTestSuite() {
        delete fx;
        fx = nullptr;
    }
    void SetUp() override {
        if (!fx->skip.empty()) GTEST_SKIP() << "SKIPPED LOUDLY: " << fx->skip;
        auto& session = fx->sessions[viewName(GetParam())];
        if (!session) {
            const XvfbDisplay& display = screen();
            ASSERT_TRUE(display.ok()) << display.why();
            const fs::path data = fx->work->path() / ("data-" + viewName(GetParam()));
            fillDataFolder(data, GetParam().scale);
            UiSessionOptions options;
            options.dataDir = data;
            options.shotPrefix = "labels";
            options.netns = fx->pair->b();
            session = std::make_unique<UiSession>(display, options);
        }
        ASSERT_TRUE(session->running()) << session->output();
    }

    // The display of the view's screen, started when first asked for.
    const XvfbDisplay& screen() {
        const View view = GetParam();
        const View usual;
        if (view.width == usual.width && view.height == usual.height) return *fx->display;
        auto& display = fx->screens[std::to_string(view.width) + "x" + std::to_string(view.height)];
        if (!display) display = std::make_unique<XvfbDisplay>(view.width, view.height);
        return *display;
    }

    UiSession& ui() { return *fx->sessions[viewName(GetParam())]; }
    std::string shotName(const std::string& view) { return view + "-" + viewName(GetParam()); }
    // A pointer move to the window's bottom-right corner, over the status bar, away from what
    // the views show.
    std::string away() const {
        const View view = GetParam();
        return "move " + std::to_string(std::min(view.width, 1440) - 10) + " " +
               std::to_string(std::min(view.height, 900) - 10);
    }

    // Texts of frames (the script first) until pred holds for one, at most 30 s; the last
    // frame's, kept as the view's screenshot.
    std::vector<UiText> textsUntil(const std::string& view, const std::string& script,
                                   const std::function<bool(const std::vector<UiText>&)>& pred) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::vector<UiText> texts = ui().texts(script + "\n" + away(), shotName(view));
        while (!pred(texts) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            texts = ui().texts(away(), shotName(view));
        }
        return texts;
    }
    // Texts of frames until one has every label in the window.
    std::vector<UiText> textsWhen(const std::string& view, const std::string& window,
                                  const std::vector<std::string>& labels, const std::string& script = "") {
        return textsUntil(view, script, [&](const std::vector<UiText>& texts) {
            for (const std::string& label : labels)
                if (!find(texts, window, label)) return false;
            return true;
        });
    }

    // The devices window opened, once the discovery its opening starts has ended: the hint drawn
    // when no device replied moves the rows below it down, under a click aimed at them.
    std::vector<UiText> devicesShown(const std::string& view, std::vector<std::string> labels) {
        labels.push_back("no device replied");
        return textsWhen(view, "devices", labels, "action open_devices");
    }

    // Each label is drawn in the window, and whole every time it is.
    static void expectWhole(const std::vector<UiText>& texts, const std::string& window,
                            const std::vector<std::string>& labels) {
        for (const std::string& label : labels) {
            bool drawn = false;
            for (const UiText& t : textsEqualTo(texts, label)) {
                if (!inWindow(t, window)) continue;
                drawn = true;
                EXPECT_TRUE(t.whole()) << t.describe();
            }
            EXPECT_TRUE(drawn) << "\"" << label << "\" is not drawn in " << window;
        }
    }
    // A click on the search box, which empties it. The box is the window's first row: about
    // three lines of text above the top of the scrolling part that holds the sections, or, when
    // no section matches, right under the window's top edge (the top of the footer's status
    // text's visible part).
    std::string searchBox() {
        const std::vector<UiText> texts = textsUntil("settings", "", [](const std::vector<UiText>& now) {
            return !textsIn(now, "##settings_scroll").empty() || find(now, "Settings", "save");
        });
        const std::vector<UiText> body = textsIn(texts, "##settings_scroll");
        std::string at;
        if (!body.empty()) {
            float top = body[0].visible[1], line = body[0].rect[3] - body[0].rect[1];
            for (const UiText& t : body) {
                top = std::min(top, t.visible[1]);
                line = std::min(line, t.rect[3] - t.rect[1]);
            }
            at = std::to_string((body[0].visible[0] + body[0].visible[2]) / 2) + " " + std::to_string(top - 2.9f * line);
        } else {
            const UiText* save = find(texts, "Settings", "save");
            if (!save) return "";
            for (const UiText& t : texts)
                if (t.window == "Settings" && t.text != "save" && t.text != "close")
                    at = std::to_string((t.visible[0] + t.visible[2]) / 2) + " " +
                         std::to_string(t.visible[1] + 0.8f * (save->visible[3] - save->visible[1]));
            if (at.empty()) return "";
        }
        return "click " + at + "\nkey ctrl+a\nkey backspace\n";
    }
    // The sections that match the search, once the text shown is drawn (the section's title
    // when empty) and the last section, which matches none of the searches but its own, is gone.
    // The box is emptied first (every section shows again), a few times if need be.
    std::vector<UiText> showSection(const std::string& section, const std::string& when, std::string shown = "") {
        if (shown.empty()) shown = section;
        const std::string gone = section == "About" ? "Appearance" : "About";
        const auto emptied = [](const std::vector<UiText>& now) { return find(now, "Settings", "Appearance") != nullptr; };
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::string box = searchBox();
            EXPECT_FALSE(box.empty());
            if (!emptied(textsUntil("settings-" + when, box, emptied))) continue;
            const std::vector<UiText> texts =
                textsUntil("settings-" + when, searchBox() + "type " + section, [&](const std::vector<UiText>& now) {
                    return find(now, "Settings", shown) && !find(now, "Settings", gone);
                });
            if (find(texts, "Settings", shown) && !find(texts, "Settings", gone)) return texts;
        }
        return {};
    }
    // Every section, shown alone, draws every text whole across the window.
    void expectSectionsWhole(const std::string& when) {
        for (const char* section : kSettingsSections) {
            SCOPED_TRACE(std::string(section) + " " + when);
            const std::vector<UiText> texts = showSection(section, when);
            ASSERT_NE(find(texts, "Settings", section), nullptr);
            std::string name = section;
            name = name.substr(0, name.find(' '));
            ui().shot(shotName("settings-" + name + "-" + when));
            expectAllWhole(texts, "Settings");
            expectWhole(texts, "Settings", {"save", "close"});  // the window's footer is on the screen
        }
    }
    void openSettings() {
        textsUntil("settings", "action open_settings",
                   [](const std::vector<UiText>& now) { return !textsIn(now, "##settings_scroll").empty(); });
    }
    void closeSettings() {
        ASSERT_TRUE(ui().run(searchBox()));
        ASSERT_TRUE(ui().run("action open_settings"));
    }

    // Every text of the Library is whole, its table's included: titles and sites too long for
    // their columns are shortened in the middle, on whole characters.
    static void expectLibraryWhole(const std::vector<UiText>& texts) {
        expectAllWhole(texts, "Library");
        for (const char* title : {kLongTitle, kLongCjkTitle}) {
            const UiText* row = shownText(texts, "Library", title);
            EXPECT_NE(row, nullptr) << title;
            if (row) {
                EXPECT_TRUE(row->wholeAcross()) << row->describe();
            }
        }
        EXPECT_NE(shownText(texts, "Library", kLongSite), nullptr);
        EXPECT_NE(shortenedText(texts, "Library", kLongPackTitle), nullptr);
    }

    // From the wizard's first step, the long root typed and "next" clicked: the texts once the
    // scan step's limits show. The address box lies between its choice and the language box's
    // label.
    std::vector<UiText> scanLongRoot(const std::string& view, const std::vector<UiText>& texts) {
        const UiText* wiki = find(texts, "##src", "wikipedia article");
        const UiText* language = find(texts, "##src", "language");
        const UiText* next = find(texts, "##src", "next");
        EXPECT_TRUE(wiki && language && next);
        if (!wiki || !language || !next) return {};
        const std::string box = "click " + std::to_string(wiki->rect[0] + 40) + " " +
                                std::to_string((wiki->centreY() + language->centreY()) / 2) + "\n";
        return textsWhen(view, "##src", kScanLimits, box + "key ctrl+a\ntype " + kLongRoot + "\n" + click(*next));
    }

    // The source column's mode button.
    std::string modeButton(const std::vector<UiText>& texts, const std::string& mode) {
        const UiText* button = find(texts, "##src", "[ " + mode + " ]");
        if (!button) button = find(texts, "##src", "[" + mode + "]");
        return button ? click(*button) : "";
    }

    // The program's log as the Log window copies it, without the test driver's lines, for a
    // failure's message; the window is closed again.
    std::string shownLog() {
        const std::vector<UiText> texts = textsWhen("log", "Log", {"Copy"}, "action open_log");
        const UiText* copy = find(texts, "Log", "Copy");
        if (!copy || !ui().run(click(*copy))) return "(no log)";
        const std::string all = ui().display().clipboard();
        ui().run("action open_log");
        std::string lines;
        for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::size_t text = all.find("  ", at);  // after the time
            if (text > end || all.compare(text + 2, 9, "UI test: ") != 0) lines += all.substr(at, end + 1 - at);
        }
        return lines;
    }

    // The story fetched through the URL box as a user types its address, and shown in the
    // article's preview once its pictures are in: the texts of that frame.
    // A loaded pack may hold the preview until the fetch ends: its "[ article ]" button is clicked
    // only once no job runs, so the click cannot land on a row the fetch's end has laid out anew.
    // The story already shown by an earlier step, with no job running, is taken as it is: a frame
    // drawn before a new fetch's article came would show the old one.
    std::vector<UiText> loadStory() {
        std::vector<UiText> texts = ui().texts();
        if (storyShown(texts) && showsIdle(texts)) return texts;
        texts = textsWhen("story-url", "##src", {"fetch"}, modeButton(texts, "url"));
        const UiText* fetch = find(texts, "##src", "fetch");
        if (!fetch) return {};
        const std::string address = "http://127.0.0.1:" + std::to_string(fx->sitePort) + "/story";
        std::string script = "click " + std::to_string(fetch->rect[0] - 80) + " " + std::to_string(fetch->centreY()) +
                             "\nkey ctrl+a\ntype " + address + "\nkey enter\n";
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            texts = ui().texts(script + away(), shotName("article"));
            if ((storyShown(texts) && showsIdle(texts)) ||
                std::chrono::steady_clock::now() - start > std::chrono::seconds(90))
                return texts;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const UiText* article = find(texts, "##prev", "[ article ]");
            script = article && showsIdle(texts) ? click(*article) : "";
        }
    }

    // The interface scale switched in the Settings window ("100%" or "150%"), once the texts have
    // grown or shrunk; the Settings window stays open.
    void switchScale(const std::string& choice) {
        std::vector<UiText> texts = showSection("scale", "scale", choice);
        const UiText* button = find(texts, "Settings", choice);
        ASSERT_NE(button, nullptr);
        const float before = button->rect[3] - button->rect[1];
        texts = textsUntil("settings-scale", click(*button), [&](const std::vector<UiText>& now) {
            const UiText* moved = find(now, "Settings", choice);
            return moved && std::abs((moved->rect[3] - moved->rect[1]) - before) > 2;
        });
    }

    // The pack's preview: its title, page rows and totals whole, the long ones shortened.
    static void expectPackViewWhole(const std::vector<UiText>& texts) {
        expectWhole(texts, "##prev", {"[ pack ]"});
        expectAllWhole(texts, "##prev");
        EXPECT_NE(shownText(texts, "##prev", kLongPackTitle), nullptr);
        EXPECT_NE(shownText(texts, "##prev", kLongPage), nullptr);
    }

    // The views of the story (text and device), of a saved article's metadata and output, and
    // of a running export's row.
    void expectArticleViewsWhole();
    void expectMetadataWhole();
    void expectExportRowWhole();

    // The main window with the story: every text whole, the statistics on lines of whole items.
    void expectArticleWhole(const std::vector<UiText>& texts) {
        if (!storyShown(texts)) FAIL() << statsText(texts) << "\nThe log:\n" << shownLog();
        expectAllWhole(texts, "##prev");
        expectAllWhole(texts, "##src");
        expectAllWhole(texts, "##right");
        expectAllWhole(texts, "##MainMenuBar");
        for (const UiText& line : statsLines(texts)) {
            EXPECT_TRUE(line.whole()) << line.describe();
            EXPECT_FALSE(line.text.starts_with("-") || line.text.ends_with("-") || line.text.ends_with(" "))
                << line.text;
        }
        EXPECT_NE(shownText(texts, "##src", kStoryTitle), nullptr);  // "last loaded"
    }

    // Every text the window drew is whole from left to right (rows of a list may be half
    // scrolled out of it), but in its child windows named in skip.
    static void expectAllWhole(const std::vector<UiText>& texts, const std::string& window,
                               const std::string& skip = "") {
        const std::vector<UiText> in = textsIn(texts, window);
        EXPECT_FALSE(in.empty()) << "nothing drawn in " << window;
        for (const UiText& t : in) {
            if (!skip.empty() && inWindow(t, skip)) continue;
            EXPECT_TRUE(t.wholeAcross()) << t.describe();
        }
    }
};

// The status bar's clock ("HH:MM").
const UiText* clockOf(const std::vector<UiText>& texts) {
    for (const UiText& t : texts) {
        if (inWindow(t, "##status") && t.text.size() == 5 && t.text[2] == ':' &&
            std::isdigit(static_cast<unsigned char>(t.text[0])))
            return &t;
    }
    return nullptr;
}

TEST_P(WholeLabels, RunningJobRowKeepsItsCancelButtonInView) {
    std::vector<UiText> texts = ui().texts();
    const UiText* fetch = find(texts, "##src", "fetch");
    ASSERT_NE(fetch, nullptr);
    // A long address of the page that never comes: the job's row names it.
    const std::string url = "http://127.0.0.1:" + std::to_string(fx->sitePort) + kSlowPath;
    const std::string box = "click " + std::to_string(fetch->rect[0] - 80) + " " + std::to_string(fetch->centreY());
    // The status bar counts the job while it runs.
    texts = textsUntil("job-row", box + "\ntype " + url + "\nkey enter", [](const std::vector<UiText>& now) {
        for (const UiText& t : textsIn(now, "##status"))
            if (t.text.starts_with("working")) return true;
        return false;
    });
    expectWhole(texts, "##src", {"cancel"});
    expectWhole(texts, "##status", {"cancel all"});
    // The clock keeps its place beside the newest log line, which is long here.
    const UiText* clock = clockOf(texts);
    ASSERT_NE(clock, nullptr);
    EXPECT_TRUE(clock->whole()) << clock->describe();
    expectAllWhole(texts, "##src");
    const UiText* cancel = find(texts, "##src", "cancel");
    ASSERT_NE(cancel, nullptr);
    // The job's name, shortened, ends before its button on the same row.
    bool named = false;
    for (const UiText& t : textsIn(texts, "##src")) {
        if (!t.text.starts_with("Fe") || !t.text.ends_with("time")) continue;
        named = true;
        EXPECT_LT(t.rect[2], cancel->rect[0]) << t.describe();
        EXPECT_NEAR(t.centreY(), cancel->centreY(), 1.0) << t.describe();
    }
    EXPECT_TRUE(named);

    // The button is where it shows: a click on it cancels the fetch, and its row goes.
    texts = textsUntil("job-cancelled", click(*cancel),
                       [](const std::vector<UiText>& now) { return !find(now, "##src", "cancel"); });
    EXPECT_EQ(find(texts, "##src", "cancel"), nullptr);
}

// Articles whose pictures never come: the pictures' row in the source column names one image as
// one, and, as the export fetches the pictures first, the export's row in the details column
// names its job whole beside or above its bar and button, in view even where the column is too
// short to hold it below the rest.
TEST_P(WholeLabels, TheExportsRowNamesItsJobWhole) { expectExportRowWhole(); }

void WholeLabels::expectExportRowWhole() {
    std::vector<UiText> texts = ui().texts();
    texts = textsWhen("held-url", "##src", {"fetch"}, modeButton(texts, "url"));
    const UiText* fetch = find(texts, "##src", "fetch");
    ASSERT_NE(fetch, nullptr);
    const std::string site = "http://127.0.0.1:" + std::to_string(fx->sitePort) + "/held-pictures/";
    const std::string box = "click " + std::to_string(fetch->rect[0] - 80) + " " + std::to_string(fetch->centreY());
    texts = textsUntil("held-picture", box + "\nkey ctrl+a\ntype " + site + "1\nkey enter",
                       [](const std::vector<UiText>& now) { return shownText(now, "##src", "Fetch 1 image"); });
    expectWhole(texts, "##src", {"Fetch 1 image"});
    const UiText* cancelAll = find(texts, "##status", "cancel all");
    ASSERT_NE(cancelAll, nullptr);
    ASSERT_TRUE(ui().run(click(*cancelAll)));
    // Twelve pictures that never come hold the export for many seconds.
    texts = textsUntil("held-pictures", box + "\nkey ctrl+a\ntype " + site + "12\nkey enter",
                       [](const std::vector<UiText>& now) { return shownText(now, "##src", "Fetch 12 images"); });
    ASSERT_NE(shownText(texts, "##src", "Fetch 12 images"), nullptr);
    texts = textsUntil("export-row", "action export",
                       [](const std::vector<UiText>& now) { return shownText(now, "##right", "Export EPUB"); });
    ASSERT_TRUE(ui().waitToastsGone("toasts-gone", away()));
    texts = textsUntil("export-row", "",
                       [](const std::vector<UiText>& now) { return shownText(now, "##right", "Export EPUB"); });
    const UiText* name = shownText(texts, "##right", "Export EPUB");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text, "Export EPUB");
    expectWhole(texts, "##right", {"Export EPUB", "cancel"});
    expectAllWhole(texts, "##right");
    expectAllWhole(texts, "##src");
    // Both jobs end with the status bar's "cancel all".
    const UiText* all = find(texts, "##status", "cancel all");
    ASSERT_NE(all, nullptr);
    texts = textsUntil("export-cancelled", click(*all), [](const std::vector<UiText>& now) { return showsIdle(now); });
    EXPECT_TRUE(showsIdle(texts));
}

TEST_P(WholeLabels, LibraryToolbarAndTimeStampsShowWhole) {
    const std::vector<std::string> toolbar = {"Refresh", "Open",   "Re-export...", "Send",
                                              "Delete",  "Bundle selected into one EPUB", "Clear all"};
    const std::vector<std::string> table = {"Title", "Site", "Format", "Sends", "Updated", "2024-05-09T09:30:00Z",
                                            "2024-05-08T09:30:00Z", "2024-05-07T09:30:00Z"};
    std::vector<std::string> all = toolbar;
    all.insert(all.end(), table.begin(), table.end());
    const std::vector<UiText> texts = textsWhen("library", "Library", all, "action open_library");
    expectWhole(texts, "Library", all);
    expectWhole(texts, "Library", {"open", "re-export...", "send", "delete"});  // the pack's row
    expectLibraryWhole(texts);
    ASSERT_TRUE(ui().run("action open_library"));
}

TEST_P(WholeLabels, ArticleMetadataBoxesKeepTheirLabels) { expectMetadataWhole(); }

void WholeLabels::expectMetadataWhole() {
    std::vector<UiText> texts = textsUntil("library-entries", "action open_library", [](const std::vector<UiText>& now) {
        return shownText(now, "Library", kLongTitle) != nullptr;
    });
    const UiText* row = shownText(texts, "Library", kLongTitle);
    ASSERT_NE(row, nullptr);
    texts = ui().texts(click(*row));
    const UiText* open = find(texts, "Library", "Open");
    ASSERT_NE(open, nullptr);
    // Actions run before a script's input: the window is closed by a script of its own.
    ASSERT_TRUE(ui().run(click(*open)));
    ASSERT_TRUE(ui().run("action open_library"));
    const std::vector<std::string> labels = {"title", "author", "date", "source", "tags", "EPUB", "export..."};
    texts = textsWhen("metadata-article", "##right", labels);
    expectWhole(texts, "##right", labels);
    expectAllWhole(texts, "##right");
    expectAllWhole(texts, "##src");  // "last loaded" and the long title

    // The format list shows its longest label whole too; "EPUB" is chosen again after.
    const auto choose = [&](const std::string& shown, const std::string& format) {
        const UiText* list = find(texts, "##right", shown);
        ASSERT_NE(list, nullptr) << shown;
        texts = textsWhen("metadata-formats", "##Combo", {format}, click(*list));
        expectAllWhole(texts, "##Combo");
        const UiText* item = find(texts, "##Combo", format);
        ASSERT_NE(item, nullptr) << format;
        texts = textsWhen("metadata-" + format.substr(0, 3), "##right", {format, "export..."}, click(*item));
    };
    choose("EPUB", kLongestFormat);
    expectWhole(texts, "##right", {kLongestFormat, "export..."});
    expectAllWhole(texts, "##right");
    choose(kLongestFormat, "EPUB");
}

TEST_P(WholeLabels, PackDoneStepAndPackMetadataShowWhole) {
    std::vector<UiText> texts = textsWhen("library-packs", "Library", {"open"}, "action open_library");
    const UiText* open = find(texts, "Library", "open");
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(ui().run(click(*open)));
    ASSERT_TRUE(ui().run("action open_library"));
    texts = textsWhen("pack-done", "##src", {"export epub...", "change pages", "new pack"});
    expectAllWhole(texts, "##src");
    expectWhole(texts, "##right", {"title", "author", "filename"});
    expectAllWhole(texts, "##right");
    expectAllWhole(texts, "##MainMenuBar");
    expectPackViewWhole(texts);
}

// The button of the devices window's row that shows the name; nullptr when there is none.
const UiText* rowButton(const std::vector<UiText>& texts, const std::string& name, const std::string& button) {
    const UiText* row = find(texts, "devices", name);
    if (!row) return nullptr;
    for (const UiText& t : texts)
        if (t.text == button && inWindow(t, "devices") && std::abs(t.centreY() - row->centreY()) < 2) return &t;
    return nullptr;
}

TEST_P(WholeLabels, DeviceRowsKeepTheirButtonsBesideLongPaths) {
    const std::vector<UiText> texts =
        devicesShown("devices", {"use", "edit", "delete", "...", "X4 by the window", "Desk drive", "Silent reader"});
    // Every row's buttons, whole and right-aligned one above the other.
    for (const char* label : {"use", "edit", "delete", "..."}) {
        std::vector<UiText> rows;
        for (const UiText& t : textsEqualTo(texts, label))
            if (inWindow(t, "devices")) rows.push_back(t);
        ASSERT_EQ(rows.size(), 3u) << label;
        EXPECT_NEAR(rows[0].rect[0], rows[1].rect[0], 0.5) << label;
        EXPECT_NEAR(rows[0].rect[0], rows[2].rect[0], 0.5) << label;
    }
    // A short address is shown as it is, beside its name.
    expectWhole(texts, "devices", {"Silent reader", kShortHost});
    expectAllWhole(texts, "devices");
    // The drive path is shown, shortened in the middle, with its start and its end.
    bool path = false;
    for (const UiText& t : textsIn(texts, "devices"))
        path |= t.text.starts_with("/m") && t.text.ends_with("r") && t.text.find("...") != std::string::npos;
    EXPECT_TRUE(path);

    // The drive's folder is not there: its test says so, with no advice about the network.
    // The row's "..." button, clicked again from the latest frame should the window have moved
    // under the first click.
    std::vector<UiText> menu = texts;
    for (int attempt = 0; attempt < 3 && textsEqualTo(menu, "test connection").empty(); ++attempt) {
        const UiText* tools = rowButton(menu, "Desk drive", "...");
        ASSERT_NE(tools, nullptr);
        menu = textsUntil("devices-tools", click(*tools), [](const std::vector<UiText>& now) {
            return !textsEqualTo(now, "test connection").empty();
        });
    }
    const std::vector<UiText> test = textsEqualTo(menu, "test connection");
    ASSERT_FALSE(test.empty());
    const std::vector<UiText> failed =
        textsWhen("devices-folder-missing", "devices", {"The folder was not found"}, click(test[0]));
    expectAllWhole(failed, "devices");
    // The failure's own lines: from its headline down (discovery's hint above may name Wi-Fi).
    const UiText* headline = find(failed, "devices", "The folder was not found");
    ASSERT_NE(headline, nullptr);
    for (const UiText& t : textsIn(failed, "devices")) {
        if (t.rect[1] < headline->rect[1]) continue;
        EXPECT_EQ(t.text.find("Wi-Fi"), std::string::npos) << t.text;
        EXPECT_EQ(t.text.find("404"), std::string::npos) << t.text;
    }
    ASSERT_TRUE(ui().run("action open_devices"));
}

// The edit form of a saved device with its "login and more" part open: every label whole, the
// labels of the fields in one column.
TEST_P(WholeLabels, DeviceFormLabelsShowWhole) {
    std::vector<UiText> texts = devicesShown("devices", {"edit", "Silent reader"});
    const UiText* edit = rowButton(texts, "Silent reader", "edit");
    ASSERT_NE(edit, nullptr);
    texts = textsWhen("device-form", "devices", {"edit device", "login and more"}, click(*edit));
    const std::vector<std::string> more = {"user name", "password", "default format", "notes"};
    if (!find(texts, "devices", "user name")) {
        const UiText* node = find(texts, "devices", "login and more");
        ASSERT_NE(node, nullptr);
        texts = textsWhen("device-form-more", "devices", more, click(*node));
    }
    const std::vector<std::string> fields = {"name", "host", "port", "method", "firmware"};
    expectWhole(texts, "devices", fields);
    expectWhole(texts, "devices", more);
    expectWhole(texts, "devices", {"login and more"});
    expectAllWhole(texts, "devices");
    std::vector<std::string> labels = fields;
    labels.insert(labels.end(), more.begin(), more.end());
    const UiText* first = find(texts, "devices", labels[0]);
    ASSERT_NE(first, nullptr);
    for (const std::string& label : labels) {
        const UiText* t = find(texts, "devices", label);
        ASSERT_NE(t, nullptr) << label;
        EXPECT_NEAR(t->rect[0], first->rect[0], 0.5) << t->describe();
    }
    // Closed again, the part leaves room for the form's buttons; "cancel" goes back to the list.
    const UiText* node = find(texts, "devices", "login and more");
    ASSERT_NE(node, nullptr);
    texts = textsWhen("device-form-less", "devices", {"test", "confirm", "cancel"}, click(*node));
    expectWhole(texts, "devices", {"test", "confirm", "cancel"});
    const UiText* cancel = find(texts, "devices", "cancel");
    ASSERT_NE(cancel, nullptr);
    textsWhen("devices-after-form", "devices", {"edit", "Silent reader"}, click(*cancel));
    ASSERT_TRUE(ui().run("action open_devices"));
}

// The width the devices window gives its rows: from a device's name to the right edge of the
// rows' right-aligned buttons; 0 when they are not drawn.
float deviceRowSpan(const std::vector<UiText>& texts) {
    const UiText* name = find(texts, "devices", "Desk drive");
    float right = 0;
    for (const UiText& t : textsEqualTo(texts, "..."))
        if (inWindow(t, "devices")) right = std::max(right, t.rect[2]);
    return name && right > name->rect[0] ? right - name->rect[0] : 0;
}

TEST_P(WholeLabels, DevicesWindowFollowsTheScaleChangeUnderIt) {
    const std::string other = GetParam().scale == 100 ? "150%" : "100%";
    const std::string back = std::to_string(GetParam().scale) + "%";
    const std::vector<std::string> rows = {"use", "edit", "delete", "...", "Desk drive"};
    const float before = deviceRowSpan(devicesShown("devices-before", rows));
    ASSERT_GT(before, 0);
    openSettings();
    switchScale(other);
    closeSettings();
    // The window grows or shrinks with the scale, so its rows keep their room.
    const float ratio = (other == "150%" ? 1.5f : 1 / 1.5f);
    const auto followed = [&](const std::vector<UiText>& now) {
        return std::abs(deviceRowSpan(now) / before - ratio) < 0.1f * ratio;
    };
    const std::vector<UiText> texts = textsUntil("devices-switched", "", followed);
    EXPECT_TRUE(followed(texts)) << deviceRowSpan(texts) << " after " << before;
    expectWhole(texts, "devices", rows);
    expectAllWhole(texts, "devices");
    openSettings();
    switchScale(back);
    closeSettings();
    ASSERT_TRUE(ui().run("action open_devices"));
}


// The bind button of a shortcut's row: the text drawn to the right of its label on the same row.
const UiText* bindButtonOf(const std::vector<UiText>& texts, const UiText& label) {
    for (const UiText& t : texts)
        if (inWindow(t, "Settings") && t.text != "x" && t.rect[0] > label.rect[2] && std::abs(t.centreY() - label.centreY()) < 2) return &t;
    return nullptr;
}

// The step bar's button of a pack step, full ("[ 3 select ]") or compact ("[3]").
const UiText* stepButton(const std::vector<UiText>& texts, int step, const char* name) {
    const UiText* full = find(texts, "##src", "[ " + std::to_string(step) + " " + name + " ]");
    return full ? full : find(texts, "##src", "[" + std::to_string(step) + "]");
}

TEST_P(WholeLabels, EverySectionShowsWhole) {
    openSettings();
    expectSectionsWhole("open");
    // A shortcut being recorded: its button says so, whole.
    std::vector<UiText> texts = showSection("Keyboard Shortcuts", "shortcuts");
    const UiText* label = find(texts, "Settings", "convert the current source");
    ASSERT_NE(label, nullptr);
    const UiText* bind = bindButtonOf(texts, *label);
    ASSERT_NE(bind, nullptr) << label->describe();
    texts = textsWhen("settings-recording", "Settings", {"press a shortcut..."}, click(*bind));
    expectWhole(texts, "Settings", {"press a shortcut...", "convert the current source", "paste from the clipboard"});
    ASSERT_TRUE(ui().run("key escape"));
    closeSettings();
}

TEST_P(WholeLabels, SectionsStayWholeAfterTheScaleChangesUnderThem) {
    const std::string other = GetParam().scale == 100 ? "150%" : "100%";
    const std::string back = std::to_string(GetParam().scale) + "%";
    openSettings();
    switchScale(other);
    expectSectionsWhole("switched");
    switchScale(back);
    closeSettings();
}

TEST_P(WholeLabels, EveryPackStepShowsWhole) {
    // The stored pack, opened from the Library, is at its last step; the step bar reaches the rest.
    std::vector<UiText> texts = textsWhen("library-packs", "Library", {"open"}, "action open_library");
    const UiText* open = find(texts, "Library", "open");
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(ui().run(click(*open)));
    ASSERT_TRUE(ui().run("action open_library"));
    texts = textsWhen("pack-done", "##src", {"new pack"});

    const auto stepTo = [&](int step, const char* name, const std::vector<std::string>& labels) {
        const UiText* button = stepButton(texts, step, name);
        EXPECT_NE(button, nullptr) << name;
        if (!button) return;
        texts = textsWhen("pack-" + std::string(name), "##src", labels, click(*button));
        expectAllWhole(texts, "##src");
        expectWhole(texts, "##src", labels);
    };
    stepTo(4, "build", {"build pack"});
    stepTo(3, "select", {"select all", "select none", "add page", "next: build"});
    // Each row's remove button shows whole beside the page's name.
    EXPECT_FALSE(textsEqualTo(texts, "x").empty());  // rows further down may be scrolled out of the list
    for (const UiText& x : textsEqualTo(texts, "x")) EXPECT_TRUE(x.wholeAcross()) << x.describe();
    stepTo(1, "root", {"wikipedia article", "current article + its links", "language", "next"});
    texts = scanLongRoot("pack-scan", texts);
    expectAllWhole(texts, "##src");
    expectWhole(texts, "##src", kScanLimits);
    EXPECT_NE(shownText(texts, "##src", kLongRoot), nullptr);
}

TEST_P(WholeLabels, AnArticleWithPicturesAndHeadingsShowsWhole) { expectArticleViewsWhole(); }

void WholeLabels::expectArticleViewsWhole() {
    std::vector<UiText> texts = loadStory();
    expectArticleWhole(texts);
    // The device view adds its "fit" button to the tab row; the style box keeps its arrow in the
    // column (its arrow is about as wide as the box's text is high; the column ends where the
    // statistics' lines may show).
    const UiText* device = find(texts, "##prev", "[ device ]");
    ASSERT_NE(device, nullptr);
    texts = textsWhen("article-device", "##prev", {"[ fit ]"}, click(*device));
    expectArticleWhole(texts);
    const UiText* preset = nullptr;
    for (const char* name : {"Compact", "Comfortable", "Large", "Reference"})
        if (!preset) preset = find(texts, "##prev", name);
    ASSERT_NE(preset, nullptr);
    float column = 0;
    for (const UiText& line : statsLines(texts))
        if (line.window == preset->window) column = std::max(column, line.visible[2]);
    EXPECT_GT(column, 0);
    EXPECT_LE(preset->room[2] + (preset->room[3] - preset->room[1]), column + 0.5f) << preset->describe();
    const UiText* text = find(texts, "##prev", "[ text ]");
    ASSERT_NE(text, nullptr);
    textsWhen("article-text", "##prev", {"[ device ]"}, click(*text));
}

TEST_P(WholeLabels, ViewsStayWholeAfterTheScaleChangesUnderThem) {
    const std::string other = GetParam().scale == 100 ? "150%" : "100%";
    const std::string back = std::to_string(GetParam().scale) + "%";
    const std::vector<std::string> headers = {"Title", "Site", "Format", "Sends", "Updated"};
    ASSERT_TRUE(storyShown(loadStory()));
    // The Library open at this scale: its columns' shares of the table.
    std::vector<UiText> texts = textsWhen("library-before", "Library", headers, "action open_library");
    std::vector<float> before;
    for (const std::string& header : headers) {
        const UiText* t = find(texts, "Library", header);
        ASSERT_NE(t, nullptr) << header;
        before.push_back(columnWidth(*t));
    }
    openSettings();
    switchScale(other);
    closeSettings();

    // The Library has grown or shrunk with the scale, and its columns keep their shares.
    texts = textsWhen("library-switched", "Library", headers);
    expectLibraryWhole(texts);
    std::vector<float> after;
    for (const std::string& header : headers) {
        const UiText* t = find(texts, "Library", header);
        ASSERT_NE(t, nullptr) << header;
        after.push_back(columnWidth(*t));
    }
    const float ratio = (other == "150%" ? 1.5f : 1 / 1.5f);
    float sumBefore = 0, sumAfter = 0;
    for (std::size_t i = 0; i < before.size(); ++i) sumBefore += before[i], sumAfter += after[i];
    EXPECT_NEAR(sumAfter / sumBefore, ratio, 0.1f * ratio);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(after[i] / sumAfter, before[i] / sumBefore, 0.03f) << headers[i];
    EXPECT_GT(after[0], after[1]);  // the title's column stays the widest
    ASSERT_TRUE(ui().run("action open_library"));

    // The article, then the stored pack opened from the Library: its last two steps and its
    // preview.
    texts = textsUntil("article-switched", "", storyShown);
    expectArticleWhole(texts);
    texts = textsWhen("library-packs-switched", "Library", {"open"}, "action open_library");
    const UiText* open = find(texts, "Library", "open");
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(ui().run(click(*open)));
    ASSERT_TRUE(ui().run("action open_library"));
    const std::vector<std::string> done = {"export epub...", "change pages", "new pack"};
    texts = textsWhen("pack-done-switched", "##src", done);
    expectWhole(texts, "##src", done);
    expectAllWhole(texts, "##src");
    texts = textsWhen("pack-view-switched", "##prev", {"[ article ]"});
    expectPackViewWhole(texts);
    const UiText* root = stepButton(texts, 1, "root");
    ASSERT_NE(root, nullptr);
    texts = textsWhen("pack-root-switched", "##src", {"wikipedia article", "language", "next"}, click(*root));
    texts = scanLongRoot("pack-scan-switched", texts);
    expectWhole(texts, "##src", kScanLimits);
    expectAllWhole(texts, "##src");
    EXPECT_NE(shownText(texts, "##src", kLongRoot), nullptr);

    openSettings();
    switchScale(back);
    closeSettings();
}

std::string paramName(const ::testing::TestParamInfo<View>& info) { return viewName(info.param); }

INSTANTIATE_TEST_SUITE_P(Scales, WholeLabels, ::testing::Values(View{.scale = 100}, View{.scale = 150}), paramName);

// A laptop's screen: the window shrinks to it, and its columns with it.
class WholeLabelsOnALaptop : public WholeLabels {};

TEST_P(WholeLabelsOnALaptop, AnArticleWithPicturesAndHeadingsShowsWhole) { expectArticleViewsWhole(); }
TEST_P(WholeLabelsOnALaptop, ArticleMetadataBoxesKeepTheirLabels) { expectMetadataWhole(); }
TEST_P(WholeLabelsOnALaptop, TheExportsRowNamesItsJobWhole) { expectExportRowWhole(); }

INSTANTIATE_TEST_SUITE_P(Screens, WholeLabelsOnALaptop, ::testing::Values(View{1366, 768, 150}), paramName);

}  // namespace
