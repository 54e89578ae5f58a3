// The pack builder through the real window under Xvfb, inside a network namespace of the
// test's own: a real MediaWiki and a fake reader run beside the window there. Each wizard step
// is kept as a screenshot; the book, the stored pack and what reaches the reader are checked as
// files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/device.h"
#include "extract/wiki/wiki_api.h"
#include "store/device_store.h"
#include "support/epubcheck.h"
#include "support/fake_reader_http.h"
#include "support/mediawiki_server.h"
#include "support/netns.h"
#include "support/ui_session.h"
#include "support/wait_until.h"
#include "support/zip_reader.h"

namespace fs = std::filesystem;
using namespace qbtest;

namespace {

const Rgb kAmber = rgbHex("#E07942");
const Rgb kLive = rgbHex("#6AD84A");
const Rgb kError = rgbHex("#E0564A");

// Places in the default 1440x900 layout (source column 9..389).
constexpr const char* kModePack = "click 49 125";
constexpr const char* kWikiBox = "click 197 328";
constexpr const char* kScan = "click 47 586";
constexpr const char* kNextBuild = "click 197 799";
constexpr const char* kBuild = "click 197 290";
constexpr const char* kAddBox = "click 150 763";
constexpr const char* kAddButton = "click 334 763";
constexpr const char* kStepScan = "click 70 194";
constexpr const char* kStepBuild = "click 142 194";
constexpr const char* kStepDone = "click 178 194";
constexpr const char* kDepthCombo = "click 116 284";
constexpr const char* kDepthTwo = "click 104 370";
constexpr const char* kSend = "click 1239 13";
constexpr const char* kScanAtDepthTwo = "click 47 627";  // below the depth 2 warning
constexpr const char* kDelayAtDepthTwo = "click 89 498";
constexpr const char* kSelectAll = "click 70 264";
constexpr const char* kCancelAll = "click 340 880";

// The select step is up: its checkmarks stand in the list.
bool selectStepShown(const PngImage& i) { return i.count(30, 340, 75, 560, kAmber, 0) > 100; }
constexpr const char* kAway = "move 760 880";

std::vector<MediaWikiServer::Page> wikiPages() {
    const std::string words = " Ships pass the rocks at night and the keepers watch the sea from the tower.";
    return {
        {"Glass", "Glass is hard." + words},
        {"Lens", "A '''lens''' bends light. It is made of [[Glass]]." + words},
        {"Keeper", "A '''keeper''' tends the light." + words},
        {"Lamp", "A '''lamp''' gives light." + words},
        {"Old lamp", "#REDIRECT [[Lamp]]"},
        {"Foghorn", "A '''foghorn''' sounds in fog." + words},
        {"Lighthouse", "A '''lighthouse''' is a tower with a [[Lens]], a [[Keeper]], an [[Old lamp]] and a "
                       "[[Foghorn]]." + words + "\n== History ==\nOld towers burned wood." + words},
    };
}

struct Fixture {
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<NetnsPair> pair;
    std::unique_ptr<TempDir> work;
    std::unique_ptr<NamespaceChild> services;
    std::unique_ptr<UiSession> session;
    std::string skip;
};
Fixture* fx = nullptr;

// In the window's namespace: the wiki and the reader on its loopback; their addresses go to
// files, and every book the reader gets is copied to the arrived folder.
int serveInNamespace(const fs::path& work, int out) {
    MediaWikiServer wiki(wikiPages());
    if (!wiki.ok()) {
        writeFd(out, "wiki failed: " + wiki.error() + "\n");
        return 1;
    }
    FakeReaderHttp reader;
    reader.start();
    writeAll(work / "api", wiki.apiBase());
    writeAll(work / "reader", std::to_string(reader.port()));
    writeAll(work / "wikilog", wiki.requestLog());
    writeFd(out, "ready\n");
    for (;;) {
        for (const auto& r : reader.requests()) {
            if (r.uploadName.empty()) continue;
            // Copied once and whole: a reader of the folder never sees a half-written book.
            const fs::path arrived = work / "arrived" / r.uploadName;
            if (fs::exists(arrived)) continue;
            if (const auto book = reader.file("/Books/Quillbeam/" + r.uploadName)) {
                writeAll(arrived.string() + ".part", *book);
                fs::rename(arrived.string() + ".part", arrived);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

class PackWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fx = new Fixture;
        if (!MediaWikiServer::missingPackages().empty()) {
            fx->skip = "no real MediaWiki: " + MediaWikiServer::missingPackages();
            return;
        }
        fx->skip = startDisplayAndNamespaces(fx->display, fx->pair);
        if (!fx->skip.empty()) return;
        fx->work = std::make_unique<TempDir>();
        const fs::path work = fx->work->path();
        fs::create_directories(work / "arrived");
        fx->services = std::make_unique<NamespaceChild>(
            runInNamespace(fx->pair->b(), [work](int out) { return serveInNamespace(work, out); }));
        if (!fx->services->waitForOutput("ready", 120000)) {
            fx->skip = "the wiki and the reader did not start in the namespace";
            return;
        }

        // The reader is the saved device; the file chooser is a stand-in zenity.
        const fs::path data = work / "data";
        fs::create_directories(data);
        qb::DeviceProfile reader;
        {
            ScopedEnv env("QB_DATA_DIR", data.string());
            qb::DeviceProfile p;
            p.name = "Shelf reader";
            p.host = "127.0.0.1";
            p.port = std::stoi(readAll(work / "reader"));
            p.method = qb::TransportMethod::crosspointHttp;
            p.targetFolder = "/Books/Quillbeam/";
            reader = qb::store::upsertDevice(p);
        }
        writeAll(data / "settings.json",
                 nlohmann::json{{"helperServerEnabled", false},
                                {"defaultDeviceId", reader.id},
                                {"packLimits", {{"requestDelayMs", 0}, {"maxArticles", 20}}}}
                     .dump());
        writeAll(data / "ui_prefs.json", R"({"toast_seconds": 1.0})");
        const fs::path bin = work / "bin";
        fs::create_directories(bin);
        writeAll(bin / "zenity", "#!/bin/sh\ncase \"$*\" in *--question*) exit 0;; esac\ncat \"" +
                                     (work / "answer").string() + "\"\n");
        fs::permissions(bin / "zenity", fs::perms::owner_all);

        UiSessionOptions options;
        options.env["PATH"] = bin.string() + ":" + std::getenv("PATH");
        options.env[qb::extract::kWikiApiBaseEnv] = readAll(work / "api");
        options.dataDir = data;
        options.shotPrefix = "pack";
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

    // The pages the build step lists as done: a "[done]" tag with the title beside it.
    static std::set<std::string> pagesShownDone(const std::vector<UiText>& texts) {
        std::set<std::string> done;
        for (const UiText& tag : texts) {
            if (tag.text != "[done]" || tag.window.find("##src") == std::string::npos) continue;
            for (const UiText& t : texts)
                if (t.window == tag.window && t.rect[0] > tag.rect[2] && std::abs(t.centreY() - tag.centreY()) < 1)
                    done.insert(t.text);
        }
        return done;
    }
    fs::path work() const { return fx->work->path(); }

    // The newest stored pack's pack.json, null while there is none.
    nlohmann::json storedPack() {
        std::error_code ec;
        nlohmann::json newest;
        for (const auto& e : fs::directory_iterator(ui().dataDir() / "packs", ec)) {
            const auto j = nlohmann::json::parse(readAll(e.path() / "pack.json"), nullptr, false);
            if (j.is_discarded()) continue;
            if (newest.is_null() || j["pack"].value("createdAt", "") > newest["pack"].value("createdAt", "")) newest = j;
        }
        return newest;
    }
    // How often the wiki was asked for the page's text by a page fetch (not by a scan).
    int pageFetches(const std::string& title) {
        std::istringstream log(readAll(readAll(work() / "wikilog")));
        const std::string page = "page=" + title;
        int n = 0;
        for (std::string line; std::getline(log, line);) {
            const std::size_t at = line.find(page);
            const std::size_t end = at + page.size();
            n += at != std::string::npos && (end == line.size() || line[end] == '&') &&
                 line.find("displaytitle") != std::string::npos;
        }
        return n;
    }
    // Takes screenshots until pred holds for one (at most timeoutMs); the last one.
    template <class Pred>
    PngImage shotWhen(const std::string& name, Pred pred, int timeoutMs = 30000) {
        PngImage img;
        for (int waited = 0; waited <= timeoutMs; waited += 400) {
            img = ui().shot(name, kAway);
            if (!img.empty() && pred(img)) return img;
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        ADD_FAILURE() << "the window never showed what " << name << " waits for";
        return img;
    }
};

TEST_F(PackWindow, AWikiRootIsScannedSelectedBuiltExportedAndSent) {
    // Step 1: the root.
    PngImage img = ui().shot("1-root", std::string(kModePack) + "\n" + kAway);
    ASSERT_FALSE(img.empty());
    ASSERT_TRUE(ui().run(std::string(kWikiBox) + "\ntype Lighthouse\nkey enter\n" + kAway));
    img = ui().shot("2-scan", kAway);

    // Step 2 to 3: the scan of the real wiki lists the links, the redirect marked.
    ASSERT_TRUE(ui().run(std::string(kScan) + "\n" + kAway));
    img = shotWhen("3-select", selectStepShown);

    // Depth 2 reads the links of the links too; they are listed unselected.
    ASSERT_TRUE(ui().run(std::string(kStepScan) + "\n" + kDepthCombo + "\n" + kAway));
    ui().shot("2-scan-depth", kAway);
    ASSERT_TRUE(ui().run(std::string(kDepthTwo) + "\n" + kAway));
    ui().shot("2-scan-depth2", kAway);
    ASSERT_TRUE(ui().run(std::string(kScanAtDepthTwo) + "\n" + kAway));
    img = shotWhen("3-select-depth2", selectStepShown);

    // A page the wiki does not have, added by hand: it fails and is listed as missing.
    ASSERT_TRUE(ui().run(std::string(kAddBox) + "\ntype Sunken lighthouse\n" + kAddButton + "\n" + kAway));
    ui().shot("3-select-added", kAway);

    // Step 4: the build; the pack is stored when the book is made.
    ASSERT_TRUE(ui().run(std::string(kNextBuild) + "\n" + kAway));
    ui().shot("4-build", kAway);
    ASSERT_TRUE(ui().run(std::string(kBuild) + "\n" + kAway));
    ASSERT_TRUE(waitUntil([&] { return !storedPack().is_null() && !storedPack().value("fileName", "").empty(); },
                          60000))
        << ui().output();
    img = shotWhen("5-done", [](const PngImage& i) { return i.count(9, 150, 389, 400, kLive, 40) > 40; });
    const nlohmann::json stored = storedPack();
    int failed = 0;
    int done = 0;
    for (const auto& page : stored["pack"]["pages"]) {
        failed += page.value("state", "") == "failed";
        done += page.value("state", "") == "done";
    }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(done, 5);
    bool glass = false;
    for (const auto& page : stored["pack"]["pages"])
        glass |= page["candidate"].value("key", "") == "Glass" && page.value("state", "") == "skipped";
    EXPECT_TRUE(glass) << stored.dump();

    // The build step lists the failed page with its reason.
    img = ui().shot("4-build-failed-page", std::string(kStepBuild) + "\n" + kAway);
    EXPECT_GT(img.count(9, 200, 389, 700, kError, 40), 30);
    ASSERT_TRUE(ui().run(std::string(kStepDone) + "\n" + kAway));

    // The pack view in the preview column.
    img = ui().shot("5-pack-view", kAway);
    EXPECT_GT(img.count(395, 90, 1125, 400, kLive, 40), 30);   // [done] tags
    EXPECT_GT(img.count(395, 90, 1125, 400, kError, 40), 10);  // the [failed] tag

    // Export through the dialog, then the book goes through the validator.
    const fs::path out = work() / "lighthouse.epub";
    writeAll(work() / "answer", out.string() + "\n");
    ASSERT_TRUE(ui().run("action export"));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(out); }, 30000));
    const std::string book = readAll(out);
    EXPECT_NE(zipMember(book, "EPUB/articles/missing.xhtml").find("Sunken lighthouse"), std::string::npos);
    if (epubcheckAvailable()) {
        for (const auto& [path, result] : epubcheck({out.string()})) EXPECT_TRUE(result.ok) << result.output;
    }

    // Send to the reader with the send box.
    ASSERT_TRUE(ui().run(std::string(kSend) + "\n" + kAway));
    const std::string name = storedPack().value("fileName", "");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(work() / "arrived" / name); }, 30000)) << name;
    EXPECT_EQ(readAll(work() / "arrived" / name), book);
    ASSERT_TRUE(waitUntil([&] { return storedPack()["transfers"].size() == 2; }, 10000));
    EXPECT_EQ(storedPack()["transfers"][0].value("deviceName", ""), "Local export");
    EXPECT_EQ(storedPack()["transfers"][1].value("deviceName", ""), "Shelf reader");
    ui().shot("5-sent", kAway);
}

