// Without zenity every chooser of the real window asks with the window's own path box, and what
// is typed into it reaches the chooser's asker: the pack exports, the library's re-exports and
// bundle, the reader drive, the export folder, the custom font and the theme files. The window
// runs in a network namespace of the test (the devices window looks for readers) over a data
// folder the store's own code filled.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/helpers.h"
#include "output/pack_epub.h"
#include "spider/pack_rewrite.h"
#include "store/library_store.h"
#include "store/pack_store.h"
#include "support/netns.h"
#include "support/pack_samples.h"
#include "support/ui_session.h"
#include "support/wait_until.h"
#include "support/zip_reader.h"

namespace fs = std::filesystem;
using namespace qbtest;
using nlohmann::json;

namespace {

struct Fixture {
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<NetnsPair> pair;
    std::unique_ptr<TempDir> work;
    std::unique_ptr<UiSession> session;
    std::string skip;
};
Fixture* fx = nullptr;

std::string words(const std::string& topic) {
    std::string text;
    for (int i = 0; i < 6; ++i) text += "The " + topic + " changes with the tide and the light of each season. ";
    return text;
}

// One stored article and one stored pack, written by the store.
void fillDataFolder(const fs::path& data) {
    ScopedEnv env("QB_DATA_DIR", data.string());
    qb::LibraryEntry entry;
    entry.article.id = qb::newUuid();
    entry.article.title = "Anchor Bay";
    entry.article.siteName = "coast.example";
    entry.article.sourceUrl = "http://127.0.0.1:9/story";
    entry.article.bodyHtml = "<p>" + words("anchor bay") + "</p>";
    entry.article.wordCount = 60;
    entry.fileName = "Anchor Bay.txt";
    entry.lastFormat = qb::OutputFormat::txt;
    entry.savedAt = entry.updatedAt = "2024-05-09T09:30:00Z";
    qb::store::saveLibraryEntry(entry, nullptr);

    qb::Pack pack;
    pack.id = qb::newUuid();
    pack.kind = qb::PackKind::wikipedia;
    pack.title = "Lighthouses pack";
    pack.rootKey = "Lighthouse";
    pack.rootUrl = "https://en.wikipedia.org/wiki/Lighthouse";
    pack.pages = {articlePage("Lighthouse", "Lighthouse", pack.rootUrl, "<p>" + words("lighthouse") + "</p>"),
                  articlePage("Fresnel lens", "Fresnel lens", "https://en.wikipedia.org/wiki/Fresnel_lens",
                              "<p>" + words("lens") + "</p>")};
    for (auto& page : pack.pages) page.article->wordCount = 60;
    pack.createdAt = pack.updatedAt = qb::nowIso8601();
    auto rewritten = qb::spider::rewritePackPages(pack.pages, pack.kind);
    pack.pages = rewritten.pages;
    pack.externalLinks = rewritten.externalLinks;
    qb::store::savePack(pack, nullptr);
}

json readJson(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return nullptr;
    return json::parse(readAll(path), nullptr, false);
}

// Places in the default 1440x900 layout (buttons of the library, the pack and the details column
// are found where the window reports it drew them). The settings search shows the matching
// section first.
constexpr const char* kAway = "move 1400 880";
constexpr const char* kMenuExport = "click 188 14\nclick 215 100";
constexpr const char* kAddDevice = "click 1146 14\nclick 718 334";
constexpr const char* kMethodFolder = "click 684 358\nclick 564 469";
constexpr const char* kDriveBrowse = "click 502 451";
constexpr const char* kFormTest = "click 481 494";
constexpr const char* kFormConfirm = "click 555 494";
constexpr const char* kFontBrowse = "click 461 457";   // searched for "font"
constexpr const char* kThemeImport = "click 461 529";  // searched for "font"
constexpr const char* kThemeExport = "click 563 529";  // searched for "font"
constexpr const char* kFolderChoose = "click 461 618";  // searched for "export folder"

std::string search(const std::string& text) { return "click 720 151\nkey ctrl+a\nkey backspace\ntype " + text + "\n"; }

// The path box takes the typed path.
std::string typePath(const fs::path& path) { return "key ctrl+a\ntype " + path.string() + "\nkey enter\n" + kAway; }

class PathBoxWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fx = new Fixture;
        fx->skip = startDisplayAndNamespaces(fx->display, fx->pair);
        if (!fx->skip.empty()) return;
        fx->work = std::make_unique<TempDir>();
        const fs::path data = fx->work->path() / "data";
        fillDataFolder(data);
        writeAll(data / "settings.json", R"({"helperServerEnabled": false})");
        writeAll(data / "ui_prefs.json", R"({"toast_seconds": 1.0})");
        // No zenity: the window's PATH holds only xclip.
        const fs::path bin = fx->work->path() / "bin";
        fs::create_directories(bin);
        fs::create_symlink("/usr/bin/xclip", bin / "xclip");
        UiSessionOptions options;
        options.env["PATH"] = bin.string();
        options.shotPrefix = "pathbox";
        options.dataDir = data;
        options.netns = fx->pair->b();
        fx->session = std::make_unique<UiSession>(*fx->display, options);
    }
    static void TearDownTestSuite() {
        delete fx;
        fx = nullptr;
    }
    void SetUp() override {
        if (!fx->skip.empty()) GTEST_SKIP() << "SKIPPED LOUDLY: " << fx->skip;
        ASSERT_TRUE(fx->session->running()) << fx->session->output();
    }

    UiSession& ui() { return *fx->session; }

    // A click on the first text equal to label that a window whose name holds window draws now;
    // empty when it never shows.
    std::string on(const std::string& window, const std::string& label) {
        const std::string found = ui().clickOn(window, label, kAway);
        EXPECT_FALSE(found.empty()) << "\"" << label << "\" is not drawn in " << window;
        return found;
    }
    fs::path out(const std::string& name) const { return fx->work->path() / name; }
    // True when the texts hold the text, drawn in a window whose name holds window.
    static bool drawn(const std::vector<UiText>& texts, const std::string& text, const std::string& window = "") {
        return std::any_of(texts.begin(), texts.end(), [&](const UiText& t) {
            return t.text == text && t.window.find(window) != std::string::npos;
        });
    }

    // Waits until the status bar says idle: no job runs (an export button is enabled again).
    void waitIdle() {
        ASSERT_TRUE(ui().waitIdle("idle", kAway)) << ui().output();
    }

    // True once the file is there with the words in it (in one of its pages when it is a book).
    static bool writtenWith(const fs::path& path, const std::string& words) {
        return waitUntil([&] {
            std::error_code ec;
            if (!fs::exists(path, ec) || fs::file_size(path, ec) == 0) return false;
            const std::string bytes = readAll(path);
            if (bytes.rfind("PK", 0) != 0) return bytes.find(words) != std::string::npos;
            try {
                for (const ZipMember& m : readZip(bytes))
                    if (m.data.find(words) != std::string::npos) return true;
            } catch (const std::exception&) {
            }
            return false;
        });
    }

    // The chooser behind the click, answered through the path box with the name (the box adds
    // the extension); true once that file holds the words.
    bool exportThroughTheBox(const std::string& click, const std::string& name, const std::string& extension,
                             const std::string& words) {
        return ui().run(click + "\n" + kAway) && ui().run(typePath(out(name))) &&
               writtenWith(out(name + "." + extension), words);
    }
};

