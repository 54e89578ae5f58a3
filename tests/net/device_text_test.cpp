/*
 * Checks the helpers that turn bytes from a device into text and JSON that can be written out
 * again. Text goes through input and output pairs, cuts at multi-byte boundaries, and parses of
 * deep, broken and long input. A refused parse gives a discarded value, not an exception.
 */
#include "net/device_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

using qb::net::detail::cleanDeviceJson;
using qb::net::detail::cleanDeviceText;
using qb::net::detail::cutUtf8;
using qb::net::detail::kMaxDeviceJsonDepth;
using qb::net::detail::parseDeviceJson;

TEST(CleanDeviceText, MakesTextValidAndPrintable) {
    // CR, LF and tab each become a space, other control characters vanish, and each invalid byte
    // of C0 AF or ED A0 80 gets its own U+FFFD. The nul entry passes its length, 17, because a
    // plain literal would end at the \0.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"plain text", "plain text"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x96", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x96"},
        {"line\r\nbreak\ttab", "line  break tab"},
        {std::string("nul\0bell\x07" "esc\x1B[31m", 17), "nulbellesc[31m"},
        {"del\x7F", "del"},
        {"c1\xC2\x85next", "c1next"},
        {"bad\xFF" "byte", "bad\xEF\xBF\xBD" "byte"},
        {"cut\xC3", "cut\xEF\xBF\xBD"},
        {"overlong\xC0\xAF", "overlong\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate\xED\xA0\x80", "surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& [in, out] : table) {
        const std::string cleaned = cleanDeviceText(in);
        EXPECT_EQ(cleaned, out);
        // Whatever a device sends, the result can be written as JSON.
        EXPECT_NO_THROW((void)nlohmann::json(cleaned).dump());
    }
}

TEST(CutUtf8, NeverEndsInsideACharacter) {
    EXPECT_EQ(cutUtf8("abc", 5), "abc");
    EXPECT_EQ(cutUtf8("abcdef", 3), "abc");
    // The last character takes bytes 3 and 4, so a limit of 3 drops it whole.
    EXPECT_EQ(cutUtf8("ab\xC3\xA9", 3), "ab");
    EXPECT_EQ(cutUtf8("ab\xE2\x82\xAC", 4), "ab");
    EXPECT_EQ(cutUtf8("ab\xE2\x82\xAC" "d", 5), "ab\xE2\x82\xAC");
}

// depth containers, the innermost holding a number.
std::string nested(int depth) {
    // The object is one level and the arrays are the rest: nested(3) is {"a":[[1]]}. depth must be
    // at least 1, as depth - 1 is a string length.
    return "{\"a\":" + std::string(depth - 1, '[') + "1" + std::string(depth - 1, ']') + "}";
}

TEST(DeviceJson, RefusesNestingThatWouldExhaustTheStack) {
    EXPECT_TRUE(parseDeviceJson(nested(kMaxDeviceJsonDepth)).is_object());
    EXPECT_TRUE(parseDeviceJson(nested(kMaxDeviceJsonDepth + 1)).is_discarded());
    // Far too deep to write again: refused while parsing, without a crash.
    EXPECT_TRUE(parseDeviceJson(nested(1000000)).is_discarded());
    for (const std::string text : {"", "not json", "{\"a\":1", "{\"bad\":\"\xFF\"}", "// c\n[]"})
        EXPECT_TRUE(parseDeviceJson(text).is_discarded()) << text;
    EXPECT_EQ(parseDeviceJson(R"([1,{"a":"b"}])").dump(), R"([1,{"a":"b"}])");
}

TEST(DeviceJson, ParsesALongArrayOfObjectsInLinearTime) {
    std::string text = "[";
    while (text.size() < (1u << 20)) text += "{},";
    text += "{}]";
    const auto start = std::chrono::steady_clock::now();
    const auto value = parseDeviceJson(text);
    // A second or two in a sanitizer build; the quadratic parse took minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    ASSERT_TRUE(value.is_array());
    // Three bytes per element after the bracket: [{},{}] has 7 bytes, and (7 - 1) / 3 = 2.
    EXPECT_EQ(value.size(), (text.size() - 1) / 3);
}

TEST(DeviceJson, CleansEveryKeyAndString) {
    const auto raw = nlohmann::json::parse(R"({"na\u0007me":"X4\u001b[2J","list":["a\tb",{"k\u0000":"\u0085v"}],"n":5,"t":true})");
    // nlohmann::json keeps object keys sorted, so list comes first here.
    EXPECT_EQ(cleanDeviceJson(raw).dump(), R"({"list":["a b",{"k":"v"}],"n":5,"name":"X4[2J","t":true})");
}
