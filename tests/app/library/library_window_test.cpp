// The Library window of the real program under Xvfb, over a data folder that the program's own
// store code filled: five articles with stored images (one per format), a pack built by the
// pack book builder, and two devices. The program runs in a network namespace of the test;
// the fake CrossPoint reader and rclone's WebDAV server answer in the other one. The images'
// addresses lead nowhere, so every file comes from the stored articles and images.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/helpers.h"
#include "output/pack_epub.h"
#include "spider/pack_rewrite.h"
#include "store/device_store.h"
#include "store/library_store.h"
#include "store/pack_store.h"
#include "store/settings_store.h"
#include "support/epubcheck.h"
#include "support/fake_reader_http.h"
#include "support/netns.h"
#include "support/pack_samples.h"
#include "support/test_images.h"
#include "support/ui_session.h"
#include "support/zip_reader.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;
using namespace qbtest;

namespace {

constexpr int kWebDavPort = 8080;

struct Stored {
    std::string title;
    qb::OutputFormat format;
    std::string ext;
    std::string id;
};

// Newest first, as the table lists them.
std::vector<Stored> stored = {
    {"Anchor Bay", qb::OutputFormat::epub, "epub", ""},  {"Breakwater Nights", qb::OutputFormat::html, "html", ""},
    {"Coral Shelf", qb::OutputFormat::txt, "txt", ""},   {"Dune Grass", qb::OutputFormat::md, "md", ""},
    {"Estuary Birds", qb::OutputFormat::zip, "zip", ""},
};

struct Fixture {
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<NetnsPair> pair;
    std::unique_ptr<TempDir> work;     // data folder, stand-in zenity, exported files
    std::unique_ptr<TempDir> card;     // what reached the fake reader
    std::unique_ptr<TempDir> davRoot;  // rclone's folder
    std::unique_ptr<NamespaceChild> readers;
    std::unique_ptr<UiSession> session;
    std::string packId;
    std::string readerId;
    std::string davId;
    std::string skip;
};
Fixture* fx = nullptr;

bool portAnswers(const std::string& address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

// In the readers' namespace: the fake reader on port 80, copying every upload to the card
// folder, and rclone serving the WebDAV folder; both end with this process.
int serveReaders(const std::string& address, const std::string& card, const std::string& dav, int out) {
    const pid_t rclone = ::fork();
    if (rclone == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const std::string addr = address + ":" + std::to_string(kWebDavPort);
        ::execl("/usr/bin/rclone", "rclone", "serve", "webdav", dav.c_str(), "--addr", addr.c_str(), "--config",
                "/dev/null", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    FakeReaderHttp http;
    http.start(address, 80);
    for (int i = 0; i < 300 && !portAnswers(address, kWebDavPort); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    writeFd(out, "ready\n");
    for (;;) {
        for (const auto& request : http.requests()) {
            if (request.uploadName.empty() || !request.complete) continue;
            const fs::path to = fs::path(card) / request.uploadName;
            if (fs::exists(to)) continue;
            // Whole or not at all: the test reads the file as soon as it is there.
            const fs::path part = fs::path(card) / ("." + request.uploadName + ".part");
            writeAll(part, request.uploadData);
            fs::rename(part, to);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::string words(const std::string& topic) {
    std::string text;
    for (int i = 0; i < 6; ++i) text += "The " + topic + " changes with the tide and the light of each season. ";
    return text;
}

// The data folder, written by the store's own functions.
void fillDataFolder(const fs::path& data, const std::string& readerAddress) {
    ScopedEnv env("QB_DATA_DIR", data.string());
    const std::string site = "http://127.0.0.1:9/";  // nothing there: images come from the store
    for (std::size_t i = 0; i < stored.size(); ++i) {
        Stored& s = stored[i];
        qb::LibraryEntry entry;
        entry.article.id = qb::newUuid();
        entry.article.title = s.title;
        entry.article.siteName = "coast.example";
        entry.article.sourceUrl = site + "story/" + std::to_string(i);
        const std::string image = site + "img/" + std::to_string(i) + ".png";
        entry.article.bodyHtml = "<p>" + words(s.title) + "</p><p><img src=\"" + image + "\" alt=\"view\"/></p><h2>More</h2><p>" +
                                 words("shore") + "</p>";
        entry.article.images.push_back({image, "view"});
        entry.article.wordCount = 160;
        entry.fileName = s.title + "." + s.ext;
        entry.lastFormat = s.format;
        // Newest first in the table: the first stored is the newest.
        const std::string stamp = "2024-05-0" + std::to_string(9 - i) + "T09:30:00Z";
        entry.savedAt = entry.updatedAt = stamp;
        const std::map<std::string, std::string> images = {
            {image, solidPng(40, 24, static_cast<std::uint8_t>(40 * i), 120, 200)}};
        qb::store::saveLibraryEntry(entry, &images);
        s.id = entry.article.id;
    }

    // A pack built by the pack book builder from two fetched pages, stored with its images.
    qb::Pack pack;
    pack.id = qb::newUuid();
    pack.kind = qb::PackKind::wikipedia;
    pack.title = "Lighthouses pack";
    pack.rootKey = "Lighthouse";
    pack.rootUrl = "https://en.wikipedia.org/wiki/Lighthouse";
    pack.pages = {articlePage("Lighthouse", "Lighthouse", pack.rootUrl,
                              "<p>" + words("lighthouse") + " See <a href=\"https://en.wikipedia.org/wiki/Fresnel_lens\">the lens</a>.</p>"),
                  articlePage("Fresnel lens", "Fresnel lens", "https://en.wikipedia.org/wiki/Fresnel_lens",
                              "<p>" + words("lens") + "</p>")};
    for (auto& page : pack.pages) page.article->wordCount = 60;
    pack.createdAt = pack.updatedAt = qb::nowIso8601();
    auto rewritten = qb::spider::rewritePackPages(pack.pages, pack.kind);
    pack.pages = rewritten.pages;
    pack.externalLinks = rewritten.externalLinks;
    const qb::OutputFile book = qb::output::buildPackEpub(pack, qb::BuildOptions{}, {}, {});
    qb::store::savePack(pack, nullptr);
    qb::TransferRecord sent;
    sent.deviceName = "Old reader";
    sent.method = qb::TransportMethod::crosspointHttp;
    sent.ok = false;
    sent.error = "The device did not answer.";
    qb::store::addPackTransfer(pack.id, book.fileName, sent);
    fx->packId = pack.id;

    qb::DeviceProfile reader;
    reader.name = "X4 Desk";
    reader.method = qb::TransportMethod::crosspointHttp;
    reader.host = readerAddress;
    reader.port = 80;
    reader.targetFolder = "/Books/Quillbeam/";
    fx->readerId = qb::store::upsertDevice(reader).id;
    qb::DeviceProfile dav;
    dav.name = "Shelf WebDAV";
    dav.method = qb::TransportMethod::webdav;
    dav.host = readerAddress;
    dav.port = kWebDavPort;
    dav.targetFolder = "/Books/";
    fx->davId = qb::store::upsertDevice(dav).id;

    qb::Settings settings;
    settings.helperServerEnabled = false;
    settings.defaultDeviceId = fx->readerId;
    qb::store::saveSettings(settings);
}

nlohmann::json entryJson(const std::string& id) {
    const fs::path path = fx->session->dataDir() / "library" / id / "entry.json";
    std::error_code ec;
    if (!fs::exists(path, ec)) return nullptr;
    return nlohmann::json::parse(readAll(path), nullptr, false);
}

class LibraryWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fx = new Fixture;
        if (::access("/usr/bin/rclone", X_OK) != 0) {
            fx->skip = "rclone is not installed";
            return;
        }
        fx->skip = startDisplayAndNamespaces(fx->display, fx->pair);
        if (!fx->skip.empty()) return;
        fx->work = std::make_unique<TempDir>();
        fx->card = std::make_unique<TempDir>();
        fx->davRoot = std::make_unique<TempDir>();
        const std::string address = fx->pair->a().address;
        const std::string card = fx->card->str(), dav = fx->davRoot->str();
        fx->readers = std::make_unique<NamespaceChild>(runInNamespace(
            fx->pair->a(), [address, card, dav](int out) { return serveReaders(address, card, dav, out); }));
        if (!fx->readers->waitForOutput("ready", 20000)) {
            fx->skip = "the fake reader and the WebDAV server did not start";
            return;
        }
        const fs::path data = fx->work->path() / "data";
        fillDataFolder(data, address);
        writeAll(data / "ui_prefs.json", R"({"toast_seconds": 1.0})");

        // The file chooser: a stand-in zenity answers with the path the test put in "answer".
        const fs::path bin = fx->work->path() / "bin";
        fs::create_directories(bin);
        writeAll(bin / "zenity", "#!/bin/sh\ncase \"$*\" in *--question*) exit 0;; esac\ncat \"" +
                                     (fx->work->path() / "answer").string() + "\"\n");
        fs::permissions(bin / "zenity", fs::perms::owner_all);

        UiSessionOptions options;
        options.env["PATH"] = bin.string() + ":" + std::getenv("PATH");
        options.shotPrefix = "library";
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
    void answer(const fs::path& path) { writeAll(fx->work->path() / "answer", path.string() + "\n"); }
};

// Places in the default 1440x900 layout; the Library window opens at 60,60 and 760x480. Status
// texts stand below the table and move no row.
constexpr int kRowX = 124;
constexpr int kRowY[] = {379, 399, 420, 440, 460};  // the five rows, top first
constexpr int kOnlyRowY = 232;  // the one row of a library without packs
constexpr const char* kRefresh = "click 113 115";
constexpr const char* kReexport = "click 279 115";
constexpr const char* kSend = "click 373 115";
constexpr const char* kDelete = "click 443 115";
constexpr const char* kBundle = "click 611 115";
constexpr const char* kClearAll = "click 783 115";
constexpr const char* kBundleSave = "click 604 494";
constexpr const char* kDeleteAll = "click 538 476";
constexpr const char* kDeviceCombo = "click 1182 13";
constexpr const char* kWebDavItem = "click 1047 75";
constexpr const char* kAway = "move 1400 880";
const Rgb kError = rgbHex("#E0564A");
std::string row(int i, const char* how = "click") {
    const int y = kRowY[i];
    return std::string(how) + " " + std::to_string(kRowX) + " " + std::to_string(y) + "\n";
}

// A file the window writes; true once it is there with some bytes.
bool written(const fs::path& path) {
    return waitUntil([&] { return fs::exists(path) && fs::file_size(path) > 0; });
}

int navDocuments(const std::string& epub) {
    std::string opf;
    for (const auto& m : readZip(epub))
        if (m.name.size() > 4 && m.name.substr(m.name.size() - 4) == ".opf") opf = m.data;
    int navs = 0;
    for (std::size_t at = 0; (at = opf.find("properties=\"nav\"", at)) != std::string::npos; ++at) ++navs;
    return navs;
}

// The records of an entry that went to the device of that name.
int recordsTo(const std::string& id, const std::string& device, bool ok) {
    const auto entry = entryJson(id);
    int n = 0;
    if (entry.is_object())
        for (const auto& t : entry["transfers"]) n += t.value("deviceName", "") == device && t.value("ok", !ok) == ok;
    return n;
}

const Stored* byFileName(const std::string& name) {
    for (const Stored& s : stored)
        if (s.title + "." + s.ext == name) return &s;
    return nullptr;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.front() != '.') names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int libraryFolders() { return static_cast<int>(namesIn(fx->session->dataDir() / "library").size()); }

class LibraryWindowFlow : public LibraryWindow {
protected:
    // Waits until the status bar says idle twice: no job runs, so the last refresh is on screen.
    // A job that has just ended counts as idle in the frame before its result (which may start
    // the refresh) is applied; a later frame applies it.
    void waitIdle() {
        ASSERT_TRUE(ui().waitIdle("probe", kAway) && ui().waitIdle("probe", kAway)) << ui().output();
    }
};

TEST_F(LibraryWindowFlow, ListsTheStoredArticlesAndThePack) {
    ASSERT_TRUE(ui().run("action open_library"));
    waitIdle();
    const PngImage img = ui().shot("open", kAway);
    ASSERT_FALSE(img.empty()) << ui().output();
    // The pack's failed last send, in the error colour, in the packs region.
    EXPECT_GT(img.count(60, 130, 790, 340, kError, 30), 100);
}

// A double click opens the entry as the current article, in its own format and with its
// stored images: the export that follows writes the stored article, offline.
TEST_F(LibraryWindowFlow, ADoubleClickReopensAnEntry) {
    ASSERT_TRUE(ui().run(row(2, "double") + kAway));
    const fs::path out = fx->work->path() / "reopened.txt";
    answer(out);
    // The open runs on its own thread: export until the text of the opened entry arrives.
    bool opened = false;
    for (int i = 0; i < 60 && !opened; ++i) {
        ASSERT_TRUE(ui().run("action export"));
        opened = waitUntil([&] { return fs::exists(out) && readAll(out).find("Coral Shelf") != std::string::npos; }, 1000);
    }
    EXPECT_TRUE(opened) << ui().output();
    waitIdle();
    const PngImage img = ui().shot("reopened", kAway);
    ASSERT_FALSE(img.empty());
}

// Each re-export makes its entry the newest, so the bottom row is always the oldest entry not
// yet written again: Estuary, Dune, Breakwater, Anchor, then Coral (exported just before).
TEST_F(LibraryWindowFlow, EveryEntryIsWrittenAgainInItsOwnFormat) {
    // Entries are stamped to the second, and equal stamps keep the stored order, where Coral
    // stands above Estuary: the first re-export must come in a later second than Coral's export.
    const std::string coralExported = entryJson(stored[2].id).value("updatedAt", "");
    ASSERT_TRUE(waitUntil([&] { return qb::nowIso8601() > coralExported; }));
    std::vector<std::string> books;
    for (int k : {4, 3, 1, 0, 2}) {
        const Stored& s = stored[k];
        const fs::path out = fx->work->path() / ("again." + s.ext);
        answer(out);
        const int before = recordsTo(s.id, "Local export", true);  // Coral's export came first
        ASSERT_TRUE(ui().run(row(4) + kReexport + "\n" + kAway)) << s.title;
        ASSERT_TRUE(written(out)) << s.title << "\n" << ui().output();
        ASSERT_TRUE(waitUntil([&] { return recordsTo(s.id, "Local export", true) == before + 1; })) << s.title;
        waitIdle();
        if (s.format == qb::OutputFormat::epub) books.push_back(out.string());
        if (s.format == qb::OutputFormat::html || s.format == qb::OutputFormat::md || s.format == qb::OutputFormat::txt) {
            EXPECT_NE(readAll(out).find(s.title), std::string::npos) << out;
        }
        if (s.format == qb::OutputFormat::zip) {
            EXPECT_GE(zipNames(readAll(out)).size(), 5u);
        }
    }
    ASSERT_EQ(books.size(), 1u);
    const auto names = zipNames(readAll(books[0]));
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.find(".jpg") != std::string::npos; }))
        << "the stored image is in the book";
    if (epubcheckAvailable()) {
        const auto checked = epubcheck(books);
        EXPECT_TRUE(checked.at(books[0]).ok) << checked.at(books[0]).output;
    }
    const PngImage img = ui().shot("reexported", kAway);
    ASSERT_FALSE(img.empty());
}

TEST_F(LibraryWindowFlow, ThreeEntriesBundledIntoOneCleanBook) {
    const fs::path out = fx->work->path() / "bundle.epub";
    answer(out);
    ASSERT_TRUE(ui().run(row(0) + row(2, "ctrlclick") + row(4, "ctrlclick") + kBundle + "\n" + kAway));
    const PngImage popup = ui().shot("bundle", kAway);
    ASSERT_FALSE(popup.empty());
    ASSERT_TRUE(ui().run(std::string(kBundleSave) + "\n" + kAway));
    ASSERT_TRUE(written(out)) << ui().output();
    waitIdle();
    const std::string book = readAll(out);
    EXPECT_EQ(navDocuments(book), 1);
    std::string text;
    for (const auto& m : readZip(book))
        if (m.name.find(".xhtml") != std::string::npos && m.name.find("nav") == std::string::npos) text += m.data;
    int titles = 0;
    for (const Stored& s : stored) titles += text.find(s.title) != std::string::npos;
    EXPECT_EQ(titles, 3);
    if (epubcheckAvailable()) {
        const auto checked = epubcheck({out.string()});
        EXPECT_TRUE(checked.at(out.string()).ok) << checked.at(out.string()).output;
    }
}

TEST_F(LibraryWindowFlow, EntriesAreSentToTheReaderAndToWebDavWithTheirRecords) {
    // The current device is the reader: the top entry, in its own format.
    ASSERT_TRUE(ui().run(row(0) + kSend + "\n" + kAway));
    ASSERT_TRUE(waitUntil([&] { return namesIn(fx->card->path()).size() == 1; })) << ui().output();
    const std::string onCard = namesIn(fx->card->path())[0];
    const Stored* sent = byFileName(onCard);
    ASSERT_NE(sent, nullptr) << onCard;
    EXPECT_TRUE(waitUntil([&] { return recordsTo(sent->id, "X4 Desk", true) == 1; }));
    waitIdle();

    // The WebDAV shelf chosen in the send box: two entries, each in its own format.
    PngImage img = ui().shot("devices", std::string(kDeviceCombo) + "\n" + kAway);
    ASSERT_FALSE(img.empty());
    ASSERT_TRUE(ui().run(std::string(kWebDavItem) + "\n" + row(1) + row(3, "ctrlclick") + kSend + "\n" + kAway));
    const fs::path shelf = fx->davRoot->path() / "Books";
    // Only the stored articles' names count: the server may keep a part file while writing.
    auto arrived = [&] {
        std::vector<const Stored*> found;
        for (const std::string& name : namesIn(shelf))
            if (const Stored* s = byFileName(name)) found.push_back(s);
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return arrived().size() == 2; })) << ui().output();
    for (const Stored* s : arrived()) {
        const std::string name = s->title + "." + s->ext;
        EXPECT_TRUE(waitUntil([&] { return recordsTo(s->id, "Shelf WebDAV", true) == 1; })) << name;
        EXPECT_NE(s, sent);
    }
    waitIdle();
    img = ui().shot("sent", kAway);
    ASSERT_FALSE(img.empty());
}

// A second, older pack: its "delete" asks first; "cancel" keeps it, "delete" removes it alone.
TEST_F(LibraryWindowFlow, APackGoesOnlyWhenItsDeleteIsConfirmed) {
    const fs::path packs = ui().dataDir() / "packs";
    nlohmann::json doc = nlohmann::json::parse(readAll(packs / fx->packId / "pack.json"));
    doc["pack"]["title"] = "Older pack";
    doc["pack"]["createdAt"] = "2020-01-01T00:00:00Z";
    writeAll(packs / "older" / "pack.json", doc.dump());
    ASSERT_TRUE(ui().run(std::string(kRefresh) + "\n" + kAway));
    waitIdle();
    const int y = 197 + 109;  // the second row's "delete"
    const std::string packDelete = "click 809 " + std::to_string(y) + "\n";
    const PngImage asked = ui().shot("pack-delete-asked", packDelete + kAway);
    ASSERT_FALSE(asked.empty());
    // The popup's buttons, below its question.
    const Rgb button = asked.at(613, 468);
    const int buttons = asked.count(520, 465, 665, 488, button, 8);
    ASSERT_GT(buttons, 500) << "the popup asks first";
    EXPECT_GT(asked.count(80, 373, 700, 389, kError, 30), 100) << "the older pack's last send";

    ASSERT_TRUE(ui().run("click 639 475\n" + std::string(kAway)));  // "cancel"
    waitIdle();
    const PngImage cancelled = ui().shot("pack-delete-cancelled", kAway);
    ASSERT_FALSE(cancelled.empty());
    EXPECT_LT(cancelled.count(520, 465, 665, 488, button, 8), buttons / 4) << "the popup is closed";
    EXPECT_TRUE(fs::exists(packs / "older" / "pack.json"));

    ASSERT_TRUE(ui().run(packDelete + "click 562 475\n" + kAway));  // "delete"
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(packs / "older"); })) << ui().output();
    waitIdle();
    EXPECT_TRUE(fs::exists(packs / fx->packId / "pack.json"));
    const PngImage deleted = ui().shot("pack-deleted", kAway);
    ASSERT_FALSE(deleted.empty());
    EXPECT_LT(deleted.count(80, 373, 700, 389, kError, 30), 10) << "the older pack's row is gone";
}