// The pack as the output, exported from the details column, the menu, the shortcut and the
// wizard: each asks with the box and writes the pack's book where the box says.
TEST_F(PathBoxWindow, ThePackOutputIsExportedFromEveryPlace) {
    ASSERT_TRUE(ui().run(std::string("action open_library\n") + kAway));
    waitIdle();
    const auto ready = [](const std::vector<UiText>& texts) {
        return std::any_of(texts.begin(), texts.end(), [](const UiText& t) {
            return t.window.find("##src") != std::string::npos && t.text.rfind("pack ready: ", 0) == 0;
        });
    };
    ASSERT_TRUE(ready(ui().textsUntil("pack-opened", ready, 30000, on("Library", "open") + "\n" + kAway))) << ui().output();
    ASSERT_TRUE(ui().run(std::string("action open_library\n") + kAway));  // closes it
    waitIdle();

    ASSERT_FALSE(ui().shot("pack-box", on("##right", "export...") + "\n" + kAway).empty());
    // Another chooser while the box is open: the log says so, and the box keeps its question.
    ASSERT_TRUE(ui().run("action export\naction open_log"));
    // The log follows its end, which comes into view a frame or two after it opens.
    EXPECT_TRUE(waitUntil([&] { return drawn(ui().texts(kAway), "A file dialog is already open.", "Log"); }));
    ui().shot("pack-box-again");
    ASSERT_TRUE(ui().run("action open_log"));  // closes it
    ASSERT_TRUE(ui().run(typePath(out("pack-details"))));
    EXPECT_TRUE(writtenWith(out("pack-details.epub"), "Fresnel lens")) << ui().output();
    const struct {
        const char* name;
        std::string click;
    } places[] = {{"menu", kMenuExport}, {"shortcut", "action export"}, {"wizard", on("##src", "export epub...")}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        waitIdle();
        EXPECT_TRUE(exportThroughTheBox(place.click, std::string("pack-") + place.name, "epub", "Fresnel lens"))
            << ui().output();
    }
    waitIdle();
}

