// Sending from the real window under Xvfb. The program runs inside a network namespace the
// test makes; the readers live in the same namespace on its own loopback: the fake CrossPoint
// reader over HTTP (port 80) and WebSocket (port 81), real WebDAV servers (rclone), a folder
// standing for the reader's drive, a reader that stalls, and a drive that is full. The test
// sees what a user sees (screenshots) and what the program writes (library, devices.json).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/device.h"
#include "core/helpers.h"
#include "store/device_store.h"
#include "support/epubcheck.h"
#include "support/fake_reader_http.h"
#include "support/fake_ws_reader.h"
#include "support/mount_namespace.h"
#include "support/netns.h"
#include "support/ui_session.h"
#include "support/wait_until.h"
#include "support/webdav_server.h"

namespace fs = std::filesystem;
using namespace qbtest;

namespace {

const Rgb kAmber = rgbHex("#E07942");
const Rgb kLive = rgbHex("#6AD84A");
const Rgb kError = rgbHex("#E0564A");
const Rgb kFg = rgbHex("#E6D6C4");
const Rgb kDim = rgbHex("#8A5D3D");

constexpr int kStalledPort = 8090;
constexpr const char* kAway = "move 700 880";

// The saved devices, in the order of devices.json and of the send box's list.
enum Device { kHttp, kWs, kDav, kFolder, kRefused, kLocked, kStalled, kFull, kDeviceCount };
const char* const kNames[kDeviceCount] = {"Desk HTTP", "Desk WS", "Shelf DAV",  "Card folder",
                                          "Gone",      "Locked",  "Stalled",    "Full card"};

struct Fixture {
    TempDir work;  // readers' cards and drives, the article, the data folder
    // A short name for work, so that the drives' paths leave room for the list's buttons.
    fs::path shortWork = fs::temp_directory_path() / ("qbsend-" + std::to_string(100000 + ::getpid() % 100000));
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<NetnsPair> pair;
    int stopReaders = -1;  // closing it lets the readers' process end cleanly
    std::unique_ptr<NamespaceChild> readers;
    std::unique_ptr<UiSession> session;
    std::string skip;
    bool fullDrive = false;

