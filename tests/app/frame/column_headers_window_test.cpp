// The columns' header rows against the main menu bar, at interface scale 100 % and 150 %, with
// the default theme and with one of thin vertical frame padding (the bar is then taller than a
// frame) and no item spacing. In the first frame shown and in a later one, each column begins
// at or below the bar's bottom, its top border in sight, and its header labels show whole
// inside it; the columns lie as far below the bar as above the status bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/ui_session.h"

using namespace qbtest;

namespace {

struct Case {
    const char* name;
    int scale;  // interface scale in percent
    bool thin;  // the theme of thin frame padding and no item spacing
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"default_100", 100, false},
    {"default_150", 150, false},
    {"thin_100", 100, true},
    {"thin_150", 150, true},
};

// A column: a part of its child window's name, its heading (plain text, clipped as the column
// is) and the texts of its header row.
struct Column {
    const char* window;
    const char* heading;
    std::vector<std::string> header;
};

const Column kColumns[] = {
    {"##src", "source", {"[ < ]", "source", "paste"}},
    {"##prev", "preview", {"preview", "[ text ]", "[ device ]", "Comfortable"}},
    {"##right", "metadata", {"metadata", "[ > ]"}},
};

std::unique_ptr<XvfbDisplay> display;

const UiText* find(const std::vector<UiText>& texts, const std::string& window, const std::string& label) {
    for (const UiText& t : texts)
        if (t.text == label && t.window.find(window) != std::string::npos) return &t;
    return nullptr;
}

bool inside(const UiText::Box& inner, const UiText::Box& outer) {
    return inner[0] >= outer[0] - 0.5f && inner[1] >= outer[1] - 0.5f && inner[2] <= outer[2] + 0.5f &&
           inner[3] <= outer[3] + 0.5f;
}

void expectColumnsBelowMenuBar(const std::vector<UiText>& texts) {
    const UiText* file = find(texts, "##MainMenuBar", "file");
    ASSERT_NE(file, nullptr) << "no menu bar";
    const float barBottom = file->visible[3];
    float statusTop = 1e9f;
    for (const UiText& t : texts)
        if (t.window == "##status") statusTop = std::min(statusTop, t.visible[1]);
    ASSERT_LT(statusTop, 1e9f) << "no status bar";

    for (const Column& column : kColumns) {
        SCOPED_TRACE(column.window);
        const UiText* heading = find(texts, column.window, column.heading);
        ASSERT_NE(heading, nullptr);
        // What the column shows lies inside its border, which is a pixel wide.
        const UiText::Box& shown = heading->visible;
        EXPECT_GE(shown[1] - 1, barBottom) << heading->describe() << ", menu bar bottom " << barBottom;
        EXPECT_NEAR(shown[1] - barBottom, statusTop - shown[3], 1.0f) << heading->describe();
        for (const std::string& label : column.header) {
            const UiText* t = find(texts, column.window, label);
            ASSERT_NE(t, nullptr) << label;
            // Whole in what shows of it: a button's frame, the column for a plain text.
            EXPECT_TRUE(t->whole()) << t->describe();
            EXPECT_GE(t->visible[1], barBottom) << t->describe() << ", menu bar bottom " << barBottom;
            EXPECT_TRUE(inside(t->visible, shown)) << t->describe() << ", column shown in " << heading->describe();
        }
    }
}

class ColumnHeaders : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { display = std::make_unique<XvfbDisplay>(); }
    static void TearDownTestSuite() { display.reset(); }
    void SetUp() override {
        if (!display->ok()) GTEST_SKIP() << display->why();
    }
};

TEST_P(ColumnHeaders, StartBelowTheMenuBarFromTheFirstFrame) {
    const Case& c = GetParam();
    TempDir data;
    std::string prefs = R"({"font_scale": )" + std::to_string(c.scale / 100.0);
    if (c.thin) {
        writeAll(data / "ui_theme.json", R"({"name": "thin", "geometry": {"frame_padding": [9, 1], "item_spacing": [9, 0]}})");
        prefs += R"(, "theme_preset": "custom")";
    }
    writeAll(data / "ui_prefs.json", prefs + "}");
    UiSessionOptions options;
    options.dataDir = data.path();
    options.shotPrefix = std::string("headers-") + c.name;
    options.firstFrameTexts = true;
    UiSession session(*display, options);
    ASSERT_TRUE(session.running()) << session.output();
    {
        SCOPED_TRACE("first frame");
        expectColumnsBelowMenuBar(session.firstTexts());
    }
    {
        SCOPED_TRACE("later frame");
        expectColumnsBelowMenuBar(session.texts("", "later"));
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, ColumnHeaders, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
