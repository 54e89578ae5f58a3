/*
 * Checks that a store file with unusable content is kept under a ".bad-" name next to the new file
 * when a save replaces it, and that loading by itself leaves the disk alone. A table pairs four
 * store files with eight texts and runs load, write and write again on every pair. The fixed cases
 * after it cover valid JSON of the wrong kind, lists that are partly readable and repeated damage.
 * Files are planted and compared as raw bytes through the fixture, not through the stores.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data_dir_fixture.h"
#include "store/device_store.h"
#include "store/library_store.h"
#include "store/pack_store.h"
#include "store/settings_store.h"

// A damaged store file is moved aside before the first write replaces it, never overwritten.
namespace {

// Ties one file on disk to the calls that read and write it. Both calls must use the path that
// folder and file spell out, or the planted damage would go unnoticed.
struct StoreFile {
    const char* name;
    std::string folder;  // below the data folder
    std::string file;
    std::function<void()> load;
    std::function<void()> write;
};

qb::DeviceProfile someDevice() {
    qb::DeviceProfile p;
    p.name = "Reader";
    p.host = "reader.local";
    return p;
}

// The id has to match the "library/e1" folder in storeFiles() so that the save lands on the
// damaged file; somePack() and "packs/p1" are tied the same way.
qb::LibraryEntry someEntry() {
    qb::LibraryEntry e;
    e.article.id = "e1";
    return e;
}

qb::Pack somePack() {
    qb::Pack p;
    p.id = "p1";
    return p;
}

const std::vector<StoreFile>& storeFiles() {
    static const std::vector<StoreFile> files = {
        {"settings", "", "settings.json", [] { qb::store::loadSettings(); },
         [] { qb::store::saveSettings(qb::Settings{}); }},
        {"devices", "", "devices.json", [] { qb::store::listDevices(); },
         [] { qb::store::upsertDevice(someDevice()); }},
        {"entry", "library/e1", "entry.json", [] { qb::store::listLibraryEntries(); },
         [] { qb::store::saveLibraryEntry(someEntry()); }},
        {"pack", "packs/p1", "pack.json", [] { qb::store::listPacks(); }, [] { qb::store::savePack(somePack()); }},
    };
    return files;
}

struct Damage {
    const char* name;
    std::string text;
    // False for texts that hold nothing but white space: there is no content to keep, so the write
    // simply replaces them.
    bool keptAside;
};

const std::vector<Damage>& damages() {
    // The NUL row passes its length of 3, because a plain literal would end at the NUL and leave
    // just "{". The texts null and 17 are valid JSON but still count as damage.
    static const std::vector<Damage> list = {
        {"truncated", "{\"a\": [1, 2", true},
        {"not_json", "name = reader", true},
        {"null", "null", true},
        {"number", "17", true},
        {"bom_truncated", "\xEF\xBB\xBF[{\"id\"", true},
        {"nul_bytes", std::string("{\0}", 3), true},
        {"empty", "", false},
        {"blank", " \r\n\t", false},
    };
    return list;
}

class DamagedFiles : public storetest::DataDirTest,
                     public ::testing::WithParamInterface<std::tuple<StoreFile, Damage>> {};

TEST_P(DamagedFiles, AreMovedAsideBeforeTheFirstWrite) {
    const auto& [sf, damage] = GetParam();
    const std::string rel = sf.folder.empty() ? sf.file : sf.folder + "/" + sf.file;
    put(rel, damage.text);

    sf.load();  // reading alone never moves or rewrites anything
    EXPECT_EQ(get(rel), damage.text);
    EXPECT_TRUE(namesStartingWith(sf.folder, sf.file + ".bad-").empty());

    sf.write();
    EXPECT_FALSE(nlohmann::json::parse(get(rel), nullptr, false).is_discarded());
    const auto aside = namesStartingWith(sf.folder, sf.file + ".bad-");
    if (damage.keptAside) {
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(get((sf.folder.empty() ? "" : sf.folder + "/") + aside[0]), damage.text);
    } else {
        EXPECT_TRUE(aside.empty());
    }

    // Later writes find a good file and move nothing more.
    sf.write();
    EXPECT_EQ(namesStartingWith(sf.folder, sf.file + ".bad-").size(), aside.size());
}

INSTANTIATE_TEST_SUITE_P(AllFiles, DamagedFiles,
                         ::testing::Combine(::testing::ValuesIn(storeFiles()), ::testing::ValuesIn(damages())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

class DamagedFileCases : public storetest::DataDirTest {};

// Each text parses as JSON, but settings and entry get an array, devices gets an object, and the
// pack file is an object whose "pack" member is a string.
TEST_F(DamagedFileCases, WrongTopLevelTypeIsKept) {
    put("settings.json", "[1, 2]");
    put("devices.json", R"({"id": "a", "name": "A"})");
    put("library/e1/entry.json", "[]");
    put("packs/p1/pack.json", R"({"pack": "text", "fileName": "book.epub"})");
    for (const auto& sf : storeFiles()) sf.write();
    EXPECT_EQ(namesStartingWith("", "settings.json.bad-").size(), 1u);
    EXPECT_EQ(namesStartingWith("", "devices.json.bad-").size(), 1u);
    EXPECT_EQ(namesStartingWith("library/e1", "entry.json.bad-").size(), 1u);
    EXPECT_EQ(namesStartingWith("packs/p1", "pack.json.bad-").size(), 1u);
}

// Marking "a" rewrites the list from its readable entries, which would lose "B" and 7, so the old
// text is kept whole first.
TEST_F(DamagedFileCases, DeviceListWithEntriesThatCannotBeReadIsKept) {
    const std::string text = R"([{"id": "a", "name": "A", "host": "reader"}, "B", 7])";
    put("devices.json", text);
    qb::store::markDeviceConnected("a");
    const auto aside = namesStartingWith("", "devices.json.bad-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(get(aside[0]), text);
    EXPECT_EQ(qb::store::listDevices().size(), 1u);
}

// A member of the wrong type inside an otherwise fitting object or list does not make the file
// damaged, so the save replaces it directly.
TEST_F(DamagedFileCases, UsableFilesAreNotMoved) {
    put("settings.json", R"({"helperPort": "x", "style": 5})");
    put("devices.json", R"([{"id": "a", "port": "x"}])");
    put("library/e1/entry.json", R"({"article": 5})");
    put("packs/p1/pack.json", R"({"pack": {"pages": 5}})");
    for (const auto& sf : storeFiles()) sf.write();
    EXPECT_TRUE(namesStartingWith("", "settings.json.bad-").empty());
    EXPECT_TRUE(namesStartingWith("", "devices.json.bad-").empty());
    EXPECT_TRUE(namesStartingWith("library/e1", "entry.json.bad-").empty());
    EXPECT_TRUE(namesStartingWith("packs/p1", "pack.json.bad-").empty());
}

TEST_F(DamagedFileCases, SecondDamageInTheSameSecondGetsItsOwnName) {
    put("settings.json", "bad one");
    qb::store::saveSettings(qb::Settings{});
    put("settings.json", "bad two");
    qb::store::saveSettings(qb::Settings{});
    auto aside = namesStartingWith("", "settings.json.bad-");
    ASSERT_EQ(aside.size(), 2u);
    // Directory iteration has no fixed order, so the two texts are sorted before they are
    // compared.
    std::vector<std::string> kept = {get(aside[0]), get(aside[1])};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"bad one", "bad two"}));
}

// The two update calls fail differently: addTransferRecord throws for an entry it cannot read,
// while addPackTransfer returns quietly. Neither may touch the file, since a write would replace
// the broken text.
TEST_F(DamagedFileCases, DamagedEntryOrPackIsInvisibleButNotLost) {
    put("library/e1/entry.json", "{broken");
    put("packs/p1/pack.json", "{broken");
    EXPECT_TRUE(qb::store::listLibraryEntries().empty());
    EXPECT_TRUE(qb::store::listPacks().empty());
    EXPECT_THROW(qb::store::addTransferRecord("e1", qb::TransferRecord{}), std::runtime_error);
    qb::store::addPackTransfer("p1", "book.epub", qb::TransferRecord{});
    EXPECT_EQ(get("library/e1/entry.json"), "{broken");
    EXPECT_EQ(get("packs/p1/pack.json"), "{broken");
}

}  // namespace
