/*
 * Checks how an interface scale is read from text and from ui_scale.txt in the data folder. Both
 * paths fall back to 1.0 for input they can't use, and the file is left as it was found.
 */
#include "app/platform/ui_scale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using qb::app::readUiScale;
using qb::app::uiScaleFromText;

struct ScaleCase {
    std::string text;
    float scale;
};

// The accepted range is 0.75 to 2.5, both ends included. Outside it the result is 1.0, not the
// nearest end: 2.51 gives 1.0.
const std::vector<ScaleCase> kScaleCases = {
    {"1.25", 1.25f}, {" \t1.5\r\n", 1.5f}, {"1.25x", 1.25f}, {"+2", 2.0f},  {"0.75", 0.75f}, {"0.74", 1.0f},
    {"2.5", 2.5f},   {"2.51", 1.0f},       {"3", 1.0f},      {"0.5", 1.0f}, {"", 1.0f},     {"words", 1.0f},
    {"nan", 1.0f},   {"inf", 1.0f},        {"-1.5", 1.0f},   {"2e0", 2.0f},  {"1e999", 1.0f},
};

TEST(UiScale, ReadsTheLeadingNumberWithinItsRange) {
    for (const ScaleCase& c : kScaleCases) {
        SCOPED_TRACE(c.text);
        EXPECT_FLOAT_EQ(uiScaleFromText(c.text), c.scale);
    }
}

TEST(UiScale, ReadsTheDotWhateverTheLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    // Copied into a string because later setlocale calls may overwrite the buffer it returns.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    bool set = false;
    // The || stops at the first locale that can be set, so later names don't replace it.
    for (const char* name : names) set = set || std::setlocale(LC_NUMERIC, name) != nullptr;
    if (!set) GTEST_SKIP() << "no decimal-comma locale installed";
    EXPECT_FLOAT_EQ(uiScaleFromText("1.25"), 1.25f);
    std::setlocale(LC_NUMERIC, before.c_str());
}

TEST(UiScale, ReadsTheFileInTheDataFolderAndNeverWritesIt) {
    qbtest::TempDir dir;
    qbtest::ScopedEnv data("QB_DATA_DIR", dir.str());
    EXPECT_FLOAT_EQ(readUiScale(), 1.0f);
    EXPECT_FALSE(std::filesystem::exists(dir / "ui_scale.txt"));

    qbtest::writeAll(dir / "ui_scale.txt", "1.75\n");
    EXPECT_FLOAT_EQ(readUiScale(), 1.75f);
    qbtest::writeAll(dir / "ui_scale.txt", "9");
    EXPECT_FLOAT_EQ(readUiScale(), 1.0f);
    EXPECT_EQ(qbtest::readAll(dir / "ui_scale.txt"), "9");
}

}  // namespace
