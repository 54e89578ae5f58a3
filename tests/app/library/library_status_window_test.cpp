// The Library window's table keeps its place under the pointer while job rows and status lines
// come and go: a send to the fake CrossPoint reader (in the other namespace of the test) shows
// them and re-sorts the rows, and a Delete aimed where a row was seen deletes that row's entry.
// Positions come from the texts the window reports it drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "core/helpers.h"
#include "store/device_store.h"
#include "store/library_store.h"
#include "store/settings_store.h"
#include "support/fake_reader_http.h"
#include "support/netns.h"
#include "support/ui_session.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;
using namespace qbtest;

namespace {

// Oldest last: the table lists the newest first.
const std::vector<std::string> kTitles = {"Anchor Bay", "Breakwater Nights", "Coral Shelf"};

struct Fixture {
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<NetnsPair> pair;
    std::unique_ptr<TempDir> work;
    std::unique_ptr<NamespaceChild> reader;
    std::unique_ptr<UiSession> session;
    std::map<std::string, std::string> ids;  // by title
    std::string skip;
};
Fixture* fx = nullptr;

void fillDataFolder(const fs::path& data, const std::string& readerAddress) {
    ScopedEnv env("QB_DATA_DIR", data.string());
    for (std::size_t i = 0; i < kTitles.size(); ++i) {
        qb::LibraryEntry entry;
        entry.article.id = qb::newUuid();
        entry.article.title = kTitles[i];
        entry.article.siteName = "coast.example";
        entry.article.sourceUrl = "http://127.0.0.1:9/story/" + std::to_string(i);
        entry.article.bodyHtml = "<p>The tide turns twice a day.</p>";
        entry.article.wordCount = 6;
        entry.fileName = kTitles[i] + ".epub";
        entry.lastFormat = qb::OutputFormat::epub;
        entry.savedAt = entry.updatedAt = "2024-05-0" + std::to_string(9 - i) + "T09:30:00Z";
        qb::store::saveLibraryEntry(entry, nullptr);
        fx->ids[kTitles[i]] = entry.article.id;
    }
    qb::DeviceProfile reader;
    reader.name = "X4 Desk";
    reader.method = qb::TransportMethod::crosspointHttp;
    reader.host = readerAddress;
    reader.port = 80;
    qb::Settings settings;
    settings.helperServerEnabled = false;
    settings.defaultDeviceId = qb::store::upsertDevice(reader).id;
    qb::store::saveSettings(settings);
}

class LibraryStatusWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fx = new Fixture;
        fx->skip = startDisplayAndNamespaces(fx->display, fx->pair);
        if (!fx->skip.empty()) return;
        fx->work = std::make_unique<TempDir>();
        const std::string address = fx->pair->a().address;
        fx->reader = std::make_unique<NamespaceChild>(runInNamespace(fx->pair->a(), [address](int out) {
            FakeReaderHttp http;
            http.start(address, 80);
            writeFd(out, "ready\n");
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
            return 0;
        }));
        if (!fx->reader->waitForOutput("ready", 20000)) {
            fx->skip = "the fake reader did not start";
            return;
        }
        const fs::path data = fx->work->path() / "data";
        fillDataFolder(data, address);
        UiSessionOptions options;
        options.shotPrefix = "library-status";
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
};

// The rows of the table, top first (the titles in the Library window).
std::vector<UiText> rowsOf(const std::vector<UiText>& texts) {
    std::vector<UiText> rows;
    for (const UiText& t : texts)
        if (t.window.find("Library") != std::string::npos &&
            std::find(kTitles.begin(), kTitles.end(), t.text) != kTitles.end())
            rows.push_back(t);
    std::sort(rows.begin(), rows.end(), [](const UiText& a, const UiText& b) { return a.rect[1] < b.rect[1]; });
    return rows;
}

const UiText* findIn(const std::vector<UiText>& texts, const std::string& text) {
    for (const UiText& t : texts)
        if (t.text == text && t.window.find("Library") != std::string::npos) return &t;
    return nullptr;
}

std::string clickAt(float x, float y) { return "click " + std::to_string(x) + " " + std::to_string(y) + "\n"; }

bool entryStored(const std::string& title) {
    return fs::exists(fx->session->dataDir() / "library" / fx->ids.at(title) / "entry.json");
}

TEST_F(LibraryStatusWindow, RowsStayPutWhileStatusLinesComeAndADeleteHitsTheRowAimedAt) {
    // Texts of frames until pred holds for one (at most 30 s); every frame's rows are kept.
    std::vector<std::vector<UiText>> frames;
    const auto until = [&](const std::string& script, const std::function<bool(const std::vector<UiText>&)>& pred) {
        std::vector<UiText> texts = ui().texts(script + "\nmove 1400 880", "frame");
        frames.push_back(rowsOf(texts));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!pred(texts) && std::chrono::steady_clock::now() < deadline) {
            texts = ui().texts("move 1400 880", "frame");
            frames.push_back(rowsOf(texts));
        }
        return texts;
    };
    std::vector<UiText> texts = until("action open_library", [](const std::vector<UiText>& now) {
        return rowsOf(now).size() == 3 && !findIn(now, "Read library");
    });
    const std::vector<UiText> seen = rowsOf(texts);  // where the user sees the rows
    ASSERT_EQ(seen.size(), 3u);
    ASSERT_EQ(seen[2].text, "Coral Shelf");
    frames.clear();

    // The oldest entry sent: job rows and "Sent 1 of 1." show, and the entry moves to the top.
    const UiText* send = findIn(texts, "Send");
    ASSERT_NE(send, nullptr);
    texts = until(clickAt(seen[2].centreX(), seen[2].centreY()) + clickAt(send->centreX(), send->centreY()),
                  [](const std::vector<UiText>& now) {
                      const std::vector<UiText> rows = rowsOf(now);
                      return findIn(now, "Sent 1 of 1.") && !rows.empty() && rows[0].text == "Coral Shelf" &&
                             !findIn(now, "Read library");
                  });
    ui().shot("sent");
    ASSERT_NE(findIn(texts, "Sent 1 of 1."), nullptr) << ui().output();
    const std::vector<UiText> sorted = rowsOf(texts);
    ASSERT_EQ(sorted.size(), 3u);
    ASSERT_EQ(sorted[0].text, "Coral Shelf");
    // In every frame drawn meanwhile, each row stood where a row was seen before.
    for (const std::vector<UiText>& rows : frames) {
        ASSERT_EQ(rows.size(), 3u);
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR(rows[i].rect[1], seen[i].rect[1], 0.5) << rows[i].text;
    }

    // A Delete aimed at the second row, where it was seen, deletes the entry that row now shows.
    const std::string aimed = sorted[1].text;
    const UiText* remove = findIn(texts, "Delete");
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(ui().run(clickAt(seen[1].centreX(), seen[1].centreY()) + clickAt(remove->centreX(), remove->centreY())));
    ASSERT_TRUE(waitUntil([&] { return !entryStored(aimed); })) << aimed << " was not deleted\n" << ui().output();
    for (const std::string& title : kTitles) {
        if (title != aimed) {
            EXPECT_TRUE(entryStored(title)) << title;
        }
    }
}

}  // namespace
