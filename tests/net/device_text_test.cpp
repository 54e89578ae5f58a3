#include "net/device_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using qb::net::detail::cleanDeviceText;
using qb::net::detail::cutUtf8;

TEST(CleanDeviceText, MakesTextValidAndPrintable) {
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
    EXPECT_EQ(cutUtf8("ab\xC3\xA9", 3), "ab");
    EXPECT_EQ(cutUtf8("ab\xE2\x82\xAC", 4), "ab");
    EXPECT_EQ(cutUtf8("ab\xE2\x82\xAC" "d", 5), "ab\xE2\x82\xAC");
}
