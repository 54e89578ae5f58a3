// The widget kit's own rules: captions, middle ellipsis, dashes, widths, the tooltip gate and
// texts from data drawn whole and keyed apart.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cfloat>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/headless_imgui.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"

using namespace qb::app;

namespace {

TEST(Widgets, BracketCaptionsAreCutToSixtyThreeBytes) {
    EXPECT_EQ(bracketCaption("url", false), "[ url ]");
    EXPECT_EQ(bracketCaption("url", true), "[url]");
    const std::string seventy(70, 'x');
    // The limit counts the whole caption, so the opening "[ " takes 2 bytes and leaves 61 for the
    // text.
    EXPECT_EQ(bracketCaption(seventy.c_str(), false), "[ " + std::string(61, 'x'));  // the closing bracket is lost
    EXPECT_EQ(bracketCaption(seventy.c_str(), true).size(), 63u);
    const std::string fits(59, 'y');  // "[ " + 59 + " ]" = 63 bytes
    EXPECT_EQ(bracketCaption(fits.c_str(), false), "[ " + fits + " ]");
}

TEST(Widgets, MiddleEllipsisKeepsBothEnds) {
    // The measure is handed in as a function, so one byte can count as one unit of width and the
    // expected cuts can be worked out by hand without a font.
    const auto bytes = [](const std::string& s) { return static_cast<float>(s.size()); };
    struct Case {
        const char* text;
        float width;
        const char* shown;
    };
    const Case cases[] = {
        {"short", 1, "short"},                      // 7 bytes or fewer: never shortened
        {"seven77", 0, "seven77"},
        {"abcdefghij", 10, "abcdefghij"},           // fits exactly
        {"abcdefghij", 9, "abc...hij"},             // k = 7: 3 + "..." + 3
        {"abcdefghij", 8, "abc...ij"},              // k = 6
        {"abcdefghij", 7, "ab...ij"},               // k = 5
        {"abcdefghij", 3, "ab...ij"},               // nothing fits: k = 5 whatever its width
        {"eight888", 7, "ei...88"},
        {"/home/user/books/very-long-name.epub", 20, "/home/use...ame.epub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.width));
        // The k characters kept are split into k / 2 at the front and (k - 1) / 2 at the back. For
        // the path at width 20, k = 18 gives 9 + 3 + 8 = 20 bytes; k = 6 gives 3 + 3 + 2 = 8.
        EXPECT_EQ(middleEllipsis(c.text, c.width, bytes), c.shown);
    }
}

// Titles in many scripts, measured in bytes (the narrowest room for a cut to go wrong): what is
// kept at each end is whole characters, and the result fits whenever five characters can.
TEST(Widgets, MiddleEllipsisKeepsWholeCharacters) {
    const auto bytes = [](const std::string& s) { return static_cast<float>(s.size()); };
    const std::vector<std::vector<std::string>> titles = {
        {"И", "с", "к", "у", "с", "с", "т", "в", "е", "н", "н", "ы", "й", " ", "и", "н", "т", "е", "л", "л", "е", "к", "т"},
        {"欲", "張", "り", "な", "イ", "ヌ", " ", "イ", "ソ", "ッ", "プ", "童", "話"},
        {"📚", " ", "📖", "📕", "📗", "📘", "📙", " ", "🍵"},
        {"🇯🇵", "🇫🇷", "🇩🇪", "🇮🇹", "🇪🇸", "🇬🇧", "🇺🇸", "🇨🇦"},
        {"C", "a", "f", "e\u0301", " ", "n", "a", "i\u0308", "v", "e", " ", "t", "i", "t", "l", "e"},
        {"हि", "न्दी", " ", "कि", "ता", "बें", " ", "औ", "र", " ", "प", "त्रि", "का", "एँ"},
        {"ที่", "นี่", "มี", "ห", "นั", "ง", "สื", "อ", "ดี", "ๆ", "เ", "ย", "อ", "ะ"},
        {"/", "h", "o", "m", "e", "/", "b", "o", "o", "k", "s", "/", "n", "a", "m", "e", ".", "e", "p", "u", "b"},
    };
    for (const std::vector<std::string>& chars : titles) {
        std::string text;
        for (const std::string& c : chars) text += c;
        // The prefixes and suffixes of whole characters, by length in bytes.
        std::set<std::size_t> heads{0}, tails{0};
        std::size_t head = 0, tail = 0;
        for (std::size_t i = 0; i < chars.size(); ++i) {
            heads.insert(head += chars[i].size());
            tails.insert(tail += chars[chars.size() - 1 - i].size());
        }
        // The least a shortened title can take: two characters at each end and the dots. The
        // Cyrillic title needs 4 + 3 + 4 = 11 bytes.
        const std::size_t smallest = chars[0].size() + chars[1].size() + 3 + chars[chars.size() - 2].size() +
                                     chars.back().size();
        // Going one past the text's size covers the exact fit and the first width with room to
        // spare.
        for (std::size_t width = 0; width <= text.size() + 1; ++width) {
            SCOPED_TRACE(text + " @" + std::to_string(width));
            const std::string shown = middleEllipsis(text, static_cast<float>(width), bytes);
            if (width >= text.size()) {
                EXPECT_EQ(shown, text);  // just fits, or more room
                continue;
            }
            const std::size_t dots = shown.find("...");
            // Must stop the test here, since dots is used as a length and an offset below.
            ASSERT_NE(dots, std::string::npos);
            const std::size_t kept = shown.size() - 3;
            EXPECT_EQ(shown.compare(0, dots, text, 0, dots), 0);
            // What follows the dots must be the text's own ending. In "abc...ij" cut from ten
            // bytes, dots is 3 and kept is 5, so the last 2 bytes are compared with the text from
            // offset 8.
            EXPECT_EQ(shown.compare(dots + 3, kept - dots, text, text.size() - (kept - dots), kept - dots), 0);
            EXPECT_TRUE(heads.count(dots) && tails.count(kept - dots)) << "cut inside a character";
            EXPECT_GE(dots, chars[0].size() + chars[1].size());
            EXPECT_GE(kept - dots, chars[chars.size() - 2].size() + chars.back().size());
            // Below the smallest size the result may be wider than asked, because two characters
            // at each end are kept regardless.
            if (width >= smallest) {
                EXPECT_LE(shown.size(), width);
            }
        }
    }
}

// A dash of 6 and a gap of 4 repeat every 10. A dash that would start exactly at the end is left
// out, as at lengths 10 and 20, while length 21 still gets a stub one unit long. A side of zero or
// negative length has no dashes.
TEST(Widgets, DashesRunAlongASideAndStopAtItsEnd) {
    using Segments = std::vector<std::pair<float, float>>;
    EXPECT_EQ(dashSegments(0, 6, 4), Segments{});
    EXPECT_EQ(dashSegments(-3, 6, 4), Segments{});
    EXPECT_EQ(dashSegments(5, 6, 4), (Segments{{0, 5}}));
    EXPECT_EQ(dashSegments(20, 6, 4), (Segments{{0, 6}, {10, 16}}));
    EXPECT_EQ(dashSegments(21, 6, 4), (Segments{{0, 6}, {10, 16}, {20, 21}}));
    EXPECT_EQ(dashSegments(10, 6, 4), (Segments{{0, 6}}));
}

class WidgetFrame : public ::testing::Test {
protected:
    qbtest::HeadlessImGui imgui;
};

TEST_F(WidgetFrame, ButtonWidthsLeaveOutTheHiddenPartAndAddSpacing) {
    imgui.frame([] {
        const ImGuiStyle& style = ImGui::GetStyle();
        const float paste = ImGui::CalcTextSize("paste").x + 2 * style.FramePadding.x;
        EXPECT_FLOAT_EQ(buttonWidth("paste##id"), paste);
        EXPECT_FLOAT_EQ(buttonRowWidth({}), 0);
        EXPECT_FLOAT_EQ(buttonRowWidth({"paste"}), paste);
        // Three buttons have two gaps between them, and the "##2" that keeps the ids apart adds no
        // width.
        EXPECT_FLOAT_EQ(buttonRowWidth({"paste", "paste##2", "ok"}),
                        2 * paste + buttonWidth("ok") + 2 * style.ItemSpacing.x);
    });
}

TEST_F(WidgetFrame, AlignRightMovesOnlyWhenThereIsRoom) {
    imgui.frame([] {
        const float start = ImGui::GetCursorPosX();
        const float available = ImGui::GetContentRegionAvail().x;
        alignRight(100, false);
        EXPECT_FLOAT_EQ(ImGui::GetCursorPosX(), start + available - 100);
        // Takes the cursor back to the left edge, so the second case starts from the same place
        // with the same room.
        ImGui::NewLine();
        alignRight(available + 1, false);
        EXPECT_FLOAT_EQ(ImGui::GetCursorPosX(), start);
    });
}

TEST_F(WidgetFrame, SameLineIfFitsKeepsTheRowUpToItsLastPixel) {
    imgui.frame([] {
        const float start = ImGui::GetCursorScreenPos().x;
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        for (const float over : {0.0f, 1.0f}) {
            SCOPED_TRACE(over);
            ImGui::Button("first");
            const ImVec2 first = ImGui::GetItemRectMin();
            // After a button the cursor is already on the next line, so the available width is
            // that of a full row. Taking off the first button and one gap leaves exactly what a
            // second item may use.
            const float rest = ImGui::GetContentRegionAvail().x - ImGui::GetItemRectSize().x - spacing;
            sameLineIfFits(rest + over);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            if (over == 0) {
                EXPECT_FLOAT_EQ(at.y, first.y);
                EXPECT_FLOAT_EQ(at.x, ImGui::GetItemRectMax().x + spacing);
            } else {
                EXPECT_GT(at.y, first.y);
                EXPECT_FLOAT_EQ(at.x, start);
            }
            // Ends the row, so that the next round's first button starts on a line of its own.
            ImGui::Button("second");
        }
    });
}

TEST_F(WidgetFrame, StringTextBoxesGrowWithTheirText) {
    std::string text = "ab";
    ImGuiInputTextCallbackData data{};
    data.EventFlag = ImGuiInputTextFlags_CallbackResize;
    data.UserData = &text;
    data.BufTextLen = 300;
    // Called directly with a made-up event, so no text box has to be open.
    inputTextResize(&data);
    EXPECT_EQ(text.size(), 300u);
    // Growing the string may move its storage, and ImGui goes on writing through Buf, so the
    // callback has to point it at the new place.
    EXPECT_EQ(data.Buf, text.data());
    data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    data.BufTextLen = 5;
    inputTextResize(&data);
    EXPECT_EQ(text.size(), 300u);  // other events are ignored
}

TEST_F(WidgetFrame, CheckboxesWrapOnlyWhenTheyDoNotFit) {
    bool a = false, b = false;
    float firstY = 0, secondY = 0, longY = 0;
    imgui.frame([&] {
        checkboxWrapped("one", &a, true, nullptr);
        firstY = ImGui::GetItemRectMin().y;
        checkboxWrapped("two", &b, false, nullptr);
        secondY = ImGui::GetItemRectMin().y;
        checkboxWrapped(std::string(200, 'w').c_str(), &b, false, nullptr);
        longY = ImGui::GetItemRectMin().y;
    });
    // Boxes on one row share their top edge, so equal heights mean that "two" stayed beside "one",
    // and a greater one means a wrap.
    EXPECT_FLOAT_EQ(firstY, secondY);
    EXPECT_GT(longY, secondY);
}

TEST_F(WidgetFrame, TooltipsWaitForTheHoverDelayAndObeyThePreference) {
    ImGuiIO& io = ImGui::GetIO();
    // Inside the button drawn below, which covers 20 to 120 across and 30 to 60 down.
    io.MousePos = ImVec2(30, 40);
    // Each call runs one frame, so calling it also moves the hover time on. The button keeps its
    // label and place so that ImGui sees one continuous hover.
    const auto tooltipShown = [&] {
        bool shown = false;
        imgui.frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(20, 30));
            ImGui::Button("hover me", ImVec2(100, 30));
            tooltip("a tip");
        });
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        // ImGui keeps a tooltip's window in its list after it is gone, so the flag alone is not
        // enough: Active tells whether it was used in this frame.
        for (const ImGuiWindow* w : g.Windows)
            if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) shown = true;
        return shown;
    };
    showTooltips = true;
    EXPECT_FALSE(tooltipShown());  // hovered just now
    for (int i = 0; i < 20; ++i) tooltipShown();  // a third of a second later
    EXPECT_TRUE(tooltipShown());
    showTooltips = false;
    // The hover has lasted long enough by now, so only the preference can hold the tooltip back.
    EXPECT_FALSE(tooltipShown());
    // The switch is a global, and later tests would otherwise run without tooltips.
    showTooltips = true;
}

