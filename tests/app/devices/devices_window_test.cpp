// The devices window of the real program under Xvfb. The program runs inside a network
// namespace the test makes, joined by a veth pair to a second one where a fake CrossPoint
// reader answers the UDP hello and serves its HTTP API on port 80: discovery never leaves
// the two namespaces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/epubcheck.h"
#include "support/fake_hello_reader.h"
#include "support/fake_reader_http.h"
#include "support/netns.h"
#include "support/ui_session.h"
#include "support/wait_until.h"

using namespace qbtest;

namespace {

std::unique_ptr<XvfbDisplay> display;
std::unique_ptr<NetnsPair> pair;
std::unique_ptr<NamespaceChild> reader;
std::unique_ptr<TempDir> arrived;  // what reached the fake reader's card
std::unique_ptr<UiSession> session;
std::string skipReason;

// The fake reader in its namespace: the hello on UDP 8134, the HTTP API on port 80, and every
// book that arrives copied to the folder so the test can read it.
int serveReader(const std::string& address, const std::string& folder, int out) {
    FakeReaderHttp http;
    http.start(address, 80);
    HelloReaderConfig hello;
    hello.helloReplies = {"CrossPoint (on X4-Test);81"};
    std::thread udp([&] { serveHelloReader(hello, out); });
    udp.detach();
    for (;;) {
        const auto target = std::filesystem::path(folder) / "quillbeam-test.epub";
        const auto book = std::filesystem::exists(target) ? std::nullopt : http.file("/Books/Quillbeam/quillbeam-test.epub");
        // Whole or not at all: the test reads the book as soon as it is there.
        if (book) {
            writeAll(target.string() + ".part", *book);
            std::filesystem::rename(target.string() + ".part", target);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

nlohmann::json readJson(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return nullptr;
    return nlohmann::json::parse(readAll(path), nullptr, false);
}

const Rgb kFg = rgbHex("#E6D6C4");
const Rgb kLive = rgbHex("#6AD84A");
const Rgb kDim = rgbHex("#8A5D3D");

// The first line of the Wi-Fi hint under the list box after a discovery that found nothing
// (without the hint, the wide button starts at y 317).
bool hintShown(const PngImage& img) { return img.count(456, 303, 970, 315, kDim, 12) > 80; }

class DevicesWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        skipReason = startDisplayAndNamespaces(display, pair);
        if (!skipReason.empty()) return;
        arrived = std::make_unique<TempDir>();
        const std::string address = pair->a().address;
        const std::string folder = arrived->str();
        reader = std::make_unique<NamespaceChild>(
            runInNamespace(pair->a(), [address, folder](int out) { return serveReader(address, folder, out); }));
        if (!reader->waitForOutput("ready", 5000)) {
            skipReason = "the fake reader did not start";
            return;
        }
        UiSessionOptions options;
        options.shotPrefix = "devices";
        options.netns = pair->b();
        session = std::make_unique<UiSession>(*display, options);
    }
    static void TearDownTestSuite() {
        session.reset();
        reader.reset();
        pair.reset();
        arrived.reset();
        display.reset();
    }
    void SetUp() override {
        if (!skipReason.empty()) GTEST_SKIP() << "SKIPPED LOUDLY: " << skipReason;
        ASSERT_TRUE(session->running()) << session->output();
    }
};

TEST_F(DevicesWindow, DiscoveredReaderIsAddedTestedConfirmedAndBecomesCurrent) {
    // The send box without devices, then the window opened by its shortcut action: it
    // discovers once by itself and lists the reader.
    PngImage img = session->shot("empty");
    ASSERT_FALSE(img.empty()) << session->output();
    ASSERT_TRUE(session->run("action open_devices"));
    // The reader's address in the list box's first row.
    img = session->shotUntil("found", [](const PngImage& shot) { return shot.count(455, 212, 700, 232, kFg, 20) > 50; });
    ASSERT_GT(img.count(455, 212, 700, 232, kFg, 20), 50) << "no reader listed";

    // "add" on the reader's row opens the form on its address; the reader takes CrossPoint
    // HTTP uploads, chosen in the method list.
    img = session->shot("form", "click 952 222\nmove 700 800");
    ASSERT_FALSE(img.empty());
    img = session->shot("methods", "click 684 358\nmove 690 362\nmove 692 362");
    ASSERT_FALSE(img.empty());
    ASSERT_TRUE(session->run("click 560 419\nmove 700 800"));

    // Step 1: the test reaches the reader.
    ASSERT_TRUE(session->run("click 481 507\nmove 700 800"));
    // "connected (N ms). now confirm." under the buttons.
    img = session->shotUntil("tested", [](const PngImage& shot) { return shot.count(455, 528, 985, 548, kLive, 20) > 40; });
    ASSERT_GT(img.count(455, 528, 985, 548, kLive, 20), 40) << "the test did not reach the reader";

    // Step 2: the test book arrives, the device is stored, confirmed and current.
    ASSERT_TRUE(session->run("click 555 507\nmove 700 800"));
    const auto devicesFile = session->dataDir() / "devices.json";
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto doc = readJson(devicesFile);
            return doc.is_array() && doc.size() == 1 && !doc[0]["lastConnectedAt"].get<std::string>().empty();
        },
        10000))
        << session->output();
    const auto devices = readJson(devicesFile);
    EXPECT_EQ(devices[0]["host"], pair->a().address);
    EXPECT_EQ(devices[0]["method"], "crosspoint-http");
    EXPECT_EQ(devices[0]["name"], "X4 Pro");
    const std::string id = devices[0]["id"];
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto settings = readJson(session->dataDir() / "settings.json");
            return settings.is_object() && settings.value("defaultDeviceId", "") == id;
        },
        5000))
        << "the confirmed device becomes the default";
    img = session->shot("confirmed", "move 700 800");
    ASSERT_FALSE(img.empty());

    const auto book = arrived->path() / "quillbeam-test.epub";
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(book); }, 5000));
    if (epubcheckAvailable()) {
        const auto checked = epubcheck({book.string()});
        EXPECT_TRUE(checked.at(book.string()).ok) << checked.at(book.string()).output;
    }
}

}  // namespace

namespace {

// No reader in the other namespace: the window's own discovery finds nothing and says so.
TEST(DevicesWindowWithoutReader, SaysNoDeviceRepliedAndHowToGoOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: the window's discovery needs root to make network namespaces";
    XvfbDisplay screen;
    if (!screen.ok()) GTEST_SKIP() << "SKIPPED LOUDLY: " << screen.why();
    NetnsPair empty;
    if (!empty.ok()) GTEST_SKIP() << "SKIPPED LOUDLY: cannot make network namespaces: " << empty.why();
    UiSessionOptions options;
    options.shotPrefix = "devices";
    options.netns = empty.b();
    UiSession window(screen, options);
    ASSERT_TRUE(window.running()) << window.output();
    ASSERT_TRUE(window.run("action open_devices"));
    // After the listening time, the probe of the small sweep and the name lookup: the Wi-Fi
    // hint in the dim colour between the list box and the wide button.
    const PngImage img = window.shotUntil("none", hintShown, 30000, "move 700 800");
    ASSERT_FALSE(img.empty()) << window.output();
    EXPECT_TRUE(hintShown(img));
}

}  // namespace