TEST_F(LibraryWindowFlow, OneEntryDeletedThenEverythingCleared) {
    ASSERT_EQ(libraryFolders(), 5);
    ASSERT_TRUE(ui().run(row(4) + kDelete + "\n" + kAway));
    ASSERT_TRUE(waitUntil([&] { return libraryFolders() == 4; })) << ui().output();
    waitIdle();
    PngImage img = ui().shot("deleted", kAway);
    ASSERT_FALSE(img.empty());

    ASSERT_TRUE(ui().run(std::string(kClearAll) + "\n" + kAway));
    img = ui().shot("clear-asked", kAway);
    ASSERT_FALSE(img.empty());
    ASSERT_TRUE(ui().run(std::string(kDeleteAll) + "\n" + kAway));
    const fs::path pack = ui().dataDir() / "packs" / fx->packId;
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(pack) && libraryFolders() == 0; })) << ui().output();
    waitIdle();
    img = ui().shot("cleared", kAway);
    ASSERT_FALSE(img.empty());
    EXPECT_LT(img.count(60, 130, 790, 340, kError, 30), 10) << "the pack is gone from the window";
}

// What changes while the window is closed shows as soon as it opens again, without "Refresh":
// the current article (Coral, opened above) exported with the window closed is its only row.
TEST_F(LibraryWindowFlow, AnExportMadeWhileTheWindowWasClosedShowsWhenItOpens) {
    ASSERT_EQ(libraryFolders(), 0) << "runs after the library was cleared";
    // The chooser adds the format's extension to the name answered; the file is written whole
    // under a temporary name (stem.epub.tmp...) and then given its final one.
    const auto writtenAs = [&](const std::string& stem) {
        fs::path found;
        waitUntil([&] {
            for (const std::string& name : namesIn(fx->work->path())) {
                const std::string extension = name.rfind(stem + ".", 0) == 0 ? name.substr(stem.size() + 1) : "";
                if (!extension.empty() && extension.find('.') == std::string::npos) found = fx->work->path() / name;
            }
            return !found.empty();
        });
        return found;
    };
    ASSERT_TRUE(ui().run("action open_library"));  // closes it
    answer(fx->work->path() / "while-closed");
    ASSERT_TRUE(ui().run("action export"));
    ASSERT_FALSE(writtenAs("while-closed").empty()) << ui().output();
    ASSERT_TRUE(waitUntil([&] { return libraryFolders() == 1; }));
    waitIdle();

    ASSERT_TRUE(ui().run("action open_library"));
    waitIdle();
    const PngImage img = ui().shot("reopened-window", kAway);
    ASSERT_FALSE(img.empty());
    // The only row, under the packs section that says there are none, written again.
    answer(fx->work->path() / "while-closed-again");
    ASSERT_TRUE(ui().run("click " + std::to_string(kRowX) + " " + std::to_string(kOnlyRowY) + "\n" + kReexport +
                         "\n" + kAway));
    const fs::path again = writtenAs("while-closed-again");
    ASSERT_FALSE(again.empty()) << ui().output();
    EXPECT_TRUE(waitUntil([&] { return recordsTo(stored[2].id, "Local export", true) == 2; }));
    std::string text = readAll(again);
    if (text.rfind("PK", 0) == 0) {
        std::string members;
        for (const auto& m : readZip(text)) members += m.data;
        text = members;
    }
    EXPECT_NE(text.find("Coral Shelf"), std::string::npos);
}

}  // namespace
