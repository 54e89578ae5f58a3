/*
 * Checks loading and saving of the settings record against a settings.json in the fixture's data
 * directory. Records are compared through describe, which turns both sides into text, so a failure
 * shows the field that differs. Reading is covered by a table whose rows pair a file text with the
 * change it should make to a default record. Other tests save a record, then look at the file's
 * text, its parsed JSON or the record loaded back.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "data_dir_fixture.h"
#include "store/settings_store.h"

namespace {

using nlohmann::json;

// Every field as text, so two records compare with a readable difference.
std::string describe(const qb::Settings& s) {
    // A field missing from this text goes unnoticed by the comparisons below, so a new setting has
    // to be added here too. Fractions print with the stream's default six significant digits.
    std::ostringstream o;
    const auto& st = s.style;
    o << "preset=" << static_cast<int>(st.preset) << " font=" << st.fontSizePercent << " margin=" << st.marginEm
      << " line=" << st.lineHeight << " para=" << st.paragraphSpacingEm << " imgw=" << st.imageMaxWidthPx
      << " gray=" << st.grayscaleImages << " links=" << st.keepLinks << " hyph=" << st.hyphenate
      << " tables=" << static_cast<int>(st.tableHandling) << " q=" << st.imageQuality << " css=" << st.customCss
      << "\ntemplate=" << s.filename.template_ << " max=" << s.filename.maxLength << " lower=" << s.filename.lowercase
      << " space=" << s.filename.spaceReplacement << "\nimages=" << s.includeImages << " cover=" << s.includeCover
      << " note=" << s.includeSourceNote << "\nextract=" << s.extract.keepInfobox << s.extract.keepReferences
      << s.extract.keepLinks << s.extract.keepImages << s.extract.keepTables << "\ndevice=" << s.defaultDeviceId
      << " cache=" << s.cacheImages << " helper=" << s.helperServerEnabled << " port=" << s.helperPort
      << "\norigins=";
    for (const auto& origin : s.helperAllowedOrigins) o << origin << ",";
    const auto& l = s.packLimits;
    o << "\nexport=" << s.lastExportDir << "\nlimits=" << l.depth << "," << l.maxArticles << ","
      << l.maxImagesPerArticle << "," << l.maxTotalEpubSizeMB << "," << l.requestDelayMs << ","
      << l.includeReferences << l.includeInfobox << l.sameDomainOnly;
    return o.str();
}

class SettingsStoreTest : public storetest::DataDirTest {};

TEST_F(SettingsStoreTest, MissingFileGivesDefaultsAndWritesNothing) {
    const qb::Settings s = qb::store::loadSettings();
    EXPECT_EQ(describe(s), describe(qb::Settings{}));
    // The literal values pin the defaults themselves; the comparison above would pass whatever a
    // default record held.
    EXPECT_TRUE(s.helperServerEnabled);
    EXPECT_EQ(s.helperPort, 8134);
    ASSERT_EQ(s.helperAllowedOrigins.size(), 3u);
    EXPECT_EQ(s.helperAllowedOrigins[1], "http://localhost");
    EXPECT_EQ(s.helperAllowedOrigins[2], "http://127.0.0.1");
    EXPECT_FALSE(exists("settings.json"));
    EXPECT_EQ(qb::store::settingsFile(), (dir / "settings.json").string());
}

// One row of the read table. The name becomes the test's suffix, so it must be unique and hold
// only letters, digits and underscores.
struct ReadCase {
    const char* name;
    std::string text;
    std::function<void(qb::Settings&)> expected;  // applied to a default record
};

class SettingsReadTable : public SettingsStoreTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SettingsReadTable, ReadsWithDefaultsForWhatIsUnusable) {
    put("settings.json", GetParam().text);
    // Starting from a default record lets a row state only its differences, and a change to some
    // other field still fails the comparison.
    qb::Settings want;
    GetParam().expected(want);
    // The load must come before the file is read back, or the check that it stayed unchanged would
    // prove nothing.
    EXPECT_EQ(describe(qb::store::loadSettings()), describe(want));
    // Loading never repairs or rewrites the file.
    EXPECT_EQ(get("settings.json"), GetParam().text);
}

const auto kNoChange = [](qb::Settings&) {};

// Text that does not parse, or whose root is no object, gives the defaults; inside an object a
// refused member falls back on its own. A port outside 1 to 65535 is dropped, while imageQuality
// is clamped, so 0 becomes 1 and 250 becomes 100. Numbers beyond int are dropped even for clamped
// members: 4294967297 cut to 32 bits would be 1, yet maxArticles must keep its default.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsReadTable,
    ::testing::Values(
        ReadCase{"empty", "", kNoChange},
        ReadCase{"blank", " \n\t", kNoChange},
        ReadCase{"truncated", R"({"helperPort": 9000, "style": {"fontSiz)", kNoChange},
        ReadCase{"null", "null", kNoChange},
        ReadCase{"array", "[1,2,3]", kNoChange},
        ReadCase{"number", "42", kNoChange},
        ReadCase{"not_json", "helperPort=9000", kNoChange},
        ReadCase{"empty_object", "{}", kNoChange},
        ReadCase{"bom", "\xEF\xBB\xBF{\"helperPort\": 9001}", [](qb::Settings& s) { s.helperPort = 9001; }},
        ReadCase{"port_zero", R"({"helperPort": 0})", kNoChange},
        ReadCase{"port_too_big", R"({"helperPort": 65536})", kNoChange},
        ReadCase{"port_string", R"({"helperPort": "9000"})", kNoChange},
        ReadCase{"port_max", R"({"helperPort": 65535})", [](qb::Settings& s) { s.helperPort = 65535; }},
        ReadCase{"port_fraction", R"({"helperPort": 9000.7})", [](qb::Settings& s) { s.helperPort = 9000; }},
        ReadCase{"port_huge", R"({"helperPort": 1e300})", kNoChange},
        ReadCase{"out_of_int_range",
                 R"({"style": {"imageQuality": -1e300, "fontSizePercent": 3000000000}, "filename": {"maxLength": 1e12},
                     "packLimits": {"maxArticles": 4294967297}})",
                 kNoChange},
        ReadCase{"quality_low", R"({"style": {"imageQuality": 0}})", [](qb::Settings& s) { s.style.imageQuality = 1; }},
        ReadCase{"quality_high", R"({"style": {"imageQuality": 250}})",
                 [](qb::Settings& s) { s.style.imageQuality = 100; }},
        ReadCase{"table_case", R"({"style": {"tableHandling": "Drop"}})", kNoChange},
        ReadCase{"table_drop", R"({"style": {"tableHandling": "drop"}})",
                 [](qb::Settings& s) { s.style.tableHandling = qb::TableHandling::drop; }},
        ReadCase{"table_linearize", R"({"style": {"tableHandling": "linearize"}})",
                 [](qb::Settings& s) { s.style.tableHandling = qb::TableHandling::linearize; }},
        ReadCase{"preset_case", R"({"style": {"preset": "LARGE"}})", kNoChange},
        ReadCase{"preset_large", R"({"style": {"preset": "large"}})",
                 [](qb::Settings& s) { s.style.preset = qb::StylePreset::large; }},
        ReadCase{"origins_empty", R"({"helperAllowedOrigins": []})",
                 [](qb::Settings& s) { s.helperAllowedOrigins.clear(); }},
        ReadCase{"origins_mixed", R"({"helperAllowedOrigins": ["http://a", 5, null]})",
                 [](qb::Settings& s) { s.helperAllowedOrigins = {"http://a"}; }},
        ReadCase{"origins_string", R"({"helperAllowedOrigins": "http://a"})", kNoChange},
        ReadCase{"style_string", R"({"style": "large", "cacheImages": false, "filename": {"maxLength": 12}})",
                 [](qb::Settings& s) {
                     // A section of the wrong type costs only that section; its neighbours in the
                     // same file are still read.
                     s.cacheImages = false;
                     s.filename.maxLength = 12;
                 }},
        ReadCase{"no_range_check", R"({"style": {"fontSizePercent": -5}, "filename": {"maxLength": 0}})",
                 [](qb::Settings& s) {
                     // Unlike imageQuality, these two members are neither clamped nor refused when
                     // negative or zero.
                     s.style.fontSizePercent = -5;
                     s.filename.maxLength = 0;
                 }},
        ReadCase{"bool_from_number", R"({"style": {"grayscaleImages": 1, "fontSizePercent": true}})",
                 [](qb::Settings& s) { s.style.fontSizePercent = 1; }},
        ReadCase{"number_as_integer", R"({"style": {"marginEm": 2, "lineHeight": "1.2"}})",
                 [](qb::Settings& s) { s.style.marginEm = 2.0; }},
        ReadCase{"nulls", R"({"style": null, "defaultDeviceId": null, "helperPort": null, "packLimits": null})",
                 kNoChange},
        ReadCase{"wrong_case_keys", R"({"HelperPort": 9000, "Style": {"imageQuality": 5}, "CACHEIMAGES": false})",
                 kNoChange},
        ReadCase{"unknown_members", R"({"theme": "dark", "style": {"colour": 1}, "defaultDeviceId": "d1"})",
                 [](qb::Settings& s) { s.defaultDeviceId = "d1"; }},
        ReadCase{"pack_limits_clamped",
                 R"({"packLimits": {"depth": 7, "maxArticles": 0, "requestDelayMs": 99999, "sameDomainOnly": 0}})",
                 [](qb::Settings& s) {
                     // Pack limits move to the nearest bound instead of falling back: 7 becomes 2,
                     // 0 becomes 1 and 99999 becomes 10000.
                     s.packLimits.depth = 2;
                     s.packLimits.maxArticles = 1;
                     s.packLimits.requestDelayMs = 10000;
                 }},
        ReadCase{"sections", R"({"build": {"includeCover": false}, "extract": {"keepInfobox": true, "keepLinks": false},
                 "filename": {"template": "{site}-{title}", "lowercase": true, "spaceReplacement": "_"},
                 "lastExportDir": "/home/u/Books", "helperServerEnabled": false})",
                 [](qb::Settings& s) {
                     // The file keeps this flag under "build", while the record holds it at the
                     // top level.
                     s.includeCover = false;
                     s.extract.keepInfobox = true;
                     s.extract.keepLinks = false;
                     s.filename.template_ = "{site}-{title}";
                     s.filename.lowercase = true;
                     s.filename.spaceReplacement = "_";
                     s.lastExportDir = "/home/u/Books";
                     s.helperServerEnabled = false;
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// A record for the round trip, with values at the edge of what loading accepts, such as
// imageQuality 1, helperPort 1 and maxArticles 500. Numbers that loading clamps or refuses must
// stay within range here, or the record would come back changed.
qb::Settings unusualSettings() {
    qb::Settings s;
    s.style.preset = qb::StylePreset::reference;
    s.style.fontSizePercent = 130;
    s.style.marginEm = 1.25;
    s.style.lineHeight = 1.6;
    s.style.paragraphSpacingEm = 0.0;
    s.style.imageMaxWidthPx = 320;
    s.style.grayscaleImages = false;
    s.style.keepLinks = false;
    s.style.hyphenate = true;
    s.style.tableHandling = qb::TableHandling::linearize;
    s.style.imageQuality = 1;
    s.style.customCss = "p { text-indent: 1em; } /* \xC3\xA9 */";
    s.filename = {"{date} {title}", 40, true, "-"};
    s.includeImages = false;
    s.includeCover = false;
    s.includeSourceNote = false;
    // Filled by position: reordering these flags in the struct would still compile but give the
    // record another meaning.
    s.extract = {true, true, false, false, false};
    s.defaultDeviceId = "dev-1";
    s.cacheImages = false;
    s.helperServerEnabled = false;
    s.helperPort = 1;
    s.helperAllowedOrigins = {"http://b", "http://a"};
    // The literal is split because a hex escape takes in all hex digits that follow. Joined up,
    // the "c" of "cher" would become part of \xBC and make it too large for a char.
    s.lastExportDir = "/m\xC3\xBCnchen/b\xC3\xBC" "cher";
    s.packLimits = {0, 500, 50, 1, 0, true, true, false};
    return s;
}