// Runs after the test above, in the same window: a slow build is cancelled half-way and built
// again; pages fetched before the cancel are not asked for again.
TEST_F(PackWindow, ACancelledBuildResumesWithoutFetchingDonePagesAgain) {
    const std::vector<std::string> titles = {"Lighthouse", "Lens", "Keeper", "Lamp", "Foghorn", "Glass"};
    std::map<std::string, int> before;
    for (const auto& t : titles) before[t] = pageFetches(t);
    // A new scan with a delay between requests, every page selected.
    ASSERT_TRUE(ui().run(std::string(kStepScan) + "\n" + kDelayAtDepthTwo + "\nkey ctrl+a\ntype 1200\nkey enter\n" +
                         kAway + "\n" + kScanAtDepthTwo + "\n" + kAway));
    ui().shot("6-slow-scan", kAway);
    shotWhen("6-select", selectStepShown);
    const std::string firstPack = storedPack()["pack"].value("id", "");
    ASSERT_TRUE(ui().run(std::string(kSelectAll) + "\n" + kAway + "\n" + kNextBuild + "\n" + kAway + "\n" + kBuild +
                         "\n" + kAway));
    // Cancelled once Lens is in: the page asked for at that moment (if any) was not.
    const auto lensDone = [](const std::vector<UiText>& texts) { return pagesShownDone(texts).count("Lens") > 0; };
    ASSERT_TRUE(lensDone(ui().textsUntil("6-lens-done", lensDone, 60000, kAway))) << ui().output();
    ASSERT_TRUE(ui().run(std::string(kCancelAll) + "\n" + kAway));
    // Nothing more arrives once the build has ended.
    ASSERT_TRUE(ui().waitIdle("6-cancelled", kAway)) << ui().output();
    const std::set<std::string> done = pagesShownDone(ui().texts(kAway));
    std::map<std::string, int> atCancel;
    int fetchedBeforeResume = 0;
    for (const auto& t : titles) {
        atCancel[t] = pageFetches(t);
        fetchedBeforeResume += atCancel[t] - before[t];
    }
    EXPECT_GE(fetchedBeforeResume, 2);
    EXPECT_LT(fetchedBeforeResume, 6);
    EXPECT_GE(done.size(), 2u);

    ASSERT_TRUE(ui().run(std::string(kBuild) + "\n" + kAway));
    ASSERT_TRUE(waitUntil([&] { return storedPack()["pack"].value("id", "") != firstPack; }, 60000));
    shotWhen("6-resumed", [](const PngImage& i) { return i.count(9, 150, 389, 400, kLive, 40) > 40; });
    // A page fetched before the cancel is not asked for again; each other one is, once.
    for (const auto& t : titles) {
        if (done.count(t))
            EXPECT_EQ(pageFetches(t) - before[t], 1) << t;
        else
            EXPECT_EQ(pageFetches(t) - atCancel[t], 1) << t;
    }
}

}  // namespace
