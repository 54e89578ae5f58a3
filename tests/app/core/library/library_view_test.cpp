// What the library window shows of entries and packs, and how its selection follows clicks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/app.h"
#include "app/core/library/library_view.h"

namespace {

using qb::app::App;
using ::testing::ElementsAre;

qb::LibraryEntry entry(const std::string& id) {
    qb::LibraryEntry e;
    e.article.id = id;
    return e;
}

qb::TransferRecord record(bool ok, const std::string& at = "2024-05-01T09:30:00Z") {
    qb::TransferRecord r;
    r.ok = ok;
    r.at = at;
    r.method = qb::TransportMethod::crosspointHttp;
    r.deviceName = "X4";
    return r;
}

TEST(LibraryView, ClicksSelectOneRowOrToggleWithCtrlAndToolbarIdsKeepTableOrder) {
    App app;
    app.libraryEntries = {entry("n"), entry("m"), entry("o")};  // newest first
    struct Step {
        const char* id;
        bool ctrl;
        std::vector<std::string> ids;
    };
    const Step steps[] = {
        {"o", false, {"o"}},
        {"n", true, {"n", "o"}},
        {"m", true, {"n", "m", "o"}},
        {"n", true, {"m", "o"}},  // a selected row toggled off; the others stay
        {"o", false, {"o"}},      // a plain click on a row of several leaves that row alone
        {"o", true, {}},
    };
    for (const Step& s : steps) {
        qb::app::clickLibraryRow(app, s.id, s.ctrl);
        EXPECT_EQ(qb::app::selectedLibraryIds(app), s.ids) << s.id << (s.ctrl ? " ctrl" : "");
    }
    // Ids of rows that are not listed are not acted on.
    app.librarySelection = {"gone", "m"};
    EXPECT_THAT(qb::app::selectedLibraryIds(app), ElementsAre("m"));
}

// A send re-sorts the rows (the sent entry is the newest): the selection stays on the entries
// that were chosen, wherever their rows went, and the toolbar acts on them in the new order.
TEST(LibraryView, SelectionFollowsTheEntriesAcrossAReSort) {
    App app;
    app.libraryEntries = {entry("n"), entry("m"), entry("o")};
    qb::app::clickLibraryRow(app, "o", false);
    qb::app::clickLibraryRow(app, "m", true);
    app.libraryEntries = {entry("o"), entry("n"), entry("m")};
    EXPECT_THAT(qb::app::selectedLibraryIds(app), ElementsAre("o", "m"));
    app.libraryEntries = {entry("m"), entry("o"), entry("n")};
    EXPECT_THAT(qb::app::selectedLibraryIds(app), ElementsAre("m", "o"));
}

TEST(LibraryView, SendsCountSuccessesOfAllRecords) {
    qb::LibraryEntry e = entry("a");
    EXPECT_EQ(qb::app::sendsText(e), "0/0");
    e.transfers = {record(true), record(false), record(true)};
    EXPECT_EQ(qb::app::sendsText(e), "2/3");
}

TEST(LibraryView, PackLinesTellCountsSaveTimeFileAndLastSend) {
    qb::Pack pack;
    pack.title = "Harbours";
    pack.updatedAt = "2024-06-02T14:05:59Z";
    qb::PackPage done;
    done.state = qb::PackPageState::done;
    done.article = qb::Article{};
    done.article->wordCount = 120;
    qb::PackPage doneWithoutArticle;
    doneWithoutArticle.state = qb::PackPageState::done;
    qb::PackPage failed;
    failed.state = qb::PackPageState::failed;
    failed.article = qb::Article{};
    failed.article->wordCount = 999;
    pack.pages = {done, doneWithoutArticle, failed, done};
    EXPECT_EQ(qb::app::packCountsLine(pack), "wikipedia pack - 2 articles - 240 words");
    pack.kind = qb::PackKind::web;
    EXPECT_EQ(qb::app::packCountsLine(pack), "web pack - 2 articles - 240 words");
    pack.pages.pop_back();
    EXPECT_EQ(qb::app::packCountsLine(pack), "web pack - 1 article - 120 words");

    // Never exported or sent: only the save time, and no send line.
    EXPECT_EQ(qb::app::packSavedLine(pack, nullptr), "saved 2024-06-02T14:05");
    qb::store::PackTransfers files;
    EXPECT_EQ(qb::app::packSavedLine(pack, &files), "saved 2024-06-02T14:05");
    bool ok = true;
    EXPECT_EQ(qb::app::packLastSendLine(&files, &ok), "");
    EXPECT_EQ(qb::app::packLastSendLine(nullptr, &ok), "");

    files.fileName = "Harbours.epub";
    EXPECT_EQ(qb::app::packSavedLine(pack, &files), "saved 2024-06-02T14:05 - Harbours.epub");
    // The last record decides, even after an earlier success.
    files.transfers = {record(true), record(false, "2024-06-03T08:00:10Z")};
    EXPECT_EQ(qb::app::packLastSendLine(&files, &ok), "last send: 2024-06-03T08:00 via crosspoint-http to X4, failed");
    EXPECT_FALSE(ok);
    files.transfers.push_back(record(true, "2024-06-04T08:00:10Z"));
    EXPECT_EQ(qb::app::packLastSendLine(&files, &ok), "last send: 2024-06-04T08:00 via crosspoint-http to X4, ok");
    EXPECT_TRUE(ok);

    // Times written by hand in other scripts keep their first 16 characters whole.
    pack.updatedAt = "2024年06月02日 14時05分59秒";
    EXPECT_EQ(qb::app::packSavedLine(pack, nullptr), "saved 2024年06月02日 14時0");
    files.transfers = {record(true, "14:05, 2 июня 2024")};
    EXPECT_EQ(qb::app::packLastSendLine(&files, &ok), "last send: 14:05, 2 июня 20 via crosspoint-http to X4, ok");
}

TEST(LibraryView, PackReexportSuggestsTheStoredNameElseTheSanitisedTitle) {
    qb::Pack pack;
    pack.title = "Ships: old/new?";
    qb::store::PackTransfers files;
    const std::string fromTitle = qb::app::packReexportName(pack, &files);
    EXPECT_THAT(fromTitle, ::testing::EndsWith(".epub"));
    EXPECT_EQ(fromTitle.find_first_of(":/?"), std::string::npos);
    EXPECT_EQ(qb::app::packReexportName(pack, nullptr), fromTitle);
    pack.title.clear();
    EXPECT_EQ(qb::app::packReexportName(pack, nullptr), "untitled.epub");
    files.fileName = "Stored name.epub";
    EXPECT_EQ(qb::app::packReexportName(pack, &files), "Stored name.epub");
}

}  // namespace
