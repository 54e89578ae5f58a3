/*
 * Checks the library store from both sides: a test writes entry.json by hand or through
 * saveLibraryEntry, then compares the text on disk with what the store's loaders return. The
 * helpers get, put, at and exists work with paths below the test's data folder. The cases pin down
 * a few rules: the folder name decides the id, stored transfers survive a save that lacks them,
 * images change only when a map is passed, and unusable input reads as a missing entry or as
 * defaults.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json_forms.h"
#include "data_dir_fixture.h"
#include "store/library_store.h"
#include "store/pack_store.h"

namespace {

using nlohmann::json;
using qb::LibraryEntry;
using Images = std::map<std::string, std::string>;

class LibraryStoreTest : public storetest::DataDirTest {
protected:
    // Leaves both time stamps and the transfers empty, so a plain save shows what the store fills
    // in or keeps by itself.
    static LibraryEntry entry(const std::string& id, const std::string& title = "Title") {
        LibraryEntry e;
        e.article.id = id;
        e.article.title = title;
        e.article.bodyHtml = "<p>Body of " + title + "</p>";
        e.article.tags = {"a", "b"};
        e.fileName = title + ".epub";
        return e;
    }
    // Two calls with the same arguments give records equal in all members. The tests for records
    // without an id depend on that to tell a repeat from a new record.
    static qb::TransferRecord record(const std::string& id, const std::string& fileName = "f.epub") {
        qb::TransferRecord r;
        r.id = id;
        r.deviceName = "Reader";
        r.method = qb::TransportMethod::crosspointHttp;
        r.fileName = fileName;
        r.bytes = 1000;
        r.ok = true;
        r.at = "2024-01-01T00:00:00Z";
        return r;
    }
    // Parses strictly, so a missing or broken file throws and fails the test instead of reading as
    // an empty document.
    json entryJson(const std::string& id) const { return json::parse(get("library/" + id + "/entry.json")); }
    static std::vector<std::string> ids(const std::vector<LibraryEntry>& list) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e.article.id);
        return out;
    }
};

TEST_F(LibraryStoreTest, WithoutLibraryFolderEverythingIsEmptyAndQuiet) {
    EXPECT_TRUE(qb::store::listLibraryEntries().empty());
    EXPECT_FALSE(qb::store::loadLibraryEntry("abc").has_value());
    EXPECT_TRUE(qb::store::loadEntryImages("abc").empty());
    // Deleting and clearing what does not exist must neither throw nor create the library folder,
    // which the last line checks.
    qb::store::deleteLibraryEntry("abc");
    qb::store::clearLibrary();
    EXPECT_FALSE(exists("library"));
}

TEST_F(LibraryStoreTest, PathsBelowTheDataFolder) {
    // No entry is saved first: the paths are put together from the data folder and the id and need
    // not exist.
    EXPECT_EQ(qb::store::libraryDir(), dir.str() + "/library");
    EXPECT_EQ(qb::store::entryDir("x1"), dir.str() + "/library/x1");
    EXPECT_EQ(qb::store::entryFile("x1"), dir.str() + "/library/x1/entry.json");
}

TEST_F(LibraryStoreTest, SaveWritesSixMembersAndLoadsBack) {
    LibraryEntry e = entry("art-1", "Caf\xC3\xA9");
    e.lastFormat = qb::OutputFormat::md;
    // Sets members beyond the helper's, so the comparison of the whole entry further down covers
    // them too.
    e.article.toc = {{"h1", 2, "Intro"}};
    e.article.images = {{"http://x/i.png", "alt"}};
    e.article.inputKind = qb::InputKind::markdown;
    qb::store::saveLibraryEntry(e);

    const std::string text = get("library/art-1/entry.json");
    const json doc = json::parse(text);
    std::vector<std::string> keys;
    // The JSON object keeps its keys sorted by name, so the expected list is alphabetical and not
    // in the order of writing.
    for (const auto& [k, v] : doc.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"article", "fileName", "lastFormat", "savedAt", "transfers", "updatedAt"}));
    EXPECT_EQ(doc["lastFormat"], "md");
    EXPECT_TRUE(doc["transfers"].is_array());
    // An escaped character would parse to the same value, so only the raw text can tell the two
    // forms apart.
    EXPECT_NE(text.find("Caf\xC3\xA9"), std::string::npos);  // written as UTF-8, not escaped

    const auto back = qb::store::loadLibraryEntry("art-1");
    ASSERT_TRUE(back);
    // Turning the loaded entry back into JSON compares all written members at once, the transfers
    // and the time stamps included.
    EXPECT_EQ(qb::store::entryToJson(*back), doc);
    EXPECT_FALSE(back->savedAt.empty());
    // Both stamps were empty on this first save, so the store must give them the same time.
    EXPECT_EQ(back->savedAt, back->updatedAt);
}

TEST_F(LibraryStoreTest, BadIdsAreRefusedBeforeAnythingIsWritten) {
    // An empty id has a message of its own; the others repeat the refused id at the end.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "The library entry has no article id."},
        {"../x", "The article id contains characters that are not allowed: ../x"},
        {"a b", "The article id contains characters that are not allowed: a b"},
        {"a/b", "The article id contains characters that are not allowed: a/b"},
        {"..", "The article id contains characters that are not allowed: .."},
    };
    for (const auto& [id, message] : cases) {
        try {
            qb::store::saveLibraryEntry(entry(id));
            ADD_FAILURE() << "no error for id " << id;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    EXPECT_FALSE(exists("library"));
    // Joined to the library folder, the id ../x would land here, directly in the data folder.
    EXPECT_FALSE(exists("x"));
}

TEST_F(LibraryStoreTest, SavedAtIsKeptFromTheStoredEntryOrGiven) {
    LibraryEntry first = entry("a");
    // Order of precedence for savedAt: a value given by the caller wins, then the stored one, and
    // only then would a new time be used. The three saves below start from 2020, keep 2020 when
    // nothing is given, and end with 2019.
    first.savedAt = "2020-01-01T00:00:00Z";
    first.updatedAt = "2020-01-02T00:00:00Z";
    qb::store::saveLibraryEntry(first);
    // A given updatedAt is written as it stands and not replaced by the current time.
    EXPECT_EQ(entryJson("a")["updatedAt"], "2020-01-02T00:00:00Z");

    qb::store::saveLibraryEntry(entry("a"));  // empty stamps
    auto doc = entryJson("a");
    EXPECT_EQ(doc["savedAt"], "2020-01-01T00:00:00Z");
    // Unlike savedAt, an empty updatedAt is not taken from the stored entry; it gets a new time.
    EXPECT_NE(doc["updatedAt"], "2020-01-02T00:00:00Z");

    LibraryEntry given = entry("a");
    given.savedAt = "2019-09-09T00:00:00Z";
    qb::store::saveLibraryEntry(given);
    EXPECT_EQ(entryJson("a")["savedAt"], "2019-09-09T00:00:00Z");
}

TEST_F(LibraryStoreTest, SaveKeepsStoredTransfersAndAddsNewOnes) {
    LibraryEntry e = entry("a");
    e.transfers = {record("t1"), record("t2"), record("t3")};
    qb::store::saveLibraryEntry(e);

    // A save from a copy that lacks the stored records keeps them.
    LibraryEntry bare = entry("a", "New title");
    qb::store::saveLibraryEntry(bare);
    auto back = qb::store::loadLibraryEntry("a");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->article.title, "New title");
    ASSERT_EQ(back->transfers.size(), 3u);

    // Records the caller carries over are not doubled; new ones are appended.
    LibraryEntry carried = *back;
    carried.transfers.push_back(record("t4"));
    // A record without an id cannot be recognised by id, so the second save must find it by its
    // other members.
    carried.transfers.push_back(record(""));
    qb::store::saveLibraryEntry(carried);
    // The first save adds t4 and the record without id to the stored three, making five. This one
    // finds all five already stored and must add nothing.
    qb::store::saveLibraryEntry(carried);
    back = qb::store::loadLibraryEntry("a");
    std::vector<std::string> got;
    for (const auto& t : back->transfers) got.push_back(t.id);
    // Stored records come first in their old order, and new ones follow in the order given.
    EXPECT_EQ(got, (std::vector<std::string>{"t1", "t2", "t3", "t4", ""}));
}

TEST_F(LibraryStoreTest, RecordsWithoutIdAreKeptWhenOneMemberDiffers) {
    using Change = void (*)(qb::TransferRecord&);
    // Each row changes one member of a record without id. Lambdas that capture nothing convert to
    // plain function pointers, so they fit in this array. A new member of the record that should
    // count as a difference needs a row here.
    const std::pair<const char*, Change> cases[] = {
        {"at", [](qb::TransferRecord& r) { r.at = "2024-01-01T00:00:01Z"; }},
        {"bytes", [](qb::TransferRecord& r) { r.bytes = 1001; }},
        {"ok", [](qb::TransferRecord& r) { r.ok = false; }},
        {"error", [](qb::TransferRecord& r) { r.error = "Timed out."; }},
        {"fileName", [](qb::TransferRecord& r) { r.fileName = "g.epub"; }},
        {"deviceName", [](qb::TransferRecord& r) { r.deviceName = "Other"; }},
        {"deviceId", [](qb::TransferRecord& r) { r.deviceId = "d2"; }},
        {"articleId", [](qb::TransferRecord& r) { r.articleId = "b"; }},
        {"method", [](qb::TransferRecord& r) { r.method = qb::TransportMethod::webdav; }},
        {"format", [](qb::TransferRecord& r) { r.format = qb::OutputFormat::html; }},
    };
    int n = 0;
    for (const auto& [member, change] : cases) {
        SCOPED_TRACE(member);
        // A new entry for each row, so records stored by one case cannot match those of the next.
        const std::string id = "e" + std::to_string(n++);
        LibraryEntry e = entry(id);
        e.transfers = {record("")};
        qb::store::saveLibraryEntry(e);

        // The same record again is not doubled; one that differs in this member is added.
        qb::TransferRecord other = record("");
        change(other);
        // The stored list goes from one record to two with the first save below, and the second
        // save leaves it at two. If the changed member were ignored in the comparison, the count
        // would stay at one.
        e.transfers = {record(""), other};
        qb::store::saveLibraryEntry(e);
        qb::store::saveLibraryEntry(e);
        const auto back = qb::store::loadLibraryEntry(id);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->transfers.size(), 2u);
        // Compared as JSON, so the whole record counts, and the unchanged one must still come
        // first.
        EXPECT_EQ(qb::transferToJson(back->transfers[0]), qb::transferToJson(record("")));
        EXPECT_EQ(qb::transferToJson(back->transfers[1]), qb::transferToJson(other));
    }
}

TEST_F(LibraryStoreTest, ImagesAreReplacedWhenGivenAndKeptWhenNot) {
    // The map sorts by address, so a.png comes first and becomes 001.bin although it is listed
    // second. The explicit length of 3 keeps the zero byte; without it the string would end after
    // the first A.
    const Images first = {{"http://x/b.png", "BBB"}, {"http://x/a.png", std::string("A\0A", 3)}};
    qb::store::saveLibraryEntry(entry("a"), &first);
    EXPECT_EQ(qb::store::loadEntryImages("a"), first);
    EXPECT_EQ(get("library/a/images/001.bin"), std::string("A\0A", 3));

    qb::store::saveLibraryEntry(entry("a"));  // no images: untouched
    EXPECT_EQ(qb::store::loadEntryImages("a"), first);

    const Images second = {{"http://x/c.png", "CCC"}};
    qb::store::saveLibraryEntry(entry("a"), &second);
    EXPECT_EQ(qb::store::loadEntryImages("a"), second);
    // The second set has one image, so a 002.bin still present would mean that the new files were
    // laid over the old folder instead of replacing it.
    EXPECT_FALSE(exists("library/a/images/002.bin"));

    // An empty map is not the same as no map: it removes the stored images, while a null pointer
    // leaves them alone.
    const Images none;
    qb::store::saveLibraryEntry(entry("a"), &none);
    EXPECT_FALSE(exists("library/a/images"));
    EXPECT_TRUE(qb::store::loadEntryImages("a").empty());
    // Nothing but the entry file and no staging folders remain.
    std::vector<std::string> names;
    for (const auto& d : std::filesystem::directory_iterator(at("library/a"))) names.push_back(d.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"entry.json"});
}

TEST_F(LibraryStoreTest, ImageIndexWithUnsafeOrWrongValuesGivesTheRest) {
    qb::store::saveLibraryEntry(entry("a"));
    put("library/a/images/001.bin", "one");
    // Lies one level above the images folder, just where the third index value points.
    put("library/a/secret.bin", "secret");
    put("library/a/images/index.json",
        R"({"http://1": "001.bin", "http://2": 5, "http://3": "../secret.bin", "http://4": "missing.bin"})");
    // Only the first address is left: the second value is not a string, the third leaves the
    // images folder and the fourth names a file that does not exist. One bad value must not cost
    // the good ones.
    EXPECT_EQ(qb::store::loadEntryImages("a"), (Images{{"http://1", "one"}}));
    // This path leads to the entry that was just read, so the empty result comes from refusing the
    // id and not from a missing folder.
    EXPECT_TRUE(qb::store::loadEntryImages("../library/a").empty());
}

TEST_F(LibraryStoreTest, AddTransferRecordAppendsAndStampsTheEntry) {
    LibraryEntry e = entry("a");
    e.savedAt = "2020-01-01T00:00:00Z";
    e.updatedAt = "2020-01-01T00:00:00Z";
    e.lastFormat = qb::OutputFormat::txt;
    qb::store::saveLibraryEntry(e);

    qb::TransferRecord given = record("keep-id");
    // A record belongs to the entry it is added to, so this value must be replaced by "a", while
    // the given id and time stay.
    given.articleId = "someone-else";
    qb::store::addTransferRecord("a", given);
    // Has neither id nor time, so the store must fill both: 36 characters is the length of a UUID
    // in text form, and 20 that of a time such as 2024-01-01T00:00:00Z.
    qb::TransferRecord blank;
    qb::store::addTransferRecord("a", blank);

    const auto back = qb::store::loadLibraryEntry("a");
    ASSERT_TRUE(back);
    ASSERT_EQ(back->transfers.size(), 2u);
    EXPECT_EQ(back->transfers[0].id, "keep-id");
    EXPECT_EQ(back->transfers[0].at, "2024-01-01T00:00:00Z");
    EXPECT_EQ(back->transfers[0].articleId, "a");
    EXPECT_EQ(back->transfers[1].id.size(), 36u);
    EXPECT_EQ(back->transfers[1].at.size(), 20u);
    EXPECT_EQ(back->transfers[1].articleId, "a");
    // Adding a transfer changes updatedAt only; savedAt, the file name and the format stay as they
    // were.
    EXPECT_EQ(back->savedAt, "2020-01-01T00:00:00Z");
    EXPECT_EQ(back->fileName, "Title.epub");
    EXPECT_EQ(back->lastFormat, qb::OutputFormat::txt);
    // Time stamps of this fixed layout sort as text in the order of time, so comparing strings is
    // enough.
    EXPECT_GT(back->updatedAt, "2020-01-01T00:00:00Z");
}

TEST_F(LibraryStoreTest, AddTransferRecordWithoutEntryThrowsAndWritesNothing) {
    for (const std::string id : {"nope", "../x", ""}) {
        try {
            qb::store::addTransferRecord(id, record("t"));
            ADD_FAILURE() << id;
        } catch (const std::runtime_error& e) {
            // A missing entry and a refused id give the same message, even for the empty id, where
            // nothing stands before the full stop.
            EXPECT_EQ(std::string(e.what()), "No library entry with id " + id + ".");
        }
    }
    EXPECT_FALSE(exists("library"));
}

TEST_F(LibraryStoreTest, AddTransferRecordDropsUnknownMembers) {
    // The file has no transfers member at all, so the new record must also start the list.
    put("library/a/entry.json", R"({"article": {"title": "T"}, "extra": 1, "fileName": "f"})");
    qb::store::addTransferRecord("a", record("t"));
    const json doc = entryJson("a");
    // Only known members are written back. addPackTransfer differs here: it leaves unknown members
    // of pack.json in place.
    EXPECT_FALSE(doc.contains("extra"));
    EXPECT_EQ(doc["fileName"], "f");
    EXPECT_EQ(doc["transfers"].size(), 1u);
}

TEST_F(LibraryStoreTest, ListingSkipsUnusableFoldersAndSortsNewestFirst) {
    // Usable content, so the entries written with it can be skipped only for their place: a space
    // or a dot in the folder name, or a plain file instead of a folder.
    const std::string good = R"({"article": {"id": "x"}, "updatedAt": "2024-01-01T00:00:00Z"})";
    put("library/my entry/entry.json", good);
    put("library/a.b/entry.json", good);
    put("library/plainfile", good);
    put("library/empty/entry.json", "");
    put("library/broken/entry.json", R"({"article": {)");
    put("library/array/entry.json", "[]");
    put("library/null/entry.json", "null");
    std::filesystem::create_directories(at("library/nofile"));
    // An empty object is still an entry. With no updatedAt it sorts behind those that have one.
    put("library/bare/entry.json", "{}");
    put("library/old/entry.json", R"({"updatedAt": "2023-01-01T00:00:00Z", "savedAt": "2023-01-01T00:00:00Z"})");
    // This entry and the next share their updatedAt, so savedAt decides and the later one, from
    // 2023, comes first.
    put("library/tie_early/entry.json", R"({"updatedAt": "2024-01-01T00:00:00Z", "savedAt": "2022-01-01T00:00:00Z"})");
    put("library/tie_late/entry.json", R"({"updatedAt": "2024-01-01T00:00:00Z", "savedAt": "2023-06-01T00:00:00Z"})");
    // Has the oldest savedAt of the dated entries but the latest updatedAt, which shows that
    // savedAt counts only in a tie.
    put("library/newest/entry.json", R"({"updatedAt": "2025-01-01T00:00:00Z", "savedAt": "2000-01-01T00:00:00Z"})");

    const auto list = qb::store::listLibraryEntries();
    EXPECT_EQ(ids(list), (std::vector<std::string>{"newest", "tie_late", "tie_early", "old", "bare"}));
    // Loading refuses the same folder names that the listing skips, so the two agree on what an
    // entry is.
    EXPECT_FALSE(qb::store::loadLibraryEntry("my entry"));
    EXPECT_FALSE(qb::store::loadLibraryEntry("a.b"));
    const LibraryEntry& bare = list.back();
    EXPECT_EQ(bare.fileName, "");
    EXPECT_EQ(bare.lastFormat, qb::OutputFormat::epub);
    EXPECT_TRUE(bare.transfers.empty());
    EXPECT_EQ(bare.article.language, "en");
}

TEST_F(LibraryStoreTest, FolderNameIsTheEntryIdWhateverTheFileSays) {
    // The id in the file looks like a path. Were it used, saving the loaded entry would aim at
    // another folder.
    put("library/real/entry.json", R"({"article": {"id": "../../etc", "title": "T"}})");
    const auto e = qb::store::loadLibraryEntry("real");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->article.id, "real");
    EXPECT_EQ(qb::store::listLibraryEntries().at(0).article.id, "real");
    // Saving what was loaded writes back into the same folder.
    qb::store::saveLibraryEntry(*e);
    EXPECT_EQ(entryJson("real")["article"]["id"], "real");
}

struct MemberCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char* name;
    std::string text;
    // Gets the loaded entry. A fatal assertion in it leaves only the check itself, which is the
    // last step of the test anyway.
    std::function<void(const LibraryEntry&)> check;
};

class LibraryMemberTable : public LibraryStoreTest, public ::testing::WithParamInterface<MemberCase> {};

TEST_P(LibraryMemberTable, ReadsWithDefaults) {
    put("library/e1/entry.json", GetParam().text);
    const auto e = qb::store::loadLibraryEntry("e1");
    // The texts in the table are all JSON objects, so the entry must load whatever its members
    // hold; a wrong member costs only itself.
    ASSERT_TRUE(e);
    GetParam().check(*e);
}

// One row for each way in which a member can be wrong: unknown value, wrong type, null, wrong case
// or out of range. Format names and keys are matched with their case, so "HTML" gives the default
// epub while "html" is accepted.
INSTANTIATE_TEST_SUITE_P(
    Members, LibraryMemberTable,
    ::testing::Values(
        MemberCase{"unknown_format", R"({"lastFormat": "pdf"})",
                   [](const LibraryEntry& e) { EXPECT_EQ(e.lastFormat, qb::OutputFormat::epub); }},
        MemberCase{"format_case", R"({"lastFormat": "HTML"})",
                   [](const LibraryEntry& e) { EXPECT_EQ(e.lastFormat, qb::OutputFormat::epub); }},
        MemberCase{"format_html", R"({"lastFormat": "html"})",
                   [](const LibraryEntry& e) { EXPECT_EQ(e.lastFormat, qb::OutputFormat::html); }},
        MemberCase{"file_name_number", R"({"fileName": 12})", [](const LibraryEntry& e) { EXPECT_EQ(e.fileName, ""); }},
        MemberCase{"transfers_object", R"({"transfers": {"id": "t"}})",
                   [](const LibraryEntry& e) { EXPECT_TRUE(e.transfers.empty()); }},
        MemberCase{"transfers_number_item", R"({"transfers": [1]})",
                   [](const LibraryEntry& e) {
                       // An item that is not an object still counts as a record, with the default
                       // for each member, so the length of the list is kept.
                       ASSERT_EQ(e.transfers.size(), 1u);
                       EXPECT_EQ(e.transfers[0].method, qb::TransportMethod::webdav);
                       EXPECT_EQ(e.transfers[0].format, qb::OutputFormat::epub);
                       EXPECT_EQ(e.transfers[0].bytes, 0u);
                       EXPECT_FALSE(e.transfers[0].ok);
                   }},
        MemberCase{"article_string", R"({"article": "x", "savedAt": "S"})",
                   [](const LibraryEntry& e) {
                       // An article of the wrong type gives an empty article, its id still comes
                       // from the folder, and the members beside it are read as usual.
                       EXPECT_EQ(e.article.title, "");
                       EXPECT_EQ(e.article.id, "e1");
                       EXPECT_EQ(e.savedAt, "S");
                   }},
        MemberCase{"nulls", R"({"article": null, "fileName": null, "savedAt": null, "transfers": null})",
                   [](const LibraryEntry& e) {
                       EXPECT_EQ(e.fileName, "");
                       EXPECT_EQ(e.savedAt, "");
                       EXPECT_TRUE(e.transfers.empty());
                   }},
        MemberCase{"wrong_case_keys", R"({"FileName": "f", "Article": {"title": "T"}, "UpdatedAt": "U"})",
                   [](const LibraryEntry& e) {
                       EXPECT_EQ(e.fileName, "");
                       EXPECT_EQ(e.article.title, "");
                       EXPECT_EQ(e.updatedAt, "");
                   }},
        MemberCase{"out_of_range",
                   R"({"article": {"wordCount": 3000000000, "toc": [{"level": 1e300}]}, "transfers": [{"bytes": -1}]})",
                   [](const LibraryEntry& e) {
                       // 3000000000 is above 2147483647, the largest signed 32-bit number. It must
                       // read as 0, not wrapped round to -1294967296.
                       EXPECT_EQ(e.article.wordCount, 0);
                       // The fallback depends on the member: a heading level falls back to 1, not
                       // 0.
                       EXPECT_EQ(e.article.toc.at(0).level, 1);
                       // A negative size must become 0, not the huge number that a conversion to
                       // an unsigned type would give.
                       EXPECT_EQ(e.transfers.at(0).bytes, 0u);
                   }},
        MemberCase{"bom", "\xEF\xBB\xBF{\"fileName\": \"f.txt\", \"lastFormat\": \"txt\"}",
                   [](const LibraryEntry& e) {
                       // The text starts with the three bytes of a UTF-8 byte order mark, which
                       // must not hide the object behind them.
                       EXPECT_EQ(e.fileName, "f.txt");
                       EXPECT_EQ(e.lastFormat, qb::OutputFormat::txt);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LibraryStoreTest, DeleteRemovesOnlyValidEntryFolders) {
    qb::store::saveLibraryEntry(entry("a"));
    qb::store::saveLibraryEntry(entry("b"));
    // Joined to the library folder, ../x would lead here. The folder of the same name inside the
    // library must stay too, since a refused id may not be shortened to x.
    put("x/keep.txt", "keep");
    put("library/x/keep.txt", "keep");
    qb::store::deleteLibraryEntry("");
    qb::store::deleteLibraryEntry("../x");
    // Would be the data folder itself, and with it everything the other lines expect to find.
    qb::store::deleteLibraryEntry("..");
    qb::store::deleteLibraryEntry("a");
    EXPECT_FALSE(exists("library/a"));
    EXPECT_TRUE(exists("library/b/entry.json"));
    EXPECT_TRUE(exists("x/keep.txt"));
    EXPECT_TRUE(exists("library/x/keep.txt"));
    qb::store::deleteLibraryEntry("a");  // already gone
}

TEST_F(LibraryStoreTest, ClearRemovesLibraryAndPacksOnly) {
    qb::store::saveLibraryEntry(entry("a"));
    qb::Pack pack;
    pack.id = "p1";
    // The pack gives the clearing something to remove outside the library folder.
    qb::store::savePack(pack);
    // The content of these three files does not matter; they only have to be there after the
    // clearing.
    put("settings.json", "{}");
    put("devices.json", "[]");
    put("ui_prefs.json", "{}");
    qb::store::clearLibrary();
    EXPECT_FALSE(exists("library"));
    EXPECT_FALSE(exists("packs"));
    EXPECT_TRUE(exists("settings.json"));
    EXPECT_TRUE(exists("devices.json"));
    EXPECT_TRUE(exists("ui_prefs.json"));
}

}  // namespace