TEST_F(WidgetFrame, TextsFromDataAreDrawnWhole) {
    // Keeps the mouse off the widgets, since a hover highlight would add vertices of its own to
    // the counts.
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    const std::pair<const char*, std::function<void(const std::string&)>> widgets[] = {
        {"row", [](const std::string& text) { textSelectable("key", text); }},
        {"combo",
         [](const std::string& text) {
             ImGui::SetNextItemWidth(400);
             if (beginTextCombo("##combo", text)) ImGui::EndCombo();
         }},
    };
    for (const auto& [name, draw] : widgets) {
        SCOPED_TRACE(name);
        // The init-capture is needed because C++17 does not let a lambda capture a structured
        // binding by name.
        const auto vertices = [&, &draw = draw](const std::string& text) {
            imgui.frame([&] { draw(text); });
            return ImGui::GetDrawData()->TotalVtxCount;
        };
        // Every character has its glyph: as many as in the same text without "#".
        EXPECT_EQ(vertices("A ## B ### C"), vertices("A xx B xxx C"));
        // As a plain ImGui label "##" would show nothing at all, so this is the case where a
        // hidden part costs the whole text.
        EXPECT_EQ(vertices("##"), vertices("xx"));
        // Guards the comparisons above: they would also hold if no text were drawn and the counts
        // never changed.
        EXPECT_GT(vertices("A xx B xxx C"), vertices("A"));
    }
}

