/*
 * Checks the functions that turn sizes, counts and enum values into the texts shown to the user.
 * They are pure functions, so the tests are tables of input and expected text, with the weight on
 * unit boundaries, the singular, and enum values outside the known range.
 */
#include "app/core/labels.h"

#include <gtest/gtest.h>

namespace {

using namespace qb;

TEST(FormatBytes, UnitBoundaries) {
    // The unit is chosen from the byte count before rounding, so 1048575 stays in KB and rounds up
    // to 1024.0. MB is the largest unit: the maximum of 2^64 - 1 divided by 2^20 rounds to 2^44,
    // which is 17592186044416.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 B"},           {1023, "1023 B"},        {1024, "1.0 KB"},
        {1536, "1.5 KB"},     {1048575, "1024.0 KB"},  {1048576, "1.00 MB"},
        {5 * 1048576 + 524288, "5.50 MB"},
        {UINT64_MAX, "17592186044416.00 MB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(app::formatBytes(bytes), text) << bytes;
}

TEST(CountOf, OneTakesTheSingular) {
    // Only exactly 1 takes the singular; 0, 11 and -1 do not.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0 articles"}, {1, "1 article"}, {2, "2 articles"}, {11, "11 articles"}, {-1, "-1 articles"},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(app::countOf(count, "article", "articles"), text);
    EXPECT_EQ(app::countOf(1, "library entry", "library entries"), "1 library entry");
}

TEST(Labels, EveryValueAndUnknownOnes) {
    EXPECT_EQ(app::transportMethodLabel(TransportMethod::webdav), "WebDAV (port 80, overwrites)");
    EXPECT_EQ(app::transportMethodLabel(TransportMethod::crosspointHttp), "CrossPoint HTTP upload");
    EXPECT_EQ(app::transportMethodLabel(TransportMethod::crosspointWs), "CrossPoint WebSocket (port 81)");
    EXPECT_EQ(app::transportMethodLabel(TransportMethod::folder), "Local folder (USB drive)");
    EXPECT_EQ(app::transportMethodLabel(TransportMethod::ble), "Bluetooth (Ostrel, simulated)");
    // A value outside the enum gives the lower-case "webdav" and not a label.
    EXPECT_EQ(app::transportMethodLabel(static_cast<TransportMethod>(7)), "webdav");

    const std::vector<std::string> formats = {"EPUB", "HTML", "TXT", "Markdown", "ZIP"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(app::outputFormatLabel(static_cast<OutputFormat>(i)), formats[i]);
    EXPECT_EQ(app::outputFormatLabel(static_cast<OutputFormat>(7)), "epub");

    const std::vector<std::string> phases = {"Idle", "Connecting", "Uploading", "Verifying", "Complete", "Failed"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(app::transferPhaseLabel(static_cast<TransferPhase>(i)), phases[i]);
    // Values past the end and negative ones both fall back to "Idle", so a bad cast never reads
    // outside a table.
    EXPECT_EQ(app::transferPhaseLabel(static_cast<TransferPhase>(9)), "Idle");
    EXPECT_EQ(app::transferPhaseLabel(static_cast<TransferPhase>(-1)), "Idle");
}

}  // namespace