TEST_F(SettingsStoreTest, SavedRecordLoadsBackEqual) {
    const qb::Settings s = unusualSettings();
    qb::store::saveSettings(s);
    EXPECT_EQ(describe(qb::store::loadSettings()), describe(s));
    EXPECT_FALSE(exists("settings.json.tmp"));
}

TEST_F(SettingsStoreTest, FileListsEveryMemberWithVersionOne) {
    qb::store::saveSettings(qb::Settings{});
    const std::string text = get("settings.json");
    const json doc = json::parse(text);
    EXPECT_EQ(doc["version"], 1);
    // The parsed object iterates in key order whatever the file's order was, so this list proves
    // which members exist; the order in the file is checked on the text further down.
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"build", "cacheImages", "defaultDeviceId", "extract", "filename",
                                              "helperAllowedOrigins", "helperPort", "helperServerEnabled",
                                              "lastExportDir", "packLimits", "style", "version"}));
    // These counts equal the number of fields describe prints for each section, so adding a member
    // means changing both.
    EXPECT_EQ(doc["style"].size(), 12u);
    EXPECT_EQ(doc["filename"].size(), 4u);
    EXPECT_EQ(doc["build"].size(), 3u);
    EXPECT_EQ(doc["extract"].size(), 5u);
    EXPECT_EQ(doc["packLimits"].size(), 8u);
    EXPECT_EQ(doc["style"]["preset"], "comfortable");
    EXPECT_EQ(doc["style"]["tableHandling"], "keep");
    EXPECT_TRUE(doc["style"]["marginEm"].is_number_float());
    EXPECT_TRUE(doc["style"]["fontSizePercent"].is_number_integer());
    // Searching the raw text catches a number written with rounding noise, such as
    // 1.4500000000000002, as well as a change in spacing.
    EXPECT_NE(text.find("\"lineHeight\": 1.45"), std::string::npos);
    // Members appear in the file in the order of their keys.
    EXPECT_LT(text.find("\"build\""), text.find("\"cacheImages\""));
    EXPECT_LT(text.find("\"customCss\""), text.find("\"tableHandling\""));
}