TEST_F(WidgetFrame, RowsKeyedByDataAreWidgetsOfTheirOwn) {
    // ImGui makes an id only from "###" onwards, so used as plain labels these two rows would
    // share one.
    const std::string names[] = {"x###same", "y###same"};
    ImVec2 second{};
    bool clicked[2] = {false, false};
    const auto rows = [&] {
        for (int i = 0; i < 2; ++i) {
            // Collected with |= so that a click reported in one frame is not lost when the rows
            // are drawn again.
            clicked[i] |= textSelectable(names[i], names[i] + "/");
            if (i == 1) second = ImGui::GetItemRectMin();
        }
    };
    // A first frame is needed to learn where the second row lies before it can be clicked.
    imgui.frame(rows);
    imgui.click(ImVec2(second.x + 10, second.y + 4), rows);
    EXPECT_FALSE(clicked[0]);
    EXPECT_TRUE(clicked[1]);

    // Also inside an id made from the same key, as a row keyed twice.
    ImGuiID ids[2] = {}, twice[2] = {};
    imgui.frame([&] {
        for (int i = 0; i < 2; ++i) {
            pushKeyId(names[i]);
            ids[i] = ImGui::GetID("row");
            ImGui::PopID();
            ImGui::PushID(("key" + std::to_string(i)).c_str());
            // The same key is pushed inside its own id, and the two levels must not cancel out:
            // "row" still needs a different id under key0 than under key1. pushKeyId adds one
            // level to the ID stack, so each push here has its own PopID.
            pushKeyId("key" + std::to_string(i));
            twice[i] = ImGui::GetID("row");
            ImGui::PopID();
            ImGui::PopID();
        }
    });
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(twice[0], twice[1]);
}

}  // namespace
