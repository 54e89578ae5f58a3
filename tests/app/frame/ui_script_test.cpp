// Reading the scripts that drive the window.
#include <gtest/gtest.h>
#include <imgui.h>

#include "app/frame/ui_script.h"

using qb::app::kUiTestNoKey;
using qb::app::parseUiScript;
using qb::app::UiTestEvent;

namespace {

// A compact form of the events: m x,y (move), d/u x,y (left press/release), K+/K- key (with ^
// for Ctrl), T"text".
std::string describe(const std::vector<UiTestEvent>& events) {
    std::string out;
    for (const UiTestEvent& e : events) {
        if (!out.empty()) out += ' ';
        // Each event is cut to 95 bytes plus the terminator, so typed text in a new case has to
        // stay short to compare in full. Coordinates go through %g, which is why 2e1 is expected
        // as 20 and 1.5 stays 1.5.
        char buf[96];
        // Typed text is a key event too, marked by kUiTestNoKey, so it has to be tested before the
        // general key branch, which would print the marker as a key number and lose the text.
        if (e.isKey && e.key == kUiTestNoKey)
            std::snprintf(buf, sizeof buf, "T\"%s\"", e.text.c_str());
        else if (e.isKey)
            std::snprintf(buf, sizeof buf, "K%c%s%d", e.down ? '+' : '-', e.ctrl ? "^" : "", e.key);
        else if (e.button < 0)
            std::snprintf(buf, sizeof buf, "m%g,%g", e.x, e.y);
        else
            std::snprintf(buf, sizeof buf, "%c%g,%g", e.down ? 'd' : 'u', e.x, e.y);
        out += buf;
    }
    return out;
}

// The expected press and release of one key. Both halves carry the Ctrl mark, so key(5, true)
// gives "K+^5 K-^5".
std::string key(int k, bool ctrl = false) {
    const std::string c = ctrl ? "^" : "";
    return "K+" + c + std::to_string(k) + " K-" + c + std::to_string(k);
}

struct Case {
    const char* line;
    std::string events;
    const char* action = "";
    // Null means the line must yield no shot at all, which is checked apart from the file name.
    const char* shot = nullptr;
};

TEST(UiScript, EachCommandQueuesItsEvents) {
    // A drag row reads start x, y, end x: "drag 10 50 110" presses at 10,50, makes ten moves of
    // (110 - 10) / 10 = 10 and releases at 110,50. The second drag row has the same ten steps with
    // a negative stride.
    const Case cases[] = {
        {"move 10 20", "m10,20"},
        {"click 100 200", "m100,200 d100,200 u100,200"},
        {"double 5 6", "m5,6 d5,6 u5,6 d5,6 u5,6"},
        {"ctrlclick 7 8", "K+^-2 m7,8 d7,8 u7,8 K-^-2"},
        {"drag 10 50 110",
         "m10,50 d10,50 m20,50 m30,50 m40,50 m50,50 m60,50 m70,50 m80,50 m90,50 m100,50 m110,50 u110,50"},
        {"drag 110 5 10", "m110,5 d110,5 m100,5 m90,5 m80,5 m70,5 m60,5 m50,5 m40,5 m30,5 m20,5 m10,5 u10,5"},
        {"click 1.5 2e1", "m1.5,20 d1.5,20 u1.5,20"},
        {"key enter", key(ImGuiKey_Enter)},
        {"key tab", key(ImGuiKey_Tab)},
        {"key escape", key(ImGuiKey_Escape)},
        {"key backspace", key(ImGuiKey_Backspace)},
        {"key ctrl+a", key(ImGuiKey_A, true)},
        {"key ctrl+c", key(ImGuiKey_C, true)},
        {"type hello world", "T\"hello world\""},
        {"type   two spaces stay", "T\"  two spaces stay\""},
        {"type", "T\"\""},
        {"type\tlead", "T\"\tlead\""},
        {"type Grüße 日本", "T\"Grüße 日本\""},
        {"action open_log", "", "open_log"},
        {"action no_such_action", "", "no_such_action"},
        {"shot out.png", "", "", "out.png"},
        {"shot   /tmp/a b.png  ", "", "", "/tmp/a b.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto lines = parseUiScript(c.line);
        // Fatal on purpose: the checks below index lines[0].
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(describe(lines[0].events), c.events);
        EXPECT_EQ(lines[0].action, c.action);
        EXPECT_EQ(lines[0].shot.has_value(), c.shot != nullptr);
        if (c.shot) {
            EXPECT_EQ(*lines[0].shot, c.shot);
        }
    }
}

TEST(UiScript, BadLinesDoNothingButAreStillKept) {
    // Each is still a line (so it is logged) but queues and runs nothing.
    const char* bad[] = {"click 100",       "click x 200",  "move",          "drag 1 2",    "double 1 y",
                         "key Enter",       "key f1",       "key",           "Click 1 2",   "shot",
                         "shot    ",        "wave 1 2",     "key ctrl+A",    "action",      "#click 1 2"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        const auto lines = parseUiScript(line);
        ASSERT_EQ(lines.size(), 1u);
        // The stored text is the trimmed line, so the one entry with trailing spaces comes back as
        // "shot". Case matters in commands and key names: "Click 1 2" and "key Enter" are refused
        // here, though their lower-case forms work.
        EXPECT_EQ(lines[0].text, line == std::string("shot    ") ? "shot" : line);
        EXPECT_TRUE(lines[0].events.empty());
        EXPECT_TRUE(lines[0].action.empty());
        EXPECT_FALSE(lines[0].shot);
    }
}

TEST(UiScript, TextsNamesTheFileForTheDrawnTexts) {
    const auto lines = parseUiScript("texts  /tmp/a b.json \ntexts\nshot s.png\nmark /tmp/m\nmark");
    ASSERT_EQ(lines.size(), 5u);
    // With value_or a missing path fails the comparison instead of dereferencing an empty
    // optional.
    EXPECT_EQ(lines[3].mark.value_or(""), "/tmp/m");
    EXPECT_FALSE(lines[3].shot);
    EXPECT_FALSE(lines[4].mark);
    EXPECT_EQ(lines[0].texts.value_or(""), "/tmp/a b.json");
    EXPECT_FALSE(lines[0].shot);
    EXPECT_TRUE(lines[0].events.empty());
    EXPECT_FALSE(lines[1].texts);  // no file: nothing to write
    EXPECT_FALSE(lines[2].texts);
}

TEST(UiScript, LinesAreTrimmedAndEmptyOnesSkipped) {
    const auto lines = parseUiScript("\r\n  click 1 2  \r\n\n\t\nshot a.png\r\nshot b.png");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "click 1 2");
    EXPECT_EQ(describe(lines[0].events), "m1,2 d1,2 u1,2");
    EXPECT_EQ(*lines[1].shot, "a.png");
    EXPECT_EQ(*lines[2].shot, "b.png");
    // Unlike a bad line, which is kept with its text, a blank one leaves no entry.
    EXPECT_TRUE(parseUiScript("\n \r\n\t\n").empty());
    EXPECT_TRUE(parseUiScript("").empty());
}

TEST(UiScript, TypedTextKeepsEverythingAfterOneSpace) {
    // The line is trimmed first, so trailing spaces are gone; inner spacing stays.
    const auto lines = parseUiScript("type a  b   \ntype  x");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].events.at(0).text, "a  b");
    // Of the two spaces in "type  x" the first separates the command and the second is typed.
    EXPECT_EQ(lines[1].events.at(0).text, " x");
}

}  // namespace