    fs::path httpCard() const { return work / "http-card"; }
    fs::path wsCard() const { return work / "ws-card"; }
    fs::path davRoot() const { return work / "dav"; }
    fs::path lockedRoot() const { return work / "locked"; }
    fs::path drive() const { return shortWork / "drive"; }
    fs::path fullDrivePath() const { return shortWork / "full"; }
    fs::path stallMark() const { return work / "stalled"; }
    fs::path dataDir() const { return work / "data"; }
};
Fixture* fx = nullptr;

// Writes the file whole under its name: the test reads it as soon as it is there.
void writeWhole(const fs::path& target, const std::string& data) {
    writeAll(target.string() + ".part", data);
    fs::rename(target.string() + ".part", target);
}

// The HTTP reader's card mirrored into a folder: its new folders and every upload.
void mirrorHttpCard(const FakeReaderHttp& reader, const fs::path& card) {
    for (const auto& r : reader.requests()) {
        std::error_code ec;
        if (r.path == "/mkdir" && r.form.count("path") && r.form.count("name")) {
            fs::create_directories(card / fs::path(r.form.at("path")).relative_path() / r.form.at("name"), ec);
        } else if (r.path == "/upload" && r.complete && r.query.count("path")) {
            std::string folder = r.query.at("path");
            while (!folder.empty() && folder.back() == '/') folder.pop_back();
            const std::string path = folder + "/" + r.uploadName;
            if (const auto data = reader.file(path)) {
                const fs::path target = card / fs::path(path).relative_path();
                if (!fs::exists(target)) writeWhole(target, *data);
            }
        }
    }
}

// The WebSocket reader's finished uploads ("START:name:size:folder", then the bytes).
void mirrorWsCard(const FakeWsReader& reader, const fs::path& card) {
    for (const auto& log : reader.logs()) {
        if (log.texts.empty() || log.texts[0].rfind("START:", 0) != 0) continue;
        const auto parts = qb::splitAt(log.texts[0].substr(6), ':');
        if (parts.size() < 3 || std::to_string(log.data.size()) != parts[1]) continue;
        const fs::path target = card / fs::path(parts[2]).relative_path() / parts[0];
        if (!fs::exists(target)) writeWhole(target, log.data);
    }
}

// The readers' process, in the window's namespace: prints the WebDAV ports, then serves until
// the test closes its end of the stop pipe.
int serveReaders(const Fixture& f, int stopFd, int out) {
    FakeReaderHttp http;
    http.setRefuseExisting(false);
    for (const char* folder : {"/Books/", "/Books/Quillbeam/", "/Comics/", "/.trash/"}) http.addFolder(folder);
    http.addFile("/Books/notes.txt", "notes");
    http.start("127.0.0.1", 80);
    FakeReaderHttp stalled;
    stalled.stallUploads(true);
    stalled.start("127.0.0.1", kStalledPort);
    FakeWsReader::Options wsOptions;
    wsOptions.port = 81;
    FakeWsReader ws(FakeWsReader::standard(), wsOptions);
    WebDavServer dav(f.davRoot().string());
    WebDavServer locked(f.lockedRoot().string(), WebDavServer::Options{"reader", "secret", false});
    writeFd(out, "dav=" + std::to_string(dav.port()) + " locked=" + std::to_string(locked.port()) + "\nready\n");
    for (;;) {
        pollfd p{stopFd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) break;  // the test closed the pipe
        mirrorHttpCard(http, f.httpCard());
        mirrorWsCard(ws, f.wsCard());
        if (stalled.stalledUploads() > 0 && !fs::exists(f.stallMark())) writeAll(f.stallMark(), "");
    }
    return 0;
}

int portAfter(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key + "=");
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + key.size() + 1);
}

// The saved devices the window starts with, all confirmed once before.
void writeDevices(const Fixture& f, int davPort, int lockedPort) {
    ScopedEnv env("QB_DATA_DIR", f.dataDir().string());
    for (int i = 0; i < kDeviceCount; ++i) {
        qb::DeviceProfile p;
        p.name = kNames[i];
        p.host = "127.0.0.1";
        p.port = 80;
        p.method = qb::TransportMethod::crosspointHttp;
        p.targetFolder = "/Books/Quillbeam/";
        p.lastConnectedAt = "2026-01-02T03:04:05Z";
        switch (i) {
            case kWs: p.method = qb::TransportMethod::crosspointWs; p.port = 81; break;
            case kDav: p.method = qb::TransportMethod::webdav; p.port = davPort; break;
            case kFolder:
                p.method = qb::TransportMethod::folder;
                p.host = f.drive().string();
                p.defaultFormat = qb::OutputFormat::md;
                break;
            case kRefused: p.port = 9; break;
            case kLocked:
                p.method = qb::TransportMethod::webdav;
                p.port = lockedPort;
                p.username = "reader";
                p.password = "wrong";
                break;
            case kStalled: p.port = kStalledPort; break;
            case kFull: p.method = qb::TransportMethod::folder; p.host = f.fullDrivePath().string(); break;
            default: break;
        }
        qb::store::upsertDevice(p);
    }
}

nlohmann::json readJson(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return nullptr;
    return nlohmann::json::parse(readAll(path), nullptr, false);
}

// Every transfer record in the library, oldest entry first.
std::vector<nlohmann::json> records() {
    std::vector<nlohmann::json> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fx->dataDir() / "library", ec)) {
        const auto entry = readJson(e.path() / "entry.json");
        if (!entry.is_object() || !entry["transfers"].is_array()) continue;
        for (const auto& r : entry["transfers"]) out.push_back(r);
    }
    return out;
}

std::optional<nlohmann::json> recordFor(Device d) {
    for (const auto& r : records())
        if (r.value("deviceName", "") == kNames[d]) return r;
    return std::nullopt;
}

class SendWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fx = new Fixture;
        Fixture& f = *fx;
        if (!WebDavServer::available()) {
            f.skip = "rclone is not installed";
            return;
        }
        f.skip = startDisplayAndNamespaces(f.display, f.pair);
        if (!f.skip.empty()) return;
        std::error_code ec;
        fs::remove(f.shortWork, ec);
        fs::create_directory_symlink(f.work.path(), f.shortWork);
        for (const fs::path& dir : {f.httpCard(), f.wsCard(), f.davRoot() / "Books" / "Poetry",
                                    f.davRoot() / "Books" / ".hidden", f.davRoot() / "Books" / "Quillbeam", f.lockedRoot(),
                                    f.drive() / "Books" / "Quillbeam", f.fullDrivePath()})
            fs::create_directories(dir);
        const auto canMount = inMountNamespace([&] { return std::string(mountTmpfs(f.fullDrivePath().string(), "64k") ? "yes" : "no"); });
        f.fullDrive = canMount && *canMount == "yes";

        int stop[2];
        if (::pipe2(stop, O_CLOEXEC) != 0) {
            f.skip = "no pipe";
            return;
        }
        f.readers = std::make_unique<NamespaceChild>(runInNamespace(f.pair->b(), [&f, stop](int out) {
            ::close(stop[1]);
            return serveReaders(f, stop[0], out);
        }));
        ::close(stop[0]);
        f.stopReaders = stop[1];
        if (!f.readers->waitForOutput("ready", 20000)) {
            f.skip = "the readers did not start: " + f.readers->output();
            return;
        }
        writeDevices(f, portAfter(f.readers->output(), "dav"), portAfter(f.readers->output(), "locked"));
        // Toasts leave after a second, so they do not lie over what the test clicks; a discovery
        // lasts long enough to be seen running on a loaded machine; the devices window is tall
        // enough for every saved device and the open folder browser.
        writeAll(f.dataDir() / "ui_prefs.json", R"({"toast_seconds": 1.0, "discovery_timeout_ms": 6000})");
        writeAll(f.dataDir() / "imgui.ini", "[Window][devices]\nPos=440,40\nSize=560,840\nCollapsed=0\n");

        UiSessionOptions options;
        options.shotPrefix = "send";
        options.dataDir = f.dataDir();
        options.netns = f.pair->b();
        if (f.fullDrive) options.fullDrives = {f.fullDrivePath()};
        f.session = std::make_unique<UiSession>(*f.display, options);
    }
    static void TearDownTestSuite() {
        fx->session.reset();
        if (fx->stopReaders >= 0) {
            ::close(fx->stopReaders);
            std::string out;
            if (fx->readers) fx->readers->wait(10000, out);
        }
        fx->readers.reset();
        fx->pair.reset();
        std::error_code ec;
        fs::remove(fx->shortWork, ec);
        delete fx;
        fx = nullptr;
    }
    void SetUp() override {
        if (!fx->skip.empty()) GTEST_SKIP() << "SKIPPED LOUDLY: " << fx->skip;
        ASSERT_TRUE(ui().running()) << ui().output();
    }

    static UiSession& ui() { return *fx->session; }

    // The middle of the device's row as the window drew it: its name's line, where its buttons
    // stand (an address too long for the row goes to a line of its own below).
    static int rowY(int row) { return rowYOf(kNames[row]); }
    static int rowYOf(const std::string& name) {
        for (const UiText& t : ui().texts())
            if (t.text == name && t.window.find("devices") != std::string::npos) return static_cast<int>(t.centreY());
        return -1;
    }

    // The first line of the list's hint after a discovery that found nothing (the wide button
    // below it starts at y 236).
    static bool listShown(const PngImage& img) { return img.count(456, 222, 970, 234, kDim, 12) > 80; }

    // Opens the devices window on its list and waits until its discovery has found nothing.
    static bool openDevices() {
        if (listShown(ui().shot("devices", kAway))) return true;
        if (!ui().run("action open_devices")) return false;
        return listShown(ui().shotUntil("devices", listShown));
    }

    // Shots until the rectangle holds enough pixels of the colour.
    static bool waitForColour(const std::string& name, int x0, int y0, int x1, int y1, Rgb colour) {
        const auto shown = [&](const PngImage& img) { return img.count(x0, y0, x1, y1, colour, 12) > 40; };
        return shown(ui().shotUntil(name, shown, 30000, kAway));
    }

    // The saved devices as devices.json holds them.
    static nlohmann::json storedDevice(const std::string& name) {
        const auto doc = readJson(fx->dataDir() / "devices.json");
        if (doc.is_array())
            for (const auto& d : doc)
                if (d.value("name", "") == name) return d;
        return nullptr;
    }

    // "use" on the device's row makes it current (every row's buttons stand right-aligned).
    static bool choose(Device d) { return ui().run("click 772 " + std::to_string(rowY(d)) + "\n" + kAway); }

    // Chooses the device and sends the current article to it; its transfer record. The first
    // send may come before the article has loaded, so a refused send is tried again.
    // The send box's "send" button, or the send shortcut's action.
    static std::optional<nlohmann::json> sendTo(Device d, bool shortcut = false) {
        if (!choose(d)) return std::nullopt;
        for (int attempt = 0; attempt < 8; ++attempt) {
            if (!ui().run(shortcut ? "action send" : "click 1238 13\n" + std::string(kAway))) return std::nullopt;
            if (waitUntil([&] { return recordFor(d).has_value(); }, attempt == 0 ? 60000 : 10000)) return recordFor(d);
        }
        return std::nullopt;
    }

    // Pixels of a colour in the send pill (and the progress line under it).
    static int pill(const PngImage& img, Rgb colour) { return img.count(1283, 2, 1372, 30, colour, 24); }

    // Shots until the pill shows the colour; then the toasts of the result go.
    static PngImage waitForPill(const std::string& name, Rgb colour) {
        ui().shotUntil(name, [&](const PngImage& img) { return pill(img, colour) > 40; }, 30000, kAway);
        EXPECT_TRUE(ui().waitToastsGone(name, kAway)) << ui().output();
        return ui().shot(name, kAway);
    }

    // The pill hovered long enough for its tooltip.
    static PngImage hoverPill(const std::string& name) {
        std::string script;
        for (int i = 0; i < 40; ++i) script += i % 2 ? "move 1324 14\n" : "move 1324 13\n";
        return ui().shot(name, script);
    }
};

}  // namespace

