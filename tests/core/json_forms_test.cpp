/*
 * Checks the conversions between JSON and the article, transfer and pack limit structs, and the
 * small member readers. The readers are tested first, with tables of a JSON literal and the value
 * expected from it; the struct tests then check the same leniency field by field. Round trips go
 * from struct to JSON and back, mostly through text, because parsing can give numbers a different
 * internal kind than the one they were stored with. Expected values in the tables are also the
 * defaults a reader falls back to, so changing a default means changing rows here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_forms.h"
#include "pack_limits_checks.h"

namespace {

using nlohmann::json;
using qb::net::detail::jsonGet;

// The values that are not objects, which every reader must take as "all defaults".
std::vector<json> nonObjects() {
    return {json(nullptr), json(42), json(-1.5), json("text"), json::array({1, 2}), json(true)};
}

// The values differ from an empty article's, so a field lost on the way shows up. The empty tag,
// the empty toc id and the empty alt text are there because a round trip must keep empty strings
// and not drop their items.
qb::Article sampleArticle() {
    qb::Article a;
    a.id = "3f2a0c1e-0000-4000-8000-000000000001";
    a.title = "Über Käse";
    a.author = "A. Writer";
    a.publishedAt = "2024-03-05T14:07:09.000Z";
    a.capturedAt = "2024-03-06T08:00:00Z";
    a.sourceUrl = "https://example.test/kaese";
    a.siteName = "Example";
    a.excerpt = "Short.";
    a.language = "de";
    a.tags = {"food", "", "cheese"};
    a.bodyHtml = "<p>Hello &amp; <b>world</b></p>";
    a.toc = {{"intro", 2, "Intro"}, {"", 3, ""}};
    a.images = {{"https://img.test/1.png", "One"}, {"data:x", ""}};
    a.wordCount = 1234;
    a.inputKind = qb::InputKind::markdown;
    return a;
}

// Compares field by field so that a failure names the field. A field added to the article must be
// added here too, or the round trip tests will not notice its loss.
void expectSameArticle(const qb::Article& a, const qb::Article& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.author, b.author);
    EXPECT_EQ(a.publishedAt, b.publishedAt);
    EXPECT_EQ(a.capturedAt, b.capturedAt);
    EXPECT_EQ(a.sourceUrl, b.sourceUrl);
    EXPECT_EQ(a.siteName, b.siteName);
    EXPECT_EQ(a.excerpt, b.excerpt);
    EXPECT_EQ(a.language, b.language);
    EXPECT_EQ(a.tags, b.tags);
    EXPECT_EQ(a.bodyHtml, b.bodyHtml);
    // The sizes are asserted because the loop indexes both lists; a mismatch leaves this helper
    // before it reads past the shorter one, though the calling test goes on.
    ASSERT_EQ(a.toc.size(), b.toc.size());
    for (std::size_t i = 0; i < a.toc.size(); ++i) {
        EXPECT_EQ(a.toc[i].id, b.toc[i].id);
        EXPECT_EQ(a.toc[i].level, b.toc[i].level);
        EXPECT_EQ(a.toc[i].text, b.toc[i].text);
    }
    ASSERT_EQ(a.images.size(), b.images.size());
    for (std::size_t i = 0; i < a.images.size(); ++i) {
        EXPECT_EQ(a.images[i].src, b.images[i].src);
        EXPECT_EQ(a.images[i].alt, b.images[i].alt);
    }
    EXPECT_EQ(a.wordCount, b.wordCount);
    EXPECT_EQ(a.inputKind, b.inputKind);
}

// ---- member readers ----

TEST(JsonGet, AcceptsOnlyItsOwnKinds) {
    // One member of each JSON kind. The type of the default passed to jsonGet selects which kinds
    // are accepted.
    const json o = json::parse(R"({"s":"x","b":true,"i":7,"n":-3,"f":2.5,"z":null,"a":[1],"o":{}})");
    EXPECT_EQ(jsonGet(o, "s", std::string("d")), "x");
    EXPECT_EQ(jsonGet(o, "i", std::string("d")), "d");
    EXPECT_EQ(jsonGet(o, "z", "d"), "d");
    EXPECT_EQ(jsonGet(o, "missing", "d"), "d");
    EXPECT_EQ(jsonGet(o, "S", "d"), "d");  // case-sensitive

    // Only a real boolean counts as one: 7 does not become true, and the string leaves a default
    // of true in place.
    EXPECT_TRUE(jsonGet(o, "b", false));
    EXPECT_FALSE(jsonGet(o, "i", false));
    EXPECT_TRUE(jsonGet(o, "s", true));

    EXPECT_DOUBLE_EQ(jsonGet(o, "i", 0.0), 7.0);
    EXPECT_DOUBLE_EQ(jsonGet(o, "n", 0.0), -3.0);
    EXPECT_DOUBLE_EQ(jsonGet(o, "f", 0.0), 2.5);
    // A boolean is no number when a double is asked for, but it does count as 0 or 1 when an int32
    // is asked for, as the next group shows.
    EXPECT_DOUBLE_EQ(jsonGet(o, "b", 9.0), 9.0);
    EXPECT_DOUBLE_EQ(jsonGet(o, "a", 9.0), 9.0);

    EXPECT_EQ(jsonGet(o, "b", std::int32_t{5}), 1);
    EXPECT_EQ(jsonGet(o, "o", std::int32_t{5}), 5);
    EXPECT_EQ(jsonGet(o, "z", std::int32_t{5}), 5);

    // Looking up a key in something that is not an object must give the default and not throw,
    // which plain indexing in nlohmann::json would do.
    for (const json& v : nonObjects()) {
        EXPECT_EQ(jsonGet(v, "s", "d"), "d");
        EXPECT_EQ(jsonGet(v, "i", std::int32_t{5}), 5);
    }
}

TEST(JsonSize, ByteCountsFromJsonNumbers) {
    using qb::net::detail::jsonSize;
    using qb::net::detail::NegativeSize;
    // Each literal is read in both modes. They differ only for negative numbers that are still
    // below zero once the fraction is cut: one mode gives 0, the other the value modulo 2^64.
    struct Row {
        const char* literal;
        std::uint64_t asZero;
        std::uint64_t asWrap;
    };
    const std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Fractions are cut towards zero before the sign matters, so -0.5 is 0 in both modes. -4.7
    // becomes -4, which wraps to 2^64 - 4, that is kMax - 3. Numbers of 2^64 and above stop at
    // kMax, and strings, booleans and null give 0.
    const std::vector<Row> rows = {
        {"0", 0, 0},
        {"12", 12, 12},
        {"12.9", 12, 12},
        {"-0.5", 0, 0},
        {"-1", 0, kMax},
        {"-4.7", 0, kMax - 3},
        {"-1e19", 0, 0},  // below the signed range: nothing to wrap
        {"18446744073709551615", kMax, kMax},
        {"18446744073709549568.0", 18446744073709549568ull, 18446744073709549568ull},  // the largest double below 2^64
        {"18446744073709551616.0", kMax, kMax},
        {"1e300", kMax, kMax},
        {R"("12")", 0, 0},
        {"true", 0, 0},
        {"null", 0, 0},
    };
    for (const Row& r : rows) {
        const json v = json::parse(r.literal);
        EXPECT_EQ(jsonSize(v, NegativeSize::zero), r.asZero) << r.literal;
        EXPECT_EQ(jsonSize(v, NegativeSize::wrap), r.asWrap) << r.literal;
    }
    // Built from int64_t, these values are stored as signed integers. The parser stores a literal
    // such as 5 as unsigned, so a positive number of the signed kind is covered only here.
    EXPECT_EQ(jsonSize(json(std::int64_t{-2}), NegativeSize::wrap), kMax - 1);
    EXPECT_EQ(jsonSize(json(std::int64_t{5}), NegativeSize::zero), 5u);
}

TEST(JsonGet, WholeNumberConversions) {
    struct Row {
        const char* literal;
        std::int32_t expected;
    };
    // The limits apply after the fraction is cut: 2147483647.9 becomes 2147483647 and still fits,
    // while 2147483648 does not. 4294967297 is 2^32 + 1, which a plain cast to 32 bits would turn
    // into 1.
    const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // A number the int cannot hold takes the default (7 here), never a wrapped value.
    const std::vector<Row> rows = {
        {R"("12")", 7},           {"12.9", 12},         {"-12.9", -12},       {"-7", -7},
        {"true", 1},              {"false", 0},         {"3000000000", 7},
        {"4294967297", 7},        {"-4294967297", 7},   {"1e12", 7},          {"-1e12", 7},
        {"1e300", 7},             {"-1e300", 7},        {"2147483647.9", kMax},
        {"-2147483648.5", kMin},  {"2147483647", kMax}, {"-2147483648", kMin}, {"2147483648", 7},
        {"-2147483649", 7},       {"18446744073709551615", 7},
        {"null", 7},              {"[1]", 7},           {"{}", 7},
    };
    for (const auto& r : rows) {
        // Puts the literal into a one-member object, for example {"v":12.9}, because jsonGet reads
        // members and not bare values.
        const json o = json::parse(std::string(R"({"v":)") + r.literal + "}");
        EXPECT_EQ(jsonGet(o, "v", std::int32_t{7}), r.expected) << r.literal;
    }
}

TEST(ReadStringArray, FallbackOnlyWhenThereIsNoArray) {
    // An array, even one without a single string, replaces the fallback. Items that are not
    // strings are dropped, and a nested array is not flattened, so "c" does not appear in the
    // first row.
    const std::vector<std::string> fb = {"fallback"};
    struct Row {
        const char* doc;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {R"({"k":["a",1,null,"b",["c"]]})", {"a", "b"}},
        {R"({"k":[]})", {}},
        {R"({"k":[1,2]})", {}},
        {R"({"k":"a"})", fb},
        {R"({"k":null})", fb},
        {R"({"other":["a"]})", fb},
        {R"(["a"])", fb},
        {"7", fb},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(qb::readStringArray(json::parse(r.doc), "k", fb), r.expected) << r.doc;
    }
}

TEST(JsonMember, NullWhereThereIsNoMember) {
    const json o = json::parse(R"({"k":{"a":1},"n":null,"s":"x"})");
    EXPECT_EQ(qb::jsonMember(o, "k"), json::parse(R"({"a":1})"));
    EXPECT_EQ(qb::jsonMember(o, "s"), json("x"));
    // A member that holds null and a member that is absent look the same to the caller; whoever
    // needs to tell them apart cannot use this function.
    EXPECT_TRUE(qb::jsonMember(o, "n").is_null());
    EXPECT_TRUE(qb::jsonMember(o, "missing").is_null());
    // A null key pointer is a valid argument and gives null.
    EXPECT_TRUE(qb::jsonMember(o, nullptr).is_null());
    for (const auto& v : nonObjects()) EXPECT_TRUE(qb::jsonMember(v, "k").is_null()) << v.dump();
}

// ---- article ----

TEST(ArticleJson, RoundTripForEveryInputKind) {
    // Covers the kinds with the values 0 to 5. A kind added after them needs a higher bound here
    // to be covered.
    for (std::int32_t k = 0; k <= 5; ++k) {
        qb::Article a = sampleArticle();
        a.inputKind = static_cast<qb::InputKind>(k);
        // Through text, as the files do, so integer kinds match what a read file gives.
        json reparsed = json::parse(qb::articleToJson(a).dump(2));
        expectSameArticle(qb::articleFromJson(reparsed), a);
    }
}

TEST(ArticleJson, DefaultArticleForm) {
    json j = qb::articleToJson(qb::Article{});
    // Every member is written even when it is empty or at its default, so a new article field
    // changes this count.
    EXPECT_EQ(j.size(), 15u);
    EXPECT_EQ(j["language"], "en");
    EXPECT_EQ(j["wordCount"], 0);
    // The count must be stored as an integer; as a floating-point number it would be written as
    // 0.0.
    EXPECT_TRUE(j["wordCount"].is_number_integer());
    EXPECT_EQ(j["inputKind"], "html");
    EXPECT_EQ(j["tags"], json::array());
    EXPECT_EQ(j["toc"], json::array());
    EXPECT_EQ(j["images"], json::array());
    EXPECT_EQ(j["bodyHtml"], "");
}

TEST(ArticleJson, MembersInByteOrder) {
    const std::string text = qb::articleToJson(sampleArticle()).dump();
    // rfind with position 0 can match only at the start, so this tests for a prefix. "author"
    // comes first and "wordCount" last, and the objects inside toc and images are sorted in the
    // same way.
    EXPECT_EQ(text.rfind(R"({"author":)", 0), 0u);
    EXPECT_NE(text.find(R"("wordCount":1234})"), std::string::npos);
    EXPECT_EQ(text.back(), '}');
    EXPECT_NE(text.find(R"({"id":"intro","level":2,"text":"Intro"})"), std::string::npos);
    EXPECT_NE(text.find(R"({"alt":"One","src":"https://img.test/1.png"})"), std::string::npos);
    // An out-of-range kind is written with the fallback key.
    qb::Article odd;
    odd.inputKind = static_cast<qb::InputKind>(42);
    EXPECT_EQ(qb::articleToJson(odd)["inputKind"], "html");
}

TEST(ArticleJson, NonObjectGivesDefaultArticle) {
    // None of these inputs may throw. The language is checked again by its literal value because
    // comparing with a default article alone would pass whatever that default was.
    for (const json& v : nonObjects()) {
        qb::Article a = qb::articleFromJson(v);
        expectSameArticle(a, qb::Article{});
        EXPECT_EQ(a.language, "en");
    }
}

TEST(ArticleJson, WrongKindsTakeDefaultsAndUnknownKeysAreDropped) {
    // Nearly every member has the wrong kind. The string "12" is not parsed as a word count and
    // the number 3 is not taken as an enum value, while the valid bodyHtml shows that bad
    // neighbours do not spoil the rest.
    const json in = json::parse(R"({
        "id": 5, "title": ["T"], "author": null, "language": null, "excerpt": true,
        "tags": "a", "toc": {}, "images": 3, "wordCount": "12", "inputKind": 3,
        "bodyHtml": "<p>kept</p>", "extra": {"nested": 1}
    })");
    qb::Article a = qb::articleFromJson(in);
    EXPECT_EQ(a.id, "");
    EXPECT_EQ(a.title, "");
    EXPECT_EQ(a.author, "");
    EXPECT_EQ(a.language, "en");
    EXPECT_EQ(a.excerpt, "");
    EXPECT_TRUE(a.tags.empty());
    EXPECT_TRUE(a.toc.empty());
    EXPECT_TRUE(a.images.empty());
    EXPECT_EQ(a.wordCount, 0);
    EXPECT_EQ(a.inputKind, qb::InputKind::html);
    EXPECT_EQ(a.bodyHtml, "<p>kept</p>");
    // Unknown members are not carried along, so reading and writing back an article loses them.
    EXPECT_FALSE(qb::articleToJson(a).contains("extra"));
}

TEST(ArticleJson, LanguageEmptyStringIsKept) {
    // The default applies when there is no string, not when the string is empty.
    EXPECT_EQ(qb::articleFromJson(json::parse(R"({"language":""})")).language, "");
    EXPECT_EQ(qb::articleFromJson(json::object()).language, "en");
}

TEST(ArticleJson, InputKindMatchesKeysExactly) {
    struct Row {
        const char* doc;
        qb::InputKind expected;
    };
    // Keys are compared as they stand: no change of case, no short forms such as "md", no trimming
    // of spaces. Whatever does not match reads as html.
    const std::vector<Row> rows = {
        {R"({"inputKind":"markdown"})", qb::InputKind::markdown},
        {R"({"inputKind":"url"})", qb::InputKind::url},
        {R"({"inputKind":"bookmarklet"})", qb::InputKind::bookmarklet},
        {R"({"inputKind":"HTML"})", qb::InputKind::html},
        {R"({"inputKind":"md"})", qb::InputKind::html},
        {R"({"inputKind":" text"})", qb::InputKind::html},
        {R"({"inputKind":3})", qb::InputKind::html},
        {R"({})", qb::InputKind::html},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(qb::articleFromJson(json::parse(r.doc)).inputKind, r.expected) << r.doc;
    }
}

TEST(ArticleJson, TagsTocAndImagesItems) {
    // Tags that are not strings are dropped, but toc and images keep an item for each element,
    // with defaults where it is not an object. Both lists therefore come back with three items and
    // positions stay the same.
    qb::Article a = qb::articleFromJson(json::parse(R"({
        "tags": ["a", 1, null, "b"],
        "toc": [5, {"id": "h", "level": "3", "text": 7}, {"level": 4.8}],
        "images": [5, {"src": "s"}, {"alt": "only alt", "src": null}]
    })"));
    EXPECT_EQ(a.tags, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(a.toc.size(), 3u);
    EXPECT_EQ(a.toc[0].id, "");
    // The default level is 1. It also applies to the string "3" below, whereas the number 4.8 is
    // cut to 4.
    EXPECT_EQ(a.toc[0].level, 1);
    EXPECT_EQ(a.toc[0].text, "");
    EXPECT_EQ(a.toc[1].id, "h");
    EXPECT_EQ(a.toc[1].level, 1);
    EXPECT_EQ(a.toc[1].text, "");
    EXPECT_EQ(a.toc[2].level, 4);
    ASSERT_EQ(a.images.size(), 3u);
    EXPECT_EQ(a.images[0].src, "");
    EXPECT_EQ(a.images[0].alt, "");
    EXPECT_EQ(a.images[1].src, "s");
    EXPECT_EQ(a.images[2].alt, "only alt");
    EXPECT_EQ(a.images[2].src, "");

    EXPECT_TRUE(qb::articleFromJson(json::parse(R"({"tags":[]})")).tags.empty());
}

TEST(ArticleJson, InvalidUtf8NeverMakesAWriteThrow) {
    qb::Article a;
    // Three kinds of bad UTF-8: a lead byte without its continuation, a byte that can never occur,
    // and, in the tag, a sequence cut off before its last byte.
    a.title = std::string("bad \xC3\x28 and \xFF byte");
    a.tags = {std::string("\xE2\x82")};
    json j;
    ASSERT_NO_THROW(j = qb::articleToJson(a));
    std::string text;
    // The replace handler is essential, because dump throws on invalid UTF-8 by default. The
    // conversion before it only stores the strings and does not check them.
    ASSERT_NO_THROW(text = j.dump(2, ' ', false, json::error_handler_t::replace));
    EXPECT_NE(text.find("bad"), std::string::npos);
}

// ---- transfer ----

TEST(TransferJson, RoundTrip) {
    qb::TransferRecord r;
    r.id = "t1";
    r.articleId = "a1";
    r.deviceId = "d1";
    r.deviceName = "Reader";
    r.method = qb::TransportMethod::crosspointWs;
    r.format = qb::OutputFormat::zip;
    r.fileName = "book.zip";
    // The largest 64-bit value would not survive a detour through a double or a signed integer, so
    // it proves that the size stays unsigned all the way.
    r.bytes = std::numeric_limits<std::uint64_t>::max();
    r.ok = true;
    r.error = "";
    r.at = "2024-03-05T14:07:09Z";

    const json j = qb::transferToJson(r);
    // All eleven fields are written, the empty error included.
    EXPECT_EQ(j.size(), 11u);
    EXPECT_TRUE(j["bytes"].is_number_unsigned());
    EXPECT_EQ(j["method"], "crosspoint-ws");
    EXPECT_EQ(j["format"], "zip");
    const std::string text = j.dump();
    EXPECT_EQ(text.rfind(R"({"articleId":)", 0), 0u);
    EXPECT_NE(text.find(R"("ok":true})"), std::string::npos);

    // Read back from the text and not from j, so that the numbers have the kinds the parser gives
    // them.
    qb::TransferRecord back = qb::transferFromJson(json::parse(text));
    EXPECT_EQ(back.id, r.id);
    EXPECT_EQ(back.articleId, r.articleId);
    EXPECT_EQ(back.deviceId, r.deviceId);
    EXPECT_EQ(back.deviceName, r.deviceName);
    EXPECT_EQ(back.method, r.method);
    EXPECT_EQ(back.format, r.format);
    EXPECT_EQ(back.fileName, r.fileName);
    EXPECT_EQ(back.bytes, r.bytes);
    EXPECT_EQ(back.ok, r.ok);
    EXPECT_EQ(back.error, r.error);
    EXPECT_EQ(back.at, r.at);
}

TEST(TransferJson, FailedSendKeepsSizeAndMessage) {
    qb::TransferRecord r;
    // A failed transfer keeps its size; the reader must not reset bytes when ok is false.
    r.bytes = 1000;
    r.ok = false;
    r.error = "The device did not answer.";
    qb::TransferRecord back = qb::transferFromJson(json::parse(qb::transferToJson(r).dump()));
    EXPECT_FALSE(back.ok);
    EXPECT_EQ(back.bytes, 1000u);
    EXPECT_EQ(back.error, "The device did not answer.");
}

TEST(TransferJson, NonObjectGivesDefaultRecord) {
    for (const json& v : nonObjects()) {
        qb::TransferRecord r = qb::transferFromJson(v);
        // The defaults of a record are webdav, epub, zero bytes and not ok, so unreadable input
        // never looks like a successful transfer.
        EXPECT_EQ(r.method, qb::TransportMethod::webdav);
        EXPECT_EQ(r.format, qb::OutputFormat::epub);
        EXPECT_EQ(r.bytes, 0u);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.id.empty());
    }
}

TEST(TransferJson, MethodFormatAndOkReading) {
    struct Row {
        const char* doc;
        qb::TransportMethod method;
        qb::OutputFormat format;
        bool ok;
    };
    // Methods have extra spellings: "http" reads as crosspointHttp and "usb" as folder, but "ws"
    // is unknown and falls back to webdav. Formats match exactly, so "MD" gives epub. Only the
    // JSON value true sets ok; 1 and "true" do not.
    const std::vector<Row> rows = {
        {R"({"method":"http","format":"md","ok":true})", qb::TransportMethod::crosspointHttp,
         qb::OutputFormat::md, true},
        {R"({"method":"usb","format":"MD","ok":1})", qb::TransportMethod::folder,
         qb::OutputFormat::epub, false},
        {R"({"method":"ws","format":"txt","ok":"true"})", qb::TransportMethod::webdav,
         qb::OutputFormat::txt, false},
        {R"({"method":"ble","format":3})", qb::TransportMethod::ble, qb::OutputFormat::epub, false},
        {R"({})", qb::TransportMethod::webdav, qb::OutputFormat::epub, false},
    };
    for (const auto& r : rows) {
        qb::TransferRecord t = qb::transferFromJson(json::parse(r.doc));
        EXPECT_EQ(t.method, r.method) << r.doc;
        EXPECT_EQ(t.format, r.format) << r.doc;
        EXPECT_EQ(t.ok, r.ok) << r.doc;
    }
}

TEST(TransferJson, BytesConversions) {
    struct Row {
        const char* literal;
        std::uint64_t expected;
    };
    const std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Negative sizes give 0 and fractions are cut. A floating-point number too large for 64 bits
    // also gives 0, unlike in jsonSize, which stops at the maximum: 1.8446744073709552e19 is 2^64,
    // one more than fits.
    const std::vector<Row> rows = {
        {"1000", 1000},   {"-1", 0},       {"18446744073709551615", kMax},
        {"-9223372036854775808", 0},
        {"12.7", 12},     {"-0.5", 0},     {"-1.5", 0},
        {"1e300", 0},     {"-1e300", 0},   {"1.8446744073709552e19", 0},
        {R"("10")", 0},   {"true", 0},     {"null", 0},
        {"[10]", 0},
    };
    for (const auto& r : rows) {
        const json o = json::parse(std::string(R"({"bytes":)") + r.literal + "}");
        EXPECT_EQ(qb::transferFromJson(o).bytes, r.expected) << r.literal;
    }
}

// ---- pack limits ----

TEST(PackLimitsJson, RoundTripAndOrder) {
    // Each number lies within the range the reader allows, some right at its edge, such as a depth
    // of 2 and a delay of 10000. Values outside would be clamped on reading and fail the round
    // trip.
    qb::PackLimits l;
    l.depth = 2;
    l.maxArticles = 300;
    l.maxImagesPerArticle = 0;
    l.maxTotalEpubSizeMB = 1;
    l.requestDelayMs = 10000;
    l.includeReferences = true;
    l.includeInfobox = true;
    l.sameDomainOnly = false;
    const json j = qb::packLimitsToJson(l);
    EXPECT_EQ(j.size(), 8u);
    const std::string text = j.dump();
    EXPECT_EQ(text.rfind(R"({"depth":2,)", 0), 0u);
    EXPECT_NE(text.find(R"("sameDomainOnly":false})"), std::string::npos);

    qb::PackLimits back = qb::packLimitsFromJson(json::parse(text));
    EXPECT_EQ(back.depth, 2);
    EXPECT_EQ(back.maxArticles, 300);
    EXPECT_EQ(back.maxImagesPerArticle, 0);
    EXPECT_EQ(back.maxTotalEpubSizeMB, 1);
    EXPECT_EQ(back.requestDelayMs, 10000);
    EXPECT_TRUE(back.includeReferences);
    EXPECT_TRUE(back.includeInfobox);
    EXPECT_FALSE(back.sameDomainOnly);
}

TEST(PackLimitsJson, WrittenAsHeldClampedWhenRead) {
    qb::PackLimits l;
    // Above the limit of 500 on purpose: the writer stores 900 unchanged and only the reader
    // brings it down, so code that uses limits which never went through the reader cannot rely on
    // the ranges.
    l.maxArticles = 900;
    const json j = qb::packLimitsToJson(l);
    EXPECT_EQ(j["maxArticles"], 900);
    EXPECT_EQ(qb::packLimitsFromJson(j).maxArticles, 500);
}

TEST(PackLimitsJson, NonObjectGivesDefaults) {
    for (const json& v : nonObjects()) expectDefaultLimits(qb::packLimitsFromJson(v));
    // An empty object must give the same limits as input that is no object at all.
    expectDefaultLimits(qb::packLimitsFromJson(json::object()));
}

TEST(PackLimitsJson, NumbersAreClamped) {
    // Each row sets one member, and all five numbers are checked, so a value that lands in the
    // wrong field is noticed. The members not named must stay at 1, 20, 2, 25 and 500.
    struct Row {
        const char* doc;
        std::int32_t depth, maxArticles, maxImages, maxSize, delay;
    };
    // Two rules apply in turn. A number that does not fit an int32 takes the default, so a depth
    // of 1e300 gives 1 and not the maximum 2. A number that fits is then clamped: 7 becomes 2, and
    // -1 becomes 0. The boolean true counts as 1.
    const std::vector<Row> rows = {
        {R"({"depth":7})", 2, 20, 2, 25, 500},
        {R"({"depth":-1})", 0, 20, 2, 25, 500},
        {R"({"depth":"2"})", 1, 20, 2, 25, 500},
        {R"({"depth":1e300})", 1, 20, 2, 25, 500},
        {R"({"requestDelayMs":-1e300})", 1, 20, 2, 25, 500},
        {R"({"maxArticles":0})", 1, 1, 2, 25, 500},
        {R"({"maxArticles":501})", 1, 500, 2, 25, 500},
        {R"({"maxArticles":4294967297})", 1, 20, 2, 25, 500},
        {R"({"maxTotalEpubSizeMB":-3})", 1, 20, 2, 1, 500},
        {R"({"requestDelayMs":10001})", 1, 20, 2, 25, 10000},
        {R"({"maxImagesPerArticle":2.7})", 1, 20, 2, 25, 500},
        {R"({"maxImagesPerArticle":true})", 1, 20, 1, 25, 500},
        {R"({"maxImagesPerArticle":51})", 1, 20, 50, 25, 500},
    };
    for (const auto& r : rows) {
        qb::PackLimits l = qb::packLimitsFromJson(json::parse(r.doc));
        EXPECT_EQ(l.depth, r.depth) << r.doc;
        EXPECT_EQ(l.maxArticles, r.maxArticles) << r.doc;
        EXPECT_EQ(l.maxImagesPerArticle, r.maxImages) << r.doc;
        EXPECT_EQ(l.maxTotalEpubSizeMB, r.maxSize) << r.doc;
        EXPECT_EQ(l.requestDelayMs, r.delay) << r.doc;
    }
}

TEST(PackLimitsJson, FlagsAcceptOnlyBooleans) {
    // The two flags have opposite defaults. The same wrong value must neither switch
    // sameDomainOnly off nor switch includeInfobox on, so a conversion in either direction would
    // be caught.
    for (const char* v : {"null", "0", R"("false")", "[]"}) {
        const json o = json::parse(std::string(R"({"sameDomainOnly":)") + v +
                                   R"(,"includeInfobox":)" + v + "}");
        qb::PackLimits l = qb::packLimitsFromJson(o);
        EXPECT_TRUE(l.sameDomainOnly) << v;
        EXPECT_FALSE(l.includeInfobox) << v;
    }
}

}  // namespace
