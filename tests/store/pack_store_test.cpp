/*
 * Checks the pack store by writing pack.json by hand or through savePack and comparing the file
 * with what the loaders, the listing and the transfer functions give back. The file wraps the pack
 * in an outer object that also holds a version, a file name and the transfers; savePack takes only
 * the pack, and addPackTransfer changes the rest. The folder name decides the id. Damaged files
 * read as missing or with defaults, first in single tests and then in a table of whole file texts.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data_dir_fixture.h"
#include "store/pack_store.h"

namespace {

using nlohmann::json;
using qb::Pack;
using Images = std::map<std::string, std::string>;

class PackStoreTest : public storetest::DataDirTest {
protected:
    // Holds one finished page with an article and one failed page without, so a save and a load
    // cover both states of the optional article.
    static Pack pack(const std::string& id) {
        Pack p;
        p.id = id;
        p.kind = qb::PackKind::web;
        p.title = "Pack " + id;
        p.author = "Au";
        p.rootKey = "root";
        p.rootUrl = "https://example.org/root";
        p.limits.depth = 2;
        p.limits.maxArticles = 7;
        qb::PackPage root;
        // Filled by position with ten values. Adding or moving a member of the candidate shifts
        // the values after it, and the expected size of 10 in the save test changes too.
        root.candidate = {"root", "Root", "https://example.org/root", 0, "", 3, true, false, true, false};
        root.state = qb::PackPageState::done;
        // Gives the optional a value first; the arrow on the next line is undefined on an empty
        // one.
        root.article = qb::Article{};
        root.article->id = "art";
        root.article->title = "Root article";
        root.fileName = "p001.xhtml";
        root.fetchedBodyHtml = "<p>as fetched</p>";
        qb::PackPage failed;
        failed.candidate.key = "gone";
        failed.state = qb::PackPageState::failed;
        failed.error = "HTTP 404";
        p.pages = {root, failed};
        p.externalLinks = {{"k", "Elsewhere", "https://example.org/else", "root"}};
        return p;
    }
    json packJson(const std::string& id) const { return json::parse(get("packs/" + id + "/pack.json")); }
    static std::vector<std::string> ids(const std::vector<Pack>& list) {
        std::vector<std::string> out;
        for (const auto& p : list) out.push_back(p.id);
        return out;
    }
};

TEST_F(PackStoreTest, NoPacksFolder) {
    EXPECT_TRUE(qb::store::listPacks().empty());
    EXPECT_FALSE(qb::store::loadPack("p"));
    EXPECT_TRUE(qb::store::loadPackImages("p").empty());
    const auto t = qb::store::listPackTransfers("p");
    EXPECT_EQ(t.fileName, "");
    EXPECT_TRUE(t.transfers.empty());
    qb::store::deletePack("p");
    qb::store::deleteAllPacks();
    // Returns quietly when the pack does not exist, whereas addTransferRecord throws for an
    // unknown library entry. The check below shows that it creates no folder either.
    qb::store::addPackTransfer("p", "book.epub", qb::TransferRecord{});
    EXPECT_FALSE(exists("packs"));
}

TEST_F(PackStoreTest, SaveWritesTheFileAndLoadsBack) {
    const Pack p = pack("p1");
    qb::store::savePack(p);
    const json doc = packJson("p1");
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"fileName", "pack", "transfers", "version"}));
    EXPECT_EQ(doc["version"], 1);
    // The file name and the transfers are not members of the pack, so a first save writes them
    // empty.
    EXPECT_EQ(doc["fileName"], "");
    EXPECT_EQ(doc["transfers"], json::array());
    EXPECT_EQ(doc["pack"]["kind"], "web");
    // A page without an article is written with an explicit null and not left out.
    EXPECT_TRUE(doc["pack"]["pages"][1]["article"].is_null());
    EXPECT_EQ(doc["pack"]["pages"][0]["state"], "done");
    EXPECT_EQ(doc["pack"]["pages"][0]["candidate"].size(), 10u);

    const auto back = qb::store::loadPack("p1");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, "Pack p1");
    EXPECT_EQ(back->kind, qb::PackKind::web);
    EXPECT_EQ(back->limits.maxArticles, 7);
    ASSERT_EQ(back->pages.size(), 2u);
    ASSERT_TRUE(back->pages[0].article);
    EXPECT_EQ(back->pages[0].article->title, "Root article");
    EXPECT_TRUE(back->pages[0].candidate.redirect);
    EXPECT_EQ(back->pages[0].candidate.linkCount, 3);
    EXPECT_FALSE(back->pages[1].article);
    EXPECT_EQ(back->pages[1].error, "HTTP 404");
    EXPECT_EQ(back->pages[0].fetchedBodyHtml, "<p>as fetched</p>");
    ASSERT_EQ(back->externalLinks.size(), 1u);
    EXPECT_EQ(back->externalLinks[0].fromKey, "root");
    EXPECT_FALSE(back->createdAt.empty());
    EXPECT_EQ(back->createdAt, back->updatedAt);
    // Reads the file a second time, after the load, to show that loading changed nothing in it.
    EXPECT_EQ(doc["pack"], json::parse(get("packs/p1/pack.json"))["pack"]);
}

TEST_F(PackStoreTest, BadIdsAreRefused) {
    Pack p = pack("");
    try {
        qb::store::savePack(p);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "The pack has no id.");
    }
    for (const std::string id : {"../evil", "a.b", "a b", ".."}) {
        // The pack is reused with a new id each time, so the id alone makes the save fail.
        p.id = id;
        try {
            qb::store::savePack(p);
            ADD_FAILURE() << id;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "The pack id contains characters that are not allowed: " + id);
        }
    }
    EXPECT_FALSE(exists("packs"));
    // Joined to the packs folder, ../evil would land here.
    EXPECT_FALSE(exists("evil"));
}

TEST_F(PackStoreTest, CreatedAtComesFromTheStoredFile) {
    // A stored file with little more than a creation time is enough for savePack to take that time
    // over.
    put("packs/p/pack.json", R"({"pack": {"createdAt": "2020-01-01T00:00:00Z"}})");
    Pack p = pack("p");
    qb::store::savePack(p);
    EXPECT_EQ(packJson("p")["pack"]["createdAt"], "2020-01-01T00:00:00Z");

    // An empty stored time counts as none, just like the absent one in the next case; both get a
    // new stamp of 20 characters.
    put("packs/q/pack.json", R"({"pack": {"createdAt": ""}})");
    qb::store::savePack(pack("q"));
    EXPECT_EQ(packJson("q")["pack"]["createdAt"].get<std::string>().size(), 20u);

    put("packs/r/pack.json", R"({"pack": {}})");
    qb::store::savePack(pack("r"));
    EXPECT_EQ(packJson("r")["pack"]["createdAt"].get<std::string>().size(), 20u);

    Pack given = pack("p");
    // Given times win over the stored one and are written as they stand, even in a form that is
    // not a full time stamp.
    given.createdAt = "1999";
    given.updatedAt = "2000";
    qb::store::savePack(given);
    EXPECT_EQ(packJson("p")["pack"]["createdAt"], "1999");
    EXPECT_EQ(packJson("p")["pack"]["updatedAt"], "2000");
}

TEST_F(PackStoreTest, SaveKeepsFileNameAndTransfersAndDropsOtherMembers) {
    put("packs/p/pack.json", R"({"pack": {}, "fileName": "book.epub", "transfers": {"odd": true}, "extra": 1})");
    qb::store::savePack(pack("p"));
    const json doc = packJson("p");
    EXPECT_EQ(doc["fileName"], "book.epub");
    // savePack carries the stored transfers over unread, so even an object in place of the array
    // survives. Other outer members are dropped.
    EXPECT_EQ(doc["transfers"], json({{"odd", true}}));
    EXPECT_FALSE(doc.contains("extra"));
}

TEST_F(PackStoreTest, ImagesReplacedWhenGivenAndKeptWhenNot) {
    // Listed out of order on purpose; the map sorts by key, so the comparison after loading does
    // not depend on the order of files.
    const Images first = {{"u2", "two"}, {"u1", "one"}};
    qb::store::savePack(pack("p"), &first);
    EXPECT_EQ(qb::store::loadPackImages("p"), first);
    qb::store::savePack(pack("p"));
    EXPECT_EQ(qb::store::loadPackImages("p"), first);
    const Images second = {{"u3", "three"}};
    qb::store::savePack(pack("p"), &second);
    EXPECT_EQ(qb::store::loadPackImages("p"), second);
    // As in the library store, an empty map removes the images, while the call without a map above
    // kept them.
    const Images none;
    qb::store::savePack(pack("p"), &none);
    EXPECT_FALSE(exists("packs/p/images"));
    EXPECT_TRUE(qb::store::loadPackImages("../packs/p").empty());
}

TEST_F(PackStoreTest, AddPackTransferRecordsFileNameAndTransfer) {
    qb::store::savePack(pack("p"));
    // The lambda reads and changes the saved document before put writes it back. The old updatedAt
    // makes a new stamp visible even within the same second, and the two extra members show what a
    // transfer leaves alone.
    put("packs/p/pack.json", [&] {
        json doc = packJson("p");
        doc["pack"]["custom"] = "kept";
        doc["pack"]["updatedAt"] = "2000-01-01T00:00:00Z";
        doc["extra"] = 7;
        return doc.dump();
    }());

    // With no name and no record, the call still renews updatedAt but changes neither the file
    // name nor the list.
    qb::store::addPackTransfer("p", "", std::nullopt);
    json doc = packJson("p");
    EXPECT_NE(doc["pack"]["updatedAt"], "2000-01-01T00:00:00Z");
    EXPECT_EQ(doc["fileName"], "");
    EXPECT_EQ(doc["transfers"].size(), 0u);
    // Here the stored document is changed in place, so unknown members stay, both beside the pack
    // and inside it. savePack drops the outer ones.
    EXPECT_EQ(doc["extra"], 7);
    EXPECT_EQ(doc["pack"]["custom"], "kept");

    qb::TransferRecord r;
    r.id = "tid";
    r.at = "2024-02-02T00:00:00Z";
    r.articleId = "other";
    qb::store::addPackTransfer("p", "book.epub", r);
    // An empty name does not erase the stored one, so "book.epub" must still be there afterwards.
    // The blank record gets an id and a time from the store.
    qb::store::addPackTransfer("p", "", qb::TransferRecord{});
    const auto t = qb::store::listPackTransfers("p");
    EXPECT_EQ(t.fileName, "book.epub");
    ASSERT_EQ(t.transfers.size(), 2u);
    EXPECT_EQ(t.transfers[0].id, "tid");
    EXPECT_EQ(t.transfers[0].at, "2024-02-02T00:00:00Z");
    // The pack's id replaces whatever articleId the caller gave.
    EXPECT_EQ(t.transfers[0].articleId, "p");
    EXPECT_EQ(t.transfers[1].id.size(), 36u);
    EXPECT_EQ(t.transfers[1].at.size(), 20u);
    EXPECT_EQ(t.transfers[1].articleId, "p");
}

TEST_F(PackStoreTest, TransfersThatAreNotAnArray) {
    put("packs/p/pack.json", R"({"pack": {}, "transfers": "lots"})");
    EXPECT_TRUE(qb::store::listPackTransfers("p").transfers.empty());
    // The text in place of the list cannot be extended, so it gives way to a new array that holds
    // just this record.
    qb::store::addPackTransfer("p", "", qb::TransferRecord{});
    EXPECT_EQ(packJson("p")["transfers"].size(), 1u);
}

TEST_F(PackStoreTest, AddPackTransferToMissingPackWritesNothing) {
    // The file exists, but its pack is not an object, so it counts as no pack at all. The text is
    // compared before and after to show that the file name was not written either.
    put("packs/bad/pack.json", R"({"pack": "not an object"})");
    const std::string before = get("packs/bad/pack.json");
    qb::store::addPackTransfer("bad", "book.epub", qb::TransferRecord{});
    qb::store::addPackTransfer("nope", "book.epub", qb::TransferRecord{});
    qb::store::addPackTransfer("../x", "book.epub", qb::TransferRecord{});
    EXPECT_EQ(get("packs/bad/pack.json"), before);
    EXPECT_FALSE(exists("packs/nope"));
}

TEST_F(PackStoreTest, ListingSkipsUnusableFoldersAndSortsNewestFirst) {
    const std::string good = R"({"pack": {"updatedAt": "2024"}})";
    put("packs/with space/pack.json", good);
    put("packs/a.b/pack.json", good);
    put("packs/file", good);
    put("packs/empty/pack.json", "");
    // Valid JSON is not enough: the document must have a pack member that is an object, which
    // rules out this folder and the next.
    put("packs/nopack/pack.json", R"({"version": 1})");
    put("packs/packarray/pack.json", R"({"pack": []})");
    std::filesystem::create_directories(at("packs/nofile"));
    // An empty pack object does count. It has no updatedAt and therefore comes last.
    put("packs/blank/pack.json", R"({"pack": {}})");
    put("packs/tie_old/pack.json", R"({"pack": {"updatedAt": "2024", "createdAt": "2020"}})");
    put("packs/tie_new/pack.json", R"({"pack": {"updatedAt": "2024", "createdAt": "2021"}})");
    put("packs/newest/pack.json", R"({"pack": {"updatedAt": "2025", "createdAt": "2000"}})");
    // A higher version number does not keep a pack from being listed.
    put("packs/v2/pack.json", R"({"version": 2, "pack": {"updatedAt": "2023"}})");
    // updatedAt decides first, so 2025 leads in spite of its creation time of 2000. The two packs
    // of 2024 are ordered by createdAt, 2021 before 2020, and 2023 follows.
    EXPECT_EQ(ids(qb::store::listPacks()),
              (std::vector<std::string>{"newest", "tie_new", "tie_old", "v2", "blank"}));
}

TEST_F(PackStoreTest, FolderNameIsThePackIdWhateverTheFileSays) {
    put("packs/real/pack.json", R"({"pack": {"id": "../../elsewhere", "title": "T"}})");
    // The id inside the file is ignored, so whoever loads this pack gets an id that leads back to
    // the same folder.
    EXPECT_EQ(qb::store::loadPack("real")->id, "real");
    EXPECT_EQ(qb::store::listPacks().at(0).id, "real");
}

TEST_F(PackStoreTest, ReadingIsForgiving) {
    // The byte order mark is a separate literal because a raw string would not read its escapes;
    // the compiler joins the two.
    put("packs/p/pack.json", "\xEF\xBB\xBF" R"({"pack": {
        "kind": "Web", "title": 5, "Title": "wrong case",
        "limits": {"depth": 7, "maxArticles": 0, "maxTotalEpubSizeMB": 100000},
        "pages": ["text", 1, {"state": "Done", "article": "str"}, {"state": "skipped", "article": [],
                  "candidate": {"depth": 2.9, "selected": 1, "manual": true, "linkCount": true}}],
        "externalLinks": [3, {"key": "k", "url": 9}],
        "unknown": {"x": 1}
    }})");
    const auto p = qb::store::loadPack("p");
    ASSERT_TRUE(p);
    // "Web" does not match "web", so the kind falls back to the default, wikipedia.
    EXPECT_EQ(p->kind, qb::PackKind::wikipedia);
    EXPECT_EQ(p->title, "");
    EXPECT_EQ(p->limits.depth, 2);
    // A number that is merely too small moves to the nearest allowed value, so 0 becomes 1 and not
    // the default of 20.
    EXPECT_EQ(p->limits.maxArticles, 1);
    EXPECT_EQ(p->limits.maxTotalEpubSizeMB, 500);
    // The text and the number among the four pages are dropped; only the two objects become pages.
    ASSERT_EQ(p->pages.size(), 2u);
    // "Done" with a capital is not a known state, so the page counts as queued.
    EXPECT_EQ(p->pages[0].state, qb::PackPageState::queued);
    EXPECT_FALSE(p->pages[0].article);
    EXPECT_EQ(p->pages[0].candidate.key, "");
    EXPECT_EQ(p->pages[0].candidate.depth, 0);
    EXPECT_FALSE(p->pages[0].candidate.selected);
    EXPECT_EQ(p->pages[1].state, qb::PackPageState::skipped);
    EXPECT_FALSE(p->pages[1].article);
    // The fraction is cut off, not rounded: 2.9 gives 2.
    EXPECT_EQ(p->pages[1].candidate.depth, 2);
    // The number 1 is not accepted as true, although in the other direction true is read as the
    // number 1 for linkCount below.
    EXPECT_FALSE(p->pages[1].candidate.selected);
    EXPECT_TRUE(p->pages[1].candidate.manual);
    EXPECT_EQ(p->pages[1].fetchedBodyHtml, "");  // files of earlier programs hold no fetched body
    EXPECT_EQ(p->pages[1].candidate.linkCount, 1);
    // Unlike the pages, a link that is not an object is kept as an empty one, so both items are
    // counted.
    ASSERT_EQ(p->externalLinks.size(), 2u);
    EXPECT_EQ(p->externalLinks[0].key, "");
    EXPECT_EQ(p->externalLinks[1].key, "k");
    EXPECT_EQ(p->externalLinks[1].url, "");
}

TEST_F(PackStoreTest, PackFromJsonOfNonObjectIsDefault) {
    // Calls the conversion directly, without a file. A value that is not an object must give a
    // default pack and not throw.
    for (const json& j : {json(nullptr), json(3), json("x"), json::array()}) {
        const Pack p = qb::store::packFromJson(j);
        EXPECT_EQ(p.id, "");
        EXPECT_EQ(p.kind, qb::PackKind::wikipedia);
        EXPECT_EQ(p.limits.maxArticles, 20);
        EXPECT_TRUE(p.pages.empty());
    }
}

TEST_F(PackStoreTest, ReadPackFileRefusesBadIdsAndDocuments) {
    put("packs/ok/pack.json", R"({"pack": {}})");
    // The array holds a valid document, but the outermost value must itself be an object.
    put("packs/arr/pack.json", R"([{"pack": {}}])");
    EXPECT_TRUE(qb::store::readPackFile("ok").is_object());
    EXPECT_TRUE(qb::store::readPackFile("arr").is_null());
    // The path leads to the file that was just read successfully, so null here means that the id
    // was refused.
    EXPECT_TRUE(qb::store::readPackFile("../packs/ok").is_null());
    EXPECT_TRUE(qb::store::readPackFile("").is_null());
}

TEST_F(PackStoreTest, DeleteOnlyValidIds) {
    qb::store::savePack(pack("p1"));
    qb::store::savePack(pack("p2"));
    put("keep/pack.json", "{}");
    // Would be the data folder itself; the next id would be the folder keep beside packs.
    qb::store::deletePack("..");
    qb::store::deletePack("../keep");
    qb::store::deletePack("");
    qb::store::deletePack("p1");
    EXPECT_FALSE(exists("packs/p1"));
    EXPECT_TRUE(exists("packs/p2"));
    EXPECT_TRUE(exists("keep/pack.json"));
    qb::store::deleteAllPacks();
    EXPECT_FALSE(exists("packs"));
    EXPECT_TRUE(exists("keep/pack.json"));
}

// Damaged and hand-edited pack.json files: a missing pack or the defaults, never a crash.
struct PackFileCase {
    // Used as the test's name, so only letters, digits and underscores are allowed.
    const char* name;
    std::string text;
    // Whether the pack loads. When it is false, title and maxArticles are not checked, but the
    // number of transfers still is.
    bool present;
    std::string title;
    std::int32_t maxArticles;
    std::size_t transfers;
};

class PackFileTable : public storetest::DataDirTest, public ::testing::WithParamInterface<PackFileCase> {};

TEST_P(PackFileTable, ReadsAsMissingOrWithDefaults) {
    const auto& c = GetParam();
    put("packs/p/pack.json", c.text);
    const auto loaded = qb::store::loadPack("p");
    // Fatal on a mismatch. Loading and listing must agree, so the next line expects one pack or
    // none from the same flag.
    ASSERT_EQ(loaded.has_value(), c.present);
    EXPECT_EQ(qb::store::listPacks().size(), c.present ? 1u : 0u);
    EXPECT_EQ(qb::store::listPackTransfers("p").transfers.size(), c.transfers);
    if (loaded) {
        EXPECT_EQ(loaded->id, "p");
        EXPECT_EQ(loaded->title, c.title);
        EXPECT_EQ(loaded->limits.maxArticles, c.maxArticles);
    }
    // Compares the exact text, so a damaged file is not repaired or replaced merely by being read.
    EXPECT_EQ(get("packs/p/pack.json"), c.text) << "reading never rewrites the file";
}

// In pack_null the stored transfer is not counted, because a file without a usable pack has no
// transfers. In out_of_range, 1e300 gives the default of 20 articles rather than the largest
// allowed number, and both transfers count, the one with negative bytes and the bare 7.
INSTANTIATE_TEST_SUITE_P(
    Files, PackFileTable,
    ::testing::Values(
        PackFileCase{"empty", "", false, "", 0, 0},
        PackFileCase{"truncated", R"({"pack": {"title": "T", "pages": [)", false, "", 0, 0},
        PackFileCase{"null", "null", false, "", 0, 0},
        PackFileCase{"pack_null", R"({"pack": null, "transfers": [{}]})", false, "", 0, 0},
        PackFileCase{"wrong_case_pack", R"({"Pack": {"title": "T"}})", false, "", 0, 0},
        PackFileCase{"bom", "\xEF\xBB\xBF{\"pack\": {\"title\": \"T\"}, \"transfers\": [{\"ok\": true}]}", true, "T", 20, 1},
        PackFileCase{"wrong_types", R"({"pack": {"title": ["T"], "limits": "big"}, "transfers": {"id": "x"}})", true, "",
                     20, 0},
        PackFileCase{"out_of_range",
                     R"({"pack": {"limits": {"maxArticles": 1e300}}, "transfers": [{"bytes": -5}, 7]})", true, "", 20,
                     2},
        PackFileCase{"unknown_members", R"({"pack": {"title": "T", "colour": 1}, "extra": [1]})", true, "T", 20, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