namespace {

std::string bigMarkdown() {
    std::string text = "# Harbour Lights\n\nThe boats come in at dusk and the lamps come on along the quay.\n\n";
    for (int i = 0; i < 400; ++i) {
        if (i % 40 == 0) text += "## Night " + std::to_string(i / 40 + 1) + "\n\n";
        text += "Lamp " + std::to_string(i) + " burns " + qb::newUuid() + " " + qb::newUuid() + ".\n\n";
    }
    return text;
}

// The current article goes to each kind of reader in the reader's default format (the card
// folder's is Markdown): the pill ends complete, the library holds a record of the send, and
// the file is on the reader under the record's file name.
TEST_F(SendWindow, TheArticleReachesEveryKindOfReader) {
    const fs::path article = fx->work / "harbour.md";
    writeAll(article, bigMarkdown());
    ASSERT_TRUE(ui().run("click 326 101\nclick 114 199\nkey ctrl+a\ntype " + article.string() + "\nclick 350 199\n" + kAway));
    ASSERT_TRUE(openDevices()) << "the devices window's discovery did not end";
    const std::pair<Device, fs::path> readers[] = {
        {kHttp, fx->httpCard()}, {kWs, fx->wsCard()}, {kDav, fx->davRoot()}, {kFolder, fx->drive()}};
    for (const auto& [device, card] : readers) {
        SCOPED_TRACE(kNames[device]);
        const auto record = sendTo(device, device == kWs || device == kFolder);
        ASSERT_TRUE(record.has_value()) << ui().output();
        EXPECT_TRUE(record->value("ok", false)) << record->dump();
        EXPECT_EQ(record->value("error", "x"), "");
        const std::string fileName = record->value("fileName", "");
        EXPECT_EQ(fileName, device == kFolder ? "Harbour Lights.md" : "Harbour Lights.epub");
        const fs::path arrived = card / "Books" / "Quillbeam" / fileName;
        ASSERT_TRUE(waitUntil([&] { return fs::exists(arrived); }, 5000)) << arrived;
        EXPECT_EQ(fs::file_size(arrived), record->value("bytes", 0u));
        const PngImage img = waitForPill(std::string("sent-") + kNames[device], kLive);
        EXPECT_GT(pill(img, kLive), 40) << "the pill ends complete";
    }
    const fs::path book = fx->httpCard() / "Books" / "Quillbeam" / "Harbour Lights.epub";
    if (epubcheckAvailable()) {
        const auto checked = epubcheck({book.string()});
        EXPECT_TRUE(checked.at(book.string()).ok) << checked.at(book.string()).output;
    }
    // The pill's tooltip after a success: the phase, the message and the "Sent" line.
    const PngImage quiet = ui().shot("sent-quiet", kAway);
    const PngImage tip = hoverPill("sent-tooltip");
    EXPECT_GT(tip.count(900, 28, 1440, 200, kFg, 40), quiet.count(900, 28, 1440, 200, kFg, 40) + 150);
}

// Failures end the pill red; its tooltip holds the explanation: title, reason and what to do.
TEST_F(SendWindow, FailuresAreExplainedInThePill) {
    struct Case {
        Device device;
        std::string error;  // a piece of the recorded message
    };
    std::vector<Case> cases = {{kRefused, ""}, {kLocked, ""}};
    if (fx->fullDrive) cases.push_back({kFull, "The write failed. The drive can be full."});
    for (const Case& c : cases) {
        SCOPED_TRACE(kNames[c.device]);
        const auto record = sendTo(c.device);
        ASSERT_TRUE(record.has_value()) << ui().output();
        EXPECT_FALSE(record->value("ok", true));
        EXPECT_NE(record->value("error", ""), "");
        EXPECT_NE(record->value("error", "").find(c.error), std::string::npos) << record->dump();
        const PngImage quiet = waitForPill(std::string("failed-") + kNames[c.device], kError);
        EXPECT_GT(pill(quiet, kError), 40) << "the pill ends failed";
        const PngImage tip = hoverPill(std::string("failed-") + kNames[c.device] + "-tooltip");
        // Several lines of text: the title, the message, the reasons and the hints.
        EXPECT_GT(tip.count(900, 28, 1440, 400, kFg, 40), quiet.count(900, 28, 1440, 400, kFg, 40) + 1500);
    }
    if (!fx->fullDrive) GTEST_SKIP() << "SKIPPED LOUDLY: no small tmpfs here (the full drive was not tried)";
}

// A reader that stops reading keeps the send under way, with the upload in the pill, until
// "cancel all" ends it as a cancelled transfer.
TEST_F(SendWindow, CancelAllEndsAStalledSend) {
    ASSERT_TRUE(choose(kStalled));
    ASSERT_TRUE(ui().run("action send"));
    ASSERT_TRUE(waitUntil([] { return fs::exists(fx->stallMark()); }, 30000)) << ui().output();
    // Once the reader holds the upload the pill stops changing.
    PngImage img;
    int last = -1;
    for (int i = 0; i < 50; ++i) {
        img = ui().shot("stalled", kAway);
        const int amber = pill(img, kAmber);
        if (amber > 40 && amber == last) break;
        last = amber;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_GT(pill(img, kAmber), 40) << "the pill shows the running upload";
    EXPECT_FALSE(recordFor(kStalled).has_value());

    ASSERT_TRUE(ui().run("action cancel_jobs"));
    ASSERT_TRUE(waitUntil([] { return recordFor(kStalled).has_value(); }, 15000));
    const auto record = recordFor(kStalled);
    EXPECT_FALSE(record->value("ok", true));
    EXPECT_EQ(record->value("error", ""), "The transfer was cancelled.");
    img = waitForPill("cancelled", kError);
    EXPECT_GT(pill(img, kError), 40);
}

}  // namespace

namespace {

// Places in the device form (the devices window is at 440,40).
constexpr const char* kNameBox = "click 680 166";
constexpr const char* kBrowse = "click 936 376";  // "browse..." and "close"
constexpr const char* kUp = "click 488 446";
constexpr const char* kNewFolder = "click 566 446";
constexpr const char* kUseFolder = "click 697 446";
constexpr const char* kTest = "click 481 426";  // with the browser closed
constexpr const char* kConfirm = "click 555 426";

// Editing a saved device: a new name and a folder chosen in the browser, made on the reader,
// then the two steps; devices.json keeps the device's id with the new values.
TEST_F(SendWindow, EditingChoosesAFolderOnTheReaderAndConfirms) {
    ASSERT_TRUE(openDevices());
    struct Case {
        Device device;
        std::string name;
        std::string into;    // a folder of /Books/ to enter first, or none
        std::string folder;  // the new folder
        fs::path card;
    };
    const Case cases[] = {
        {kHttp, "Desk reader", "", "Essays", fx->httpCard()},
        {kDav, "Shelf reader", "Poetry", "Sonnets", fx->davRoot()},
    };
    // "use this folder" turns amber once a listing has arrived and nothing is being read.
    const auto listed = [](const std::string& name) {
        const auto ready = [](const PngImage& img) { return img.count(630, 440, 765, 454, kAmber, 12) > 300; };
        return ready(ui().shotUntil(name, ready, 30000, kAway));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kNames[c.device]);
        const auto before = storedDevice(kNames[c.device]);
        ASSERT_TRUE(before.is_object());
        const std::string shot = std::string("edit-") + kNames[c.device];
        ASSERT_TRUE(ui().run("click 827 " + std::to_string(rowY(c.device)) + "\n" + kNameBox + "\nkey ctrl+a\ntype " +
                             c.name + "\n" + kBrowse + "\n" + kAway));
        ASSERT_TRUE(listed(shot + "-1-listed"));
        ASSERT_TRUE(ui().run(std::string(kUp) + "\n" + kAway));
        ASSERT_TRUE(listed(shot + "-2-up"));
        std::string parent = "/Books/";
        if (!c.into.empty()) {
            ASSERT_TRUE(ui().run("click 520 512\n" + std::string(kAway)));  // the first folder's row
            ASSERT_TRUE(listed(shot + "-3-into"));
            parent += c.into + "/";
        }
        const std::string target = parent + c.folder + "/";
        ASSERT_TRUE(ui().run(std::string(kNewFolder) + "\nclick 640 478\nkey ctrl+a\ntype " + c.folder +
                             "\nclick 856 478\n" + kAway));
        EXPECT_TRUE(waitUntil([&] { return fs::is_directory(c.card / fs::path(target).relative_path()); }, 15000));
        ASSERT_TRUE(listed(shot + "-4-created"));
        ASSERT_TRUE(ui().run(std::string(kUseFolder) + "\n" + kAway));
        ui().shot(shot + "-5-chosen", kAway);

        // The two steps: the test reaches the reader, the confirmation stores the device.
        ASSERT_TRUE(ui().run(std::string(kTest) + "\n" + kAway));
        ASSERT_TRUE(waitForColour(shot + "-6-tested", 440, 440, 1000, 480, kLive)) << "no connection shown";
        ASSERT_TRUE(ui().run(std::string(kConfirm) + "\n" + kAway));
        ASSERT_TRUE(waitUntil([&] { return storedDevice(c.name).is_object(); }, 20000)) << ui().output();
        const auto after = storedDevice(c.name);
        EXPECT_EQ(after["id"], before["id"]);
        EXPECT_EQ(after["createdAt"], before["createdAt"]);
        EXPECT_EQ(after["targetFolder"], target);
        EXPECT_TRUE(storedDevice(kNames[c.device]).is_null());
        const fs::path book = c.card / fs::path(target).relative_path() / "quillbeam-test.epub";
        EXPECT_TRUE(waitUntil([&] { return fs::exists(book); }, 10000)) << book;
        // Back on the list, where the confirmed device, under its new name, is the current one.
        int y = -1;
        ASSERT_TRUE(waitUntil([&] { return (y = rowYOf(c.name)) > 0; }, 20000));
        ASSERT_TRUE(waitForColour(shot + "-7-confirmed", 440, y - 8, 530, y + 8, kAmber));
    }
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto doc = readJson(fx->dataDir() / "settings.json");
            return doc.is_object() && doc.value("defaultDeviceId", "") == storedDevice("Shelf reader").value("id", "-");
        },
        10000))
        << "the last confirmed device is the default";
}

}  // namespace

