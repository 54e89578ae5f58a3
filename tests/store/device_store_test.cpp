/*
 * Pins down how the device store fills, checks, orders, updates and deletes the profiles in
 * devices.json. Tests either build the file through upsertDevice or plant handwritten JSON, then
 * look at the result from two sides: listDevices gives the parsed and sorted view, and the raw
 * file shows stored order, key texts and permissions. Two tables at the end feed single array
 * elements and whole file texts to the reader, to show which defaults step in and what is skipped.
 * Each test has its own data folder, so stored profiles do not carry over.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <cstring>
#include <thread>

#include "data_dir_fixture.h"
#include "store/device_store.h"

namespace {

using nlohmann::json;
using qb::DeviceProfile;
using qb::TransportMethod;

class DeviceStoreTest : public storetest::DataDirTest {
protected:
    // Gives a profile that passes validation, so a test has to set just the member it is about. An
    // empty id makes upsertDevice treat it as new and create an id.
    static DeviceProfile reader(const std::string& name, const std::string& id = "") {
        DeviceProfile p = qb::store::defaultDeviceProfile(qb::DeviceKind::crosspoint);
        p.id = id;
        p.name = name;
        p.host = "192.168.1.50";
        return p;
    }
    // Reads the stored array itself, where entries stand in the order of the file; listDevices
    // sorts by createdAt and would hide that order. Throws if the file is missing or not valid
    // JSON.
    json file() const { return json::parse(get("devices.json")); }
    // Same shape as the pattern: '#' a digit or a hex digit, other bytes literal.
    static bool shaped(const std::string& s, const std::string& pattern, const char* digits) {
        if (s.size() != pattern.size()) return false;
        for (size_t i = 0; i < s.size(); ++i) {
            if (pattern[i] == '#') {
                // strchr also finds the terminating zero of digits, so a zero byte in s would pass
                // as a digit without the second check.
                if (!std::strchr(digits, s[i]) || s[i] == 0) return false;
            } else if (pattern[i] != s[i]) {
                return false;
            }
        }
        return true;
    }
    static bool isTimeStamp(const std::string& s) { return shaped(s, "####-##-##T##:##:##Z", "0123456789"); }
    // The fixed 4 in the pattern is the version digit. Index 19 is the first character of the
    // fourth group (8+1+4+1+4+1), which must be 8, 9, a or b. It is read after shaped has
    // confirmed the length of 36, so the index is in range.
    static bool isUuid4(const std::string& s) {
        return shaped(s, "########-####-4###-####-############", "0123456789abcdef") &&
               std::strchr("89ab", s[19]) != nullptr;
    }
};

TEST(DeviceDefaults, PerKind) {
    const auto cp = qb::store::defaultDeviceProfile(qb::DeviceKind::crosspoint);
    EXPECT_EQ(cp.name, "Xteink X4 Pro (CrossPoint)");
    EXPECT_EQ(cp.host, qb::kReaderMdnsHost);
    EXPECT_EQ(cp.method, TransportMethod::crosspointHttp);
    const auto os = qb::store::defaultDeviceProfile(qb::DeviceKind::ostrel);
    EXPECT_EQ(os.name, "Ostrel");
    EXPECT_EQ(os.host, "");
    EXPECT_EQ(os.method, TransportMethod::ble);
    const auto other = qb::store::defaultDeviceProfile(qb::DeviceKind::other);
    EXPECT_EQ(other.name, "Other device");
    EXPECT_EQ(other.host, "");
    EXPECT_EQ(other.method, TransportMethod::webdav);
    // A kind outside the known ones is kept as its number in firmware, while name and method come
    // out as for crosspoint.
    const auto odd = qb::store::defaultDeviceProfile(static_cast<qb::DeviceKind>(5));
    EXPECT_EQ(static_cast<int>(odd.firmware), 5);
    EXPECT_EQ(odd.name, "Xteink X4 Pro (CrossPoint)");
    EXPECT_EQ(odd.method, TransportMethod::crosspointHttp);
    for (const auto& p : {cp, os, other, odd}) {
        EXPECT_EQ(p.port, 80);
        EXPECT_EQ(p.targetFolder, "/Books/Quillbeam/");
        EXPECT_EQ(p.defaultFormat, qb::OutputFormat::epub);
        EXPECT_TRUE(p.id.empty() && p.username.empty() && p.password.empty() && p.lastConnectedAt.empty() &&
                    p.notes.empty() && p.createdAt.empty() && p.updatedAt.empty());
    }
}

TEST_F(DeviceStoreTest, NewProfileGetsUuidAndTimesAndGoesLast) {
    qb::store::upsertDevice(reader("First"));
    const DeviceProfile stored = qb::store::upsertDevice(reader("Second"));
    EXPECT_TRUE(isUuid4(stored.id)) << stored.id;
    EXPECT_TRUE(isTimeStamp(stored.createdAt));
    // A new profile gets one time text for both members, so they are equal even if the clock moves
    // on during the call.
    EXPECT_EQ(stored.createdAt, stored.updatedAt);
    const json doc = file();
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc[1]["name"], "Second");
    EXPECT_EQ(doc[1]["id"], stored.id);
}

TEST_F(DeviceStoreTest, FileHoldsAllMembersInKeyOrderAndIsPrivate) {
    DeviceProfile p = reader("R", "dev1");
    p.password = "s3cr\xC3\xA9t";
    p.method = TransportMethod::crosspointWs;
    qb::store::upsertDevice(p);
    const std::string text = get("devices.json");
    const json doc = json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc[0].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"createdAt", "defaultFormat", "firmware", "host", "id", "lastConnectedAt",
                                              "method", "name", "notes", "password", "port", "targetFolder",
                                              "updatedAt", "username"}));
    EXPECT_EQ(doc[0]["password"], "s3cr\xC3\xA9t");
    EXPECT_EQ(doc[0]["method"], "crosspoint-ws");
    EXPECT_TRUE(doc[0]["port"].is_number_integer());
    struct stat st {};
    ASSERT_EQ(::stat(at("devices.json").c_str(), &st), 0);
    // The mask drops the file type bits. What remains must be 0600, read and write for the owner
    // alone, because the file holds the password as plain text.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DeviceStoreTest, HandWrittenWorldReadableFileBecomesPrivateOnWrite) {
    put("devices.json", R"([{"id": "a", "name": "A", "host": "reader", "createdAt": "2020"}])");
    ::chmod(at("devices.json").c_str(), 0644);
    // Marking a device is enough to trigger a rewrite, so the tighter mode has to come from any
    // such write and not just from creating the file: 0644 before, 0600 after.
    qb::store::markDeviceConnected("a");
    struct stat st {};
    ASSERT_EQ(::stat(at("devices.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DeviceStoreTest, UpsertKeepsAGivenCreatedAtOfANewProfile) {
    DeviceProfile p = reader("R");
    p.createdAt = "2001-01-01T00:00:00Z";
    EXPECT_EQ(qb::store::upsertDevice(p).createdAt, "2001-01-01T00:00:00Z");
}

// The stored createdAt wins over the incoming one: 2020 stays although the caller sends 1999.
// Entry b has an empty stored time and reader() sends none, so a fresh stamp is made. Both entries
// keep their index in the file, which the last two checks read from the raw array.
TEST_F(DeviceStoreTest, UpsertOfStoredIdKeepsStoredCreatedAtAndPlace) {
    put("devices.json", R"([
        {"id": "a", "name": "A", "host": "reader", "createdAt": "2020-01-01T00:00:00Z", "lastConnectedAt": "L1"},
        {"id": "b", "name": "B", "host": "reader", "createdAt": ""}
    ])");
    DeviceProfile a = reader("A2", "a");
    a.createdAt = "1999-01-01T00:00:00Z";
    const DeviceProfile storedA = qb::store::upsertDevice(a);
    EXPECT_EQ(storedA.createdAt, "2020-01-01T00:00:00Z");
    EXPECT_EQ(storedA.lastConnectedAt, "L1");  // empty incoming keeps the stored one

    DeviceProfile b = reader("B2", "b");
    b.lastConnectedAt = "L2";
    const DeviceProfile storedB = qb::store::upsertDevice(b);
    EXPECT_TRUE(isTimeStamp(storedB.createdAt));  // stored one was empty
    EXPECT_EQ(storedB.lastConnectedAt, "L2");

    const json doc = file();
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc[0]["name"], "A2");
    EXPECT_EQ(doc[1]["name"], "B2");
}

TEST_F(DeviceStoreTest, UpsertWithUnknownIdAppendsUnderThatId) {
    qb::store::upsertDevice(reader("A", "a"));
    EXPECT_EQ(qb::store::upsertDevice(reader("X", "my-own-id")).id, "my-own-id");
    EXPECT_EQ(file()[1]["id"], "my-own-id");
}

// Trimming has to come before validation: validateDeviceProfile turns down a target folder with a
// leading blank, so "  /Books/ " passes here just because it is trimmed to "/Books/" first. The
// trimmed values are both returned and stored.
TEST_F(DeviceStoreTest, UpsertTrimsAndValidatesTheTrimmedValues) {
    DeviceProfile p = reader("  Reader \t");
    p.host = "\n my-reader.local  ";
    p.targetFolder = "  /Books/ ";
    const DeviceProfile stored = qb::store::upsertDevice(p);
    EXPECT_EQ(stored.name, "Reader");
    EXPECT_EQ(stored.host, "my-reader.local");
    EXPECT_EQ(stored.targetFolder, "/Books/");
    EXPECT_EQ(file()[0]["targetFolder"], "/Books/");
}

// The messages are joined with one space, in the order that validation gives them. The empty name
// and port 0 yield two messages, as reader() fills in a valid host and folder. The check comes
// before any write, so the file stays the same byte for byte.
TEST_F(DeviceStoreTest, InvalidProfileThrowsJoinedMessagesAndWritesNothing) {
    qb::store::upsertDevice(reader("A", "a"));
    const std::string before = get("devices.json");
    DeviceProfile bad = reader("");
    bad.port = 0;
    try {
        qb::store::upsertDevice(bad);
        FAIL() << "expected a validation error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Enter a name for the device. The port must be a whole number from 1 to 65535.");
    }
    EXPECT_EQ(get("devices.json"), before);
    // The store lock was released on the way out.
    EXPECT_EQ(qb::store::listDevices().size(), 1u);
}

// Updates stop at the first entry with a matching id, while deleting removes all matches.
// "One-new" keeps the stored createdAt "1", so it still sorts ahead of "Two" with "2" and can be
// found at index 0.
TEST_F(DeviceStoreTest, DuplicateIdsChangeFirstOnlyAndDeleteRemovesBoth) {
    put("devices.json", R"([
        {"id": "d", "name": "One", "host": "reader", "createdAt": "1"},
        {"id": "d", "name": "Two", "host": "reader", "createdAt": "2"},
        {"id": "e", "name": "Three", "host": "reader", "createdAt": "3"}
    ])");
    qb::store::upsertDevice(reader("One-new", "d"));
    qb::store::markDeviceConnected("d");
    auto list = qb::store::listDevices();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "One-new");
    EXPECT_FALSE(list[0].lastConnectedAt.empty());
    EXPECT_EQ(list[1].name, "Two");
    EXPECT_TRUE(list[1].lastConnectedAt.empty());

    qb::store::deleteDevice("d");
    list = qb::store::listDevices();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "e");
}

// "http" and "usb" are accepted when reading, but writing uses the one key text of each method.
// Marking b rewrites the whole list, so the alias in entry a is replaced as well.
TEST_F(DeviceStoreTest, AliasMethodReadsAndIsWrittenBackAsKey) {
    put("devices.json", R"([{"id": "a", "name": "A", "host": "reader", "method": "http"},
                            {"id": "b", "name": "B", "method": "usb", "host": "/media/r"}])");
    auto list = qb::store::listDevices();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].method, TransportMethod::crosspointHttp);
    EXPECT_EQ(list[1].method, TransportMethod::folder);
    qb::store::markDeviceConnected("b");
    EXPECT_EQ(file()[0]["method"], "crosspoint-http");
    EXPECT_EQ(file()[1]["method"], "folder");
}

// A missing createdAt counts as empty, and empty text sorts before any date. Ties keep the order
// of the file, which puts "none" before "empty" and "same1" before "same2". The fixed-width time
// format makes plain text order equal to time order.
TEST_F(DeviceStoreTest, ListingIsStableByCreatedAt) {
    put("devices.json", R"([
        {"id": "late", "createdAt": "2024-05-01T00:00:00Z"},
        {"id": "same1", "createdAt": "2023-01-01T00:00:00Z"},
        {"id": "none"},
        {"id": "same2", "createdAt": "2023-01-01T00:00:00Z"},
        {"id": "empty", "createdAt": ""}
    ])");
    std::vector<std::string> ids;
    for (const auto& p : qb::store::listDevices()) ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"none", "empty", "same1", "same2", "late"}));
}

TEST_F(DeviceStoreTest, MarkConnectedSetsBothStampsToOneText) {
    qb::store::upsertDevice(reader("A", "a"));
    qb::store::markDeviceConnected("a");
    const auto p = qb::store::listDevices().at(0);
    EXPECT_TRUE(isTimeStamp(p.lastConnectedAt));
    // Both members must come from one reading of the clock; two readings could fall on either side
    // of a second and differ.
    EXPECT_EQ(p.lastConnectedAt, p.updatedAt);
}

TEST_F(DeviceStoreTest, UnknownIdsChangeNothingNotEvenTheFileTime) {
    qb::store::upsertDevice(reader("A", "a"));
    const auto t0 = std::filesystem::last_write_time(at("devices.json"));
    const std::string before = get("devices.json");
    // Without the pause, a rewrite could fall within the same tick of the file clock and leave the
    // time looking unchanged. The time check matters because a rewrite with equal content would
    // pass the byte comparison below.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    qb::store::deleteDevice("missing");
    qb::store::deleteDevice("");
    qb::store::markDeviceConnected("missing");
    qb::store::markDeviceConnected("");
    EXPECT_EQ(std::filesystem::last_write_time(at("devices.json")), t0);
    EXPECT_EQ(get("devices.json"), before);
}

// An id that is not found leads to no write, so these calls must not create the file either.
TEST_F(DeviceStoreTest, OperationsOnMissingFile) {
    EXPECT_TRUE(qb::store::listDevices().empty());
    qb::store::deleteDevice("a");
    qb::store::markDeviceConnected("a");
    EXPECT_FALSE(exists("devices.json"));
}

// Deleting the last device leaves the file in place with an empty array.
TEST_F(DeviceStoreTest, EmptyListIsWrittenAsEmptyArray) {
    qb::store::upsertDevice(reader("A", "a"));
    qb::store::deleteDevice("a");
    EXPECT_EQ(get("devices.json"), "[]");
}

// Reading entries of every kind of damage: each row is one element of the array.
struct EntryCase {
    const char* name;
    std::string element;
    std::function<void(DeviceProfile&)> expected;  // applied to a default record
};

class DeviceEntryTable : public DeviceStoreTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(DeviceEntryTable, ReadsWithDefaults) {
    put("devices.json", "[" + GetParam().element + "]");
    const auto list = qb::store::listDevices();
    ASSERT_EQ(list.size(), 1u);
    // Starts from a plain DeviceProfile, not from defaultDeviceProfile, since absent members take
    // the defaults of the struct. Comparing through deviceToJson covers all members it writes at
    // once, so a row also fails when a member it does not mention has changed.
    DeviceProfile want;
    GetParam().expected(want);
    const DeviceProfile& got = list[0];
    EXPECT_EQ(qb::store::deviceToJson(got), qb::store::deviceToJson(want));
}

// A port that does not fit an int gives the default instead of a cut-off number: 4294967377 is
// 2^32 + 81, so keeping the low 32 bits would wrongly give 81. The value -1e300 is treated alike,
// as converting it to int is undefined in C++. A string "80" is not converted, but true reads as
// 1.
INSTANTIATE_TEST_SUITE_P(
    Entries, DeviceEntryTable,
    ::testing::Values(
        EntryCase{"empty_object", "{}", [](DeviceProfile& p) { p.method = TransportMethod::webdav; }},
        EntryCase{"no_host_no_method", R"({"id": "x", "name": "N"})",
                  [](DeviceProfile& p) {
                      p.id = "x";
                      p.name = "N";
                      // With neither host nor method in the entry, the method becomes webdav and
                      // not the default of the struct.
                      p.method = TransportMethod::webdav;
                  }},
        EntryCase{"wrong_types",
                  R"({"id": 5, "name": ["n"], "host": null, "port": "80", "method": 1, "firmware": true,
                      "targetFolder": {}, "defaultFormat": 3, "password": 1234})",
                  [](DeviceProfile& p) { p.method = TransportMethod::webdav; }},
        EntryCase{"wrong_case", R"({"Name": "N", "METHOD": "webdav", "method": "WebDAV", "firmware": "Ostrel",
                                    "defaultFormat": "EPUB", "port": 81})",
                  [](DeviceProfile& p) {
                      // Member names are matched with their case, so "Name" leaves the name empty.
                      // The method comes out as in the row that has none.
                      p.method = TransportMethod::webdav;
                      p.port = 81;
                  }},
        EntryCase{"numbers", R"({"port": 8080.9, "method": "ble"})",
                  [](DeviceProfile& p) {
                      // The fraction is cut off, not rounded: 8080.9 gives 8080.
                      p.port = 8080;
                      p.method = TransportMethod::ble;
                  }},
        EntryCase{"out_of_range_port", R"({"port": 99999999, "method": "folder"})",
                  [](DeviceProfile& p) {
                      // Reading keeps any port that fits an int. The range of 1 to 65535 is
                      // enforced when a profile is saved through upsertDevice.
                      p.port = 99999999;
                      p.method = TransportMethod::folder;
                  }},
        EntryCase{"port_past_int", R"({"port": 4294967377, "method": "folder"})",
                  [](DeviceProfile& p) { p.method = TransportMethod::folder; }},
        EntryCase{"port_huge_fraction", R"({"port": -1e300, "method": "folder"})",
                  [](DeviceProfile& p) { p.method = TransportMethod::folder; }},
        EntryCase{"bool_port", R"({"port": true, "method": "crosspoint-http"})", [](DeviceProfile& p) { p.port = 1; }},
        EntryCase{"unknown_members", R"({"colour": "red", "name": "N", "method": "crosspoint-ws", "firmware": "other",
                                         "defaultFormat": "md", "notes": "n"})",
                  [](DeviceProfile& p) {
                      // The unknown "colour" is skipped and does not stop the members around it
                      // from being read.
                      p.name = "N";
                      p.method = TransportMethod::crosspointWs;
                      p.firmware = qb::DeviceKind::other;
                      p.defaultFormat = qb::OutputFormat::md;
                      p.notes = "n";
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

struct FileCase {
    const char* name;
    std::string text;
    size_t count;
};

class DeviceFileTable : public DeviceStoreTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(DeviceFileTable, ReadsWhatItCan) {
    put("devices.json", GetParam().text);
    EXPECT_EQ(qb::store::listDevices().size(), GetParam().count);
    // Listing must leave the text as it is, even when nothing in it could be read.
    EXPECT_EQ(get("devices.json"), GetParam().text);
}

// Of the six mixed elements, the two objects count, the empty one included. A truncated text gives
// no devices at all, not the complete ones before the break. A leading byte order mark is skipped.
INSTANTIATE_TEST_SUITE_P(Files, DeviceFileTable,
                         ::testing::Values(FileCase{"empty", "", 0}, FileCase{"null", "null", 0},
                                           FileCase{"object", R"({"id": "a"})", 0},
                                           FileCase{"truncated", R"([{"id": "a"}, {"id": "b)", 0},
                                           FileCase{"bom", "\xEF\xBB\xBF[{\"id\": \"a\"}]", 1},
                                           FileCase{"mixed_elements", R"([1, "x", null, {"id": "a"}, [], {}])", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