TEST_F(SettingsStoreTest, OutOfRangeValuesAreWrittenAsTheyAre) {
    qb::Settings s;
    // Limits are applied on loading, not on saving: 400 reaches the file unchanged and comes back
    // as 100, and 900 articles come back as 500.
    s.style.imageQuality = 400;
    // The file stores this enum as a word, and a value that has none is written as "keep".
    s.style.tableHandling = static_cast<qb::TableHandling>(5);
    s.packLimits.maxArticles = 900;
    qb::store::saveSettings(s);
    const json doc = json::parse(get("settings.json"));
    EXPECT_EQ(doc["style"]["imageQuality"], 400);
    EXPECT_EQ(doc["style"]["tableHandling"], "keep");
    EXPECT_EQ(doc["packLimits"]["maxArticles"], 900);
    const qb::Settings back = qb::store::loadSettings();
    EXPECT_EQ(back.style.imageQuality, 100);
    EXPECT_EQ(back.packLimits.maxArticles, 500);
}

TEST_F(SettingsStoreTest, ConcurrentSavesLeaveOneWholeRecord) {
    qb::Settings a = unusualSettings();
    qb::Settings b;
    // This record must differ from the defaults, since loading returns those for a damaged file
    // and the final check would then take the damage for a good save.
    b.lastExportDir = "/b";
    b.helperPort = 7000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Odd threads save a and even ones b, 100 saves in all. The records are shared by
            // reference without a lock because the threads only read them.
            for (int i = 0; i < 25; ++i) qb::store::saveSettings(t % 2 ? a : b);
        });
    for (auto& th : threads) th.join();
    const std::string got = describe(qb::store::loadSettings());
    // Which save lands last is not fixed, so either record will do, but a mixture of the two
    // matches neither.
    EXPECT_TRUE(got == describe(a) || got == describe(b)) << got;
}

TEST_F(SettingsStoreTest, FailedWriteThrowsCouldNotWrite) {
    // A non-empty folder in the file's place cannot be replaced by the new file.
    put("settings.json/keep.txt", "x");
    try {
        qb::store::saveSettings(qb::Settings{});
        // FAIL returns from the test, so the checks below run only when the save has thrown.
        FAIL() << "expected an error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Could not write " + qb::store::settingsFile());
    }
    // A failed save must leave what stood in the file's place untouched.
    EXPECT_EQ(get("settings.json/keep.txt"), "x");
    // Loading still works and gives the defaults.
    EXPECT_EQ(describe(qb::store::loadSettings()), describe(qb::Settings{}));
}

}  // namespace