namespace {

// "delete" asks first: cancel keeps the device, delete removes it; deleting the current
// device empties the default device in settings.json.
TEST_F(SendWindow, DeleteAsksThenRemovesTheDevice) {
    ASSERT_TRUE(openDevices());
    // The discover action searches again: the hint goes while it runs and comes back.
    ASSERT_TRUE(ui().run("action discover"));
    EXPECT_FALSE(listShown(ui().shot("discovering", kAway)));
    ASSERT_TRUE(listShown(ui().shotUntil("devices", listShown)));
    ASSERT_TRUE(storedDevice(kNames[kRefused]).is_object());
    // The modal's buttons; the modal is centred and as wide as its question.
    const auto modalButton = [](const std::string& label, int x) {
        const int shift = static_cast<int>((label.size() - std::string("Gone (127.0.0.1)").size()) * 4.2);
        return "click " + std::to_string(x - shift) + " 476\n";
    };
    const auto pressDelete = [](Device d) { return "click 898 " + std::to_string(rowY(d)) + "\n"; };
    const auto count = [] {
        const auto doc = readJson(fx->dataDir() / "devices.json");
        return doc.is_array() ? doc.size() : 0u;
    };
    const std::size_t before = count();
    ASSERT_GE(before, 8u);

    ASSERT_FALSE(ui().shot("delete-asked", pressDelete(kRefused) + kAway).empty());
    ASSERT_TRUE(ui().run(modalButton("Gone (127.0.0.1)", 702) + kAway));
    ui().shot("delete-cancelled", kAway);
    EXPECT_EQ(count(), before);
    EXPECT_TRUE(storedDevice(kNames[kRefused]).is_object());

    ASSERT_TRUE(ui().run(pressDelete(kRefused) + modalButton("Gone (127.0.0.1)", 624) + kAway));
    EXPECT_TRUE(waitUntil([&] { return count() == before - 1; }, 10000));
    EXPECT_TRUE(storedDevice(kNames[kRefused]).is_null());
    ui().shot("delete-done", kAway);

    // The current and default device: "use" on Desk WS, then delete it.
    const std::string ws = storedDevice(kNames[kWs]).value("id", "");
    const auto defaultId = [] {
        const auto doc = readJson(fx->dataDir() / "settings.json");
        return doc.is_object() ? doc.value("defaultDeviceId", "?") : std::string("?");
    };
    ASSERT_TRUE(choose(kWs));
    ASSERT_TRUE(waitUntil([&] { return defaultId() == ws; }, 10000)) << defaultId();
    ASSERT_TRUE(ui().run(pressDelete(kWs) + modalButton("Desk WS (127.0.0.1)", 624) + kAway));
    EXPECT_TRUE(waitUntil([&] { return count() == before - 2; }, 10000));
    EXPECT_TRUE(storedDevice(kNames[kWs]).is_null());
    EXPECT_TRUE(waitUntil([&] { return defaultId().empty(); }, 10000)) << defaultId();
    ui().shot("delete-current", kAway);
    EXPECT_EQ(fs::status(fx->dataDir() / "devices.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
