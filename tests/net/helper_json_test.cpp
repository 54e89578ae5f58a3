// The JSON that clients send to the helper: bounded in size and depth before it is parsed,
// with integer literals that stay integers however long they are.
#include "net/helper_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using nlohmann::json;
using qb::net::detail::kRequestJsonDepth;
using qb::net::detail::kRequestJsonLimit;
using qb::net::detail::parseRequestJson;

namespace {

constexpr auto kMaxUnsigned = std::numeric_limits<uint64_t>::max();
constexpr auto kMinSigned = std::numeric_limits<int64_t>::min();

// depth containers, the innermost holding a number.
std::string nested(int depth) {
    return "{\"a\":" + std::string(depth - 1, '[') + "1" + std::string(depth - 1, ']') + "}";
}

TEST(RequestJson, IntegersBeyond64BitsStayIntegersAndNothingElseChanges) {
    const std::string huge(400, '9');
    const struct {
        std::string text;
        json expected;  // discarded: not JSON
    } cases[] = {
        {"18446744073709551615", json(kMaxUnsigned)},
        {"18446744073709551616", json(kMaxUnsigned)},
        {"-9223372036854775808", json(kMinSigned)},
        {"-9223372036854775809", json(kMinSigned)},
        {huge, json(kMaxUnsigned)},
        {"[-" + huge + ",7]", json::array({kMinSigned, 7})},
        // Fractions and exponents are numbers of another kind; leading zeros are not JSON.
        {"99999999999999999999999.0", json(99999999999999999999999.0)},
        {"1e3", json(1000.0)},
        {"099999999999999999999999", json(json::value_t::discarded)},
        {"-", json(json::value_t::discarded)},
        // Strings keep their digits and brackets, escaped quotes included.
        {R"({"k\"99999999999999999999999":"[99999999999999999999999"})",
         json{{"k\"99999999999999999999999", "[99999999999999999999999"}}},
    };
    for (const auto& c : cases) {
        const json parsed = parseRequestJson(c.text);
        if (c.expected.is_discarded()) {
            EXPECT_TRUE(parsed.is_discarded()) << c.text;
            continue;
        }
        EXPECT_EQ(parsed, c.expected) << c.text;
        EXPECT_EQ(parsed.type(), c.expected.type()) << c.text;
    }
}

TEST(RequestJson, SizeAndDepthAreBoundedFromBothSides) {
    EXPECT_TRUE(parseRequestJson(nested(kRequestJsonDepth)).is_object());
    EXPECT_TRUE(parseRequestJson(nested(kRequestJsonDepth + 1)).is_discarded());
    // Brackets inside strings do not nest.
    EXPECT_TRUE(parseRequestJson("[\"" + std::string(1000, '[') + "\"]").is_array());

    const std::string head = R"({"pad":")";
    const std::string full = head + std::string(kRequestJsonLimit - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(full.size(), kRequestJsonLimit);
    EXPECT_TRUE(parseRequestJson(full).is_object());
    EXPECT_TRUE(parseRequestJson(" " + full).is_discarded());
}

}  // namespace
