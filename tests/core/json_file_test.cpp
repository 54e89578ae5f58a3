/*
 * Checks how JSON files are read and written, along with two small helpers, the id check and the
 * store lock. Reading turns every failure tried here into a null value, whereas a write that fails
 * throws with the path in its message. The write tests compare exact bytes, so a change of
 * indentation, key order or escaping breaks them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "core/ids.h"
#include "core/json_file.h"
#include "core/store_lock.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::json;

TEST(ReadJsonFile, BrokenOrMissingFilesReadAsNull) {
    qbtest::TempDir tmp;
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
    } cases[] = {
        {"missing", nullptr},
        {"empty", ""},
        {"cut-off literal", "nul"},
        {"comment", "{\"a\": 1 /* note */}"},
        {"line comment", "// note\n{}"},
        {"two values", "{} {}"},
        {"trailing garbage", "[1] x"},
        {"literal null", "null"},
        {"invalid utf-8 string", "\"a\xFF\""},
    };
    for (const auto& c : cases) {
        const fs::path p = tmp / (std::string(c.name) + ".json");
        // A null content leaves the file uncreated, while "" creates one of zero bytes; both must
        // read as null.
        if (c.content) qbtest::writeAll(p, c.content);
        EXPECT_TRUE(qb::readJsonFile(p.string()).is_null()) << c.name;
    }
    // A path that opens as a folder takes the same route as a broken file.
    EXPECT_TRUE(qb::readJsonFile(tmp.str()).is_null()) << "a folder";
}

TEST(ReadJsonFile, ValidValues) {
    qbtest::TempDir tmp;
    qbtest::writeAll(tmp / "arr.json", "[]");
    const json arr = qb::readJsonFile((tmp / "arr.json").string());
    EXPECT_TRUE(arr.is_array());
    EXPECT_TRUE(arr.empty());
    // A UTF-8 byte order mark before the value and white space after it are accepted, unlike the
    // trailing text in the table above.
    qbtest::writeAll(tmp / "bom.json", "\xEF\xBB\xBF{\"k\": \"v\"}\n\t ");
    EXPECT_EQ(qb::readJsonFile((tmp / "bom.json").string()), json({{"k", "v"}}));
}

TEST(WriteJsonFile, FormatIsIndentedSortedAndStable) {
    qbtest::TempDir tmp;
    // Neither parent folder exists yet, so the write has to create both.
    const std::string path = (tmp / "new/folders/settings.json").string();
    json v;
    v["zeta"] = 1;
    v["Alpha"] = "caf\xC3\xA9";
    v["alpha"] = json::array({1, json::object()});
    v["empty"] = json::array();
    qb::writeJsonFile(path, v);
    const std::string text = qbtest::readAll(path);
    EXPECT_EQ(text,
              "{\n"
              "  \"Alpha\": \"caf\xC3\xA9\",\n"
              "  \"alpha\": [\n"
              "    1,\n"
              "    {}\n"
              "  ],\n"
              "  \"empty\": [],\n"
              "  \"zeta\": 1\n"
              "}");
    // Writing over an existing file must give the same bytes and leave no temporary file next to
    // it.
    qb::writeJsonFile(path, v);
    EXPECT_EQ(qbtest::readAll(path), text);
    EXPECT_EQ(qb::readJsonFile(path), v);
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(WriteJsonFile, InvalidUtf8IsReplacedNotAFailure) {
    qbtest::TempDir tmp;
    const std::string path = (tmp / "devices.json").string();
    // The literal is split because a hex escape takes every hex digit that follows, so "\xFFb"
    // would be read as one escape. The bad bytes sit in a value and in a key, and both must be
    // replaced.
    json v = {{"name", "a\xFF" "b"}, {"k\xC3", "x"}};
    ASSERT_NO_THROW(qb::writeJsonFile(path, v));
    const json back = qb::readJsonFile(path);
    ASSERT_TRUE(back.is_object());
    EXPECT_EQ(back["name"], "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(back["k\xEF\xBF\xBD"], "x");
}

TEST(WriteJsonFile, FailureThrowsCouldNotWrite) {
    qbtest::TempDir tmp;
    // A regular file stands where a parent folder is needed, so the folder cannot be created and
    // the write must fail.
    qbtest::writeAll(tmp / "blocker", "x");
    const std::string path = (tmp / "blocker/settings.json").string();
    try {
        qb::writeJsonFile(path, json::object());
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Could not write " + path);
    }
}

TEST(WriteJsonFile, OwnerOnlyMode) {
    qbtest::TempDir tmp;
    const std::string path = (tmp / "devices.json").string();
    qb::writeJsonFile(path, json::array(), qb::FileMode::OwnerOnly);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask 0077 keeps the group and other bits: 0600 gives 0, while 0644 would give 044.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    EXPECT_EQ(qbtest::readAll(path), "[]");
}

TEST(IsValidId, Table) {
    struct Case {
        // A std::string, not a pointer, so that the row with an embedded NUL keeps its three bytes
        // and is refused for the NUL instead of passing as "a".
        std::string id;
        bool want;
    } cases[] = {
        {"", false},         {"abc-DEF_09", true}, {"a b", false},        {"a.b", false},  {"a/b", false},
        {"a\\b", false},     {"..", false},        {"caf\xC3\xA9", false}, {"-", true},     {"_", true},
        {std::string(300, 'x'), true},             {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(qb::isValidId(c.id), c.want) << c.id;
}

TEST(StoreMutex, OneRecursiveLockForTheProcess) {
    auto& m = qb::store::storeMutex();
    EXPECT_EQ(&m, &qb::store::storeMutex());
    std::lock_guard outer(m);
    std::lock_guard inner(m);  // the same thread may lock again
    bool otherGotIt = true;
    // The attempt needs a second thread, since the owner of a recursive mutex may always lock it
    // again. The join comes before the result is read, and a lock that was won is released so the
    // mutex is not left held by a finished thread.
    std::thread([&] { otherGotIt = m.try_lock(); if (otherGotIt) m.unlock(); }).join();
    EXPECT_FALSE(otherGotIt);
}