// The library's pack re-export, an entry's re-export and the bundle.
TEST_F(PathBoxWindow, TheLibraryWritesWhereTheBoxSays) {
    ASSERT_TRUE(ui().run(std::string("action open_library\n") + kAway));
    ASSERT_TRUE(ui().run(on("Library", "Anchor Bay") + "\n" + kAway));
    waitIdle();
    EXPECT_TRUE(exportThroughTheBox(on("Library", "re-export..."), "pack-again", "epub", "Fresnel lens")) << ui().output();
    waitIdle();
    EXPECT_TRUE(exportThroughTheBox(on("Library", "Re-export..."), "again", "txt", "Anchor Bay")) << ui().output();
    waitIdle();
    ASSERT_TRUE(ui().run(on("Library", "Bundle selected into one EPUB") + "\n" + kAway));
    EXPECT_TRUE(exportThroughTheBox(on("", "Save..."), "bundle", "epub", "Anchor Bay")) << ui().output();
    waitIdle();
    ASSERT_TRUE(ui().run(std::string("action open_library\n") + kAway));  // closes it
}

// The reader drive of a new folder device: the box's folder is the device's drive.
TEST_F(PathBoxWindow, TheReaderDriveComesFromTheBox) {
    const fs::path drive = out("drive");
    fs::create_directories(drive);
    ASSERT_TRUE(ui().run(std::string(kAddDevice) + "\n" + kAway));
    ASSERT_TRUE(ui().run(std::string(kMethodFolder) + "\n" + kAway));
    ASSERT_TRUE(ui().run(std::string(kDriveBrowse) + "\n" + kAway));
    ASSERT_TRUE(ui().run(typePath(drive)));
    ui().shot("drive-chosen", kAway);
    ASSERT_TRUE(ui().run(std::string(kFormTest) + "\n" + kAway));
    waitIdle();
    ASSERT_TRUE(ui().run(std::string(kFormConfirm) + "\n" + kAway));
    EXPECT_TRUE(waitUntil([&] {
        const json devices = readJson(ui().dataDir() / "devices.json");
        return devices.is_array() && devices.size() == 1 && devices[0].value("host", "") == drive.string();
    })) << readAll(ui().dataDir() / "devices.json") << ui().output();
    waitIdle();
    ASSERT_TRUE(ui().run("action open_devices\n" + std::string(kAway)));
}

// The export folder, the theme file written and read again, and the custom font.
TEST_F(PathBoxWindow, TheSettingsTakeTheBoxsPaths) {
    const fs::path folder = out("exports");
    fs::create_directories(folder);
    ASSERT_TRUE(ui().run("action open_settings\n" + search("export folder") + kAway));
    ASSERT_TRUE(ui().run(std::string(kFolderChoose) + "\n" + kAway));
    ASSERT_TRUE(ui().run(typePath(folder)));
    EXPECT_TRUE(waitUntil([&] {
        return readJson(ui().dataDir() / "settings.json").value("lastExportDir", "") == folder.string();
    })) << readAll(ui().dataDir() / "settings.json");

    ASSERT_TRUE(ui().run(search("font") + kAway));
    EXPECT_TRUE(exportThroughTheBox(kThemeExport, "mine", "json", "\"colors\"")) << ui().output();
    ASSERT_TRUE(ui().run(std::string(kThemeImport) + "\n" + kAway));
    ASSERT_TRUE(ui().run(typePath(out("mine.json"))));
    EXPECT_TRUE(waitUntil([&] { return fs::exists(ui().dataDir() / "themes" / "mine.json"); }));

    // A file that is no font: refused, the toast names it and why, and no custom font is set.
    const fs::path notes = out("notes.ttf");
    writeAll(notes, "these are notes, not a font");
    ASSERT_TRUE(ui().run(std::string(kFontBrowse) + "\n" + kAway));
    const std::vector<UiText> refused = ui().texts(typePath(notes), "font-refused");
    EXPECT_TRUE(drawn(refused, "Cannot use the font " + notes.string() + ": not a font file.")) << ui().output();
    EXPECT_TRUE(drawn(refused, "none", "Settings"));

    const fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (fs::exists(font)) {
        ASSERT_TRUE(ui().run(std::string(kFontBrowse) + "\n" + kAway));
        ASSERT_TRUE(ui().run(typePath(font)));
        EXPECT_TRUE(waitUntil([&] {
            return readJson(ui().dataDir() / "ui_prefs.json").value("custom_font_path", "") == font.string();
        })) << readAll(ui().dataDir() / "ui_prefs.json");
    }
    ASSERT_TRUE(ui().run("action open_settings\n" + std::string(kAway)));
}

}  // namespace
