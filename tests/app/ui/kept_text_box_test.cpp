// The widget kit's text boxes over this ImGui's 16-bit characters: clicking into a box and
// typing, deleting, pasting and copying keeps characters past U+FFFF, private-use characters
// and stray bytes exactly as they were. A paste is one edit, and a text replaced from outside
// takes no undo history of the text that was there.
#include <gtest/gtest.h>

#include <string>

#include "app/ui/headless_imgui.h"
#include "app/ui/kept_text_box.h"
#include "app/ui/text_box_paste.h"
#include "app/ui/widgets.h"

using namespace qb::app;

namespace {

class KeptTextBox : public ::testing::Test {
protected:
    qbtest::HeadlessImGui imgui;
    ImVec2 boxMin{}, boxMax{};
    std::size_t addresses = 0;  // what the address box said of its last frame

    // The box (a single line, one with a hint, a multiline one or one for an address) and a
    // button away from it.
    void draw(std::string& text, int shape) {
        ImGui::SetCursorScreenPos(ImVec2(20, 40));
        if (shape == 0) inputText("##box", &text);
        if (shape == 1) inputTextWithHint("##box", "hint", &text);
        if (shape == 2) inputTextMultiline("##box", &text, ImVec2(400, 80));
        if (shape == 3) inputAddress("##box", "hint", &text, 0, &addresses);
        boxMin = ImGui::GetItemRectMin();
        boxMax = ImGui::GetItemRectMax();
        ImGui::SetCursorScreenPos(ImVec2(20, 300));
        ImGui::Button("elsewhere", ImVec2(100, 30));
    }
    void frame(std::string& text, int shape = 0) { imgui.frame([&] { draw(text, shape); }); }
    void click(std::string& text, ImVec2 at, int shape = 0) { imgui.click(at, [&] { draw(text, shape); }); }
    // Clicks right of the text (the cursor goes to its end) and types.
    void typeAtEnd(std::string& text, const std::string& typed, int shape = 0) {
        frame(text, shape);
        click(text, ImVec2(boxMax.x - 8, boxMin.y + 6), shape);
        queueTypedText(ImGui::GetIO(), typed);
        frame(text, shape);
    }
    void leave(std::string& text, int shape = 0) { click(text, ImVec2(60, 310), shape); }
    void key(std::string& text, ImGuiKey key, bool ctrl = false, int shape = 0) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = ctrl;
        io.KeysDown[io.KeyMap[key]] = true;
        frame(text, shape);
        io.KeysDown[io.KeyMap[key]] = false;
        io.KeyCtrl = false;
        frame(text, shape);
    }
};

TEST_F(KeptTextBox, TypingOneLetterAtTheEndKeepsEveryOriginalByte) {
    const std::string titles[] = {
        "Tea 😀 time",
        "𠮷野家の牛丼",                   // U+20BB7, a supplementary ideograph
        "Tokyo 🇯🇵 trip",
        "مرحبا 👋 بالعالم",
        "🍵🍵🍵",
        "\uE000 private and 😀",          // a private-use character of its own
        "\U0010FFFD last plane",
        "Ünïcödé only",
    };
    for (int shape = 0; shape < 3; ++shape) {
        for (const std::string& title : titles) {
            SCOPED_TRACE(title + " shape " + std::to_string(shape));
            std::string text = title;
            typeAtEnd(text, "x", shape);
            EXPECT_EQ(text, title + "x");  // written back while the box is still active
            leave(text, shape);
            EXPECT_EQ(text, title + "x");
        }
    }
}

TEST_F(KeptTextBox, TypedCharactersPastTheBmpArriveIntact) {
    std::string text = "Tea \uE001 ";
    typeAtEnd(text, "😀𠮷a🇯🇵");
    EXPECT_EQ(text, "Tea \uE001 😀𠮷a🇯🇵");
    queueTypedText(ImGui::GetIO(), "🍵");  // a later frame, the same table
    frame(text);
    EXPECT_EQ(text, "Tea \uE001 😀𠮷a🇯🇵🍵");
    leave(text);
    // Typed into the box again, with a table made afresh.
    typeAtEnd(text, "!");
    EXPECT_EQ(text, "Tea \uE001 😀𠮷a🇯🇵🍵!");
}

TEST_F(KeptTextBox, DeletingRemovesAWholeCharacterAndEscapeBringsBackTheStart) {
    std::string text = "A😀";
    typeAtEnd(text, "");
    key(text, ImGuiKey_Backspace);
    EXPECT_EQ(text, "A");
    queueTypedText(ImGui::GetIO(), "🍵");
    frame(text);
    EXPECT_EQ(text, "A🍵");
    key(text, ImGuiKey_Escape);
    EXPECT_EQ(text, "A😀");
}

// ImGui takes the box's undo history up again when the box is clicked again: what it undoes and
// redoes there is the very characters that were deleted, never a stand-in for another one.
TEST_F(KeptTextBox, UndoAndRedoAfterLeavingTheBoxGiveBackTheDeletedCharacters) {
    struct Case {
        const char* title;
        bool deleteFirst;  // Delete at the start, else Backspace at the end
        const char* deleted;
    };
    const Case cases[] = {
        {"😀🍵", true, "🍵"},
        {"😀🍵", false, "😀"},
        {"𠮷野家 🍵", true, "野家 🍵"},
        {"𠮷野家 🍵", false, "𠮷野家 "},
        {"Tokyo 🇯🇵", false, "Tokyo 🇯"},
        {"🇯🇵 trip", true, "🇵 trip"},
        {"👋 مرحبا 😀", true, " مرحبا 😀"},
        {"👋 مرحبا 😀", false, "👋 مرحبا "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + (c.deleteFirst ? " first" : " last"));
        std::string text = c.title;
        frame(text);
        if (c.deleteFirst) {
            click(text, ImVec2(boxMin.x + 2, boxMin.y + 6));
            key(text, ImGuiKey_Delete);
        } else {
            click(text, ImVec2(boxMax.x - 8, boxMin.y + 6));
            key(text, ImGuiKey_Backspace);
        }
        ASSERT_EQ(text, c.deleted);
        leave(text);
        click(text, ImVec2(boxMax.x - 8, boxMin.y + 6));
        key(text, ImGuiKey_Z, true);
        EXPECT_EQ(text, c.title);
        key(text, ImGuiKey_Y, true);
        EXPECT_EQ(text, c.deleted);
        // Once more from outside: undone and left, the title stays whole.
        leave(text);
        click(text, ImVec2(boxMax.x - 8, boxMin.y + 6));
        key(text, ImGuiKey_Z, true);
        leave(text);
        EXPECT_EQ(text, c.title);
    }
}

TEST_F(KeptTextBox, PasteAndCopyCarryTheCharactersBothWays) {
    ImGuiIO& io = ImGui::GetIO();
    std::string clipboard = "🍵 and \uE000";
    io.ClipboardUserData = &clipboard;
    io.GetClipboardTextFn = [](void* user) { return static_cast<std::string*>(user)->c_str(); };
    io.SetClipboardTextFn = [](void* user, const char* text) { *static_cast<std::string*>(user) = text; };

    std::string text = "𠮷 ";
    typeAtEnd(text, "");
    key(text, ImGuiKey_V, true);
    EXPECT_EQ(text, "𠮷 🍵 and \uE000");
    key(text, ImGuiKey_A, true);
    key(text, ImGuiKey_C, true);
    EXPECT_EQ(clipboard, "𠮷 🍵 and \uE000");
    leave(text);
    // The clipboard functions are ImGui's own again once the box has run.
    EXPECT_EQ(io.ClipboardUserData, &clipboard);
}

// A paste of several lines: a one-line box takes them on one line, an address box the first
// address (and says how many there were), a multiline box all of them; over the selection or
// at the cursor, as one edit.
TEST_F(KeptTextBox, APasteOfSeveralLinesFitsTheBox) {
    struct Case {
        int shape;
        bool selectAll;
        std::string pasted;
        std::string expected;
        std::size_t addresses;
    };
    const Case cases[] = {
        {0, true, "Огни района\r\nпервая строка\u2028вторая строка\n", "Огни района первая строка вторая строка", 0},
        {0, false, " 😀\n\n \uE000 🍵", "Harbour Story 😀 \uE000 🍵", 0},
        {1, true, "\nHarbour \r Story", "Harbour Story", 0},
        {1, false, "at dusk", "Harbour Storyat dusk", 0},
        {2, false, "\nat dusk\n\nand dawn", "Harbour Story\nat dusk\n\nand dawn", 0},
        {3, true, "https://a.example/1\r\n\thttps://b.example/2\n", "https://a.example/1", 2},
        {3, true, "\n https://a.example/1 \n", "https://a.example/1", 1},
        {3, false, "/lamps", "Harbour Story/lamps", 0},
        {3, true, "The Harbour Master's Winter Ledger\nhttps://a.example/ledger", "https://a.example/ledger", 1},
    };
    ImGuiIO& io = ImGui::GetIO();
    std::string clipboard;
    io.ClipboardUserData = &clipboard;
    io.GetClipboardTextFn = [](void* user) { return static_cast<std::string*>(user)->c_str(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted + " shape " + std::to_string(c.shape));
        clipboard = c.pasted;
        std::string text = "Harbour Story";
        typeAtEnd(text, "", c.shape);
        if (c.selectAll) key(text, ImGuiKey_A, true, c.shape);
        // Ctrl+V down, then up: the box says how many addresses in the frame of the paste alone.
        io.KeyCtrl = true;
        io.KeysDown[io.KeyMap[ImGuiKey_V]] = true;
        frame(text, c.shape);
        EXPECT_EQ(addresses, c.addresses);
        io.KeysDown[io.KeyMap[ImGuiKey_V]] = false;
        io.KeyCtrl = false;
        frame(text, c.shape);
        EXPECT_EQ(addresses, 0u);
        EXPECT_EQ(text, c.expected);
        // One Ctrl+Z takes the paste back; over a selection, as ImGui pastes, a second one
        // brings the selected text back.
        key(text, ImGuiKey_Z, true, c.shape);
        EXPECT_EQ(text, c.selectAll ? "" : "Harbour Story");
        if (c.selectAll) key(text, ImGuiKey_Z, true, c.shape);
        EXPECT_EQ(text, "Harbour Story");
        leave(text, c.shape);
    }
}

TEST_F(KeptTextBox, ATextWithMoreKindsThanStandInsIsShownButNotEdited) {
    const auto distinct = [](int n, unsigned first = 0x20000) {
        std::string text;
        for (int i = 0; i < n; ++i) {
            const unsigned cp = first + static_cast<unsigned>(i);
            text += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                     static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        }
        return text;
    };
    // Compared without printing: the texts are long. The click lands inside the text.
    const std::string fits = distinct(6400);
    std::string text = fits;
    typeAtEnd(text, "x");
    leave(text);
    const std::size_t x = text.find('x');
    ASSERT_NE(x, std::string::npos);
    EXPECT_TRUE(text.erase(x, 1) == fits);

    const std::string over = distinct(6401);
    text = over;
    typeAtEnd(text, "x");
    leave(text);
    EXPECT_TRUE(text == over);

    // Another full set of characters in the same box: its stand-ins start afresh.
    const std::string others = distinct(6400, 0x30000);
    text = fits;
    typeAtEnd(text, "x");
    leave(text);
    text = others;
    typeAtEnd(text, "y");
    leave(text);
    const std::size_t y = text.find('y');
    ASSERT_NE(y, std::string::npos);
    EXPECT_TRUE(text.erase(y, 1) == others);
}

// Text read from another program goes in through ImGui's own paste: one Ctrl+Z takes all of it
// back, Ctrl+Y puts it back, and the edit before it stays in the history. A paste longer than
// ImGui's undo store is still taken back as one; only its redo is lost.
TEST_F(KeptTextBox, APasteFromElsewhereIsOneUndoStep) {
    struct Case {
        const char* title;
        std::string pasted;
        bool vHeld;  // V still down from the Ctrl+V that asked
        bool redone;
    };
    const Case cases[] = {
        {"Harbour Story", " and Lantern Quay", false, true},
        {"吾輩は猫である", "、名前はまだ無い 🍵𠮷", true, true},
        {"Harbour Story", " " + std::string(1500, 'q'), false, false},
    };
    ImGuiIO& io = ImGui::GetIO();
    TextBoxPaste paste;
    io.ClipboardUserData = &paste;
    io.GetClipboardTextFn = [](void* user) { return static_cast<TextBoxPaste*>(user)->take(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + std::string(" + ") + std::to_string(c.pasted.size()) + " bytes");
        const std::string typed = std::string(c.title) + "x";
        std::string text = c.title;
        typeAtEnd(text, "x");
        ASSERT_EQ(text, typed);
        io.KeysDown[io.KeyMap[ImGuiKey_V]] = c.vHeld;
        paste.begin(io, c.pasted);
        frame(text);
        EXPECT_TRUE(paste.end(io));
        EXPECT_EQ(io.KeysDown[io.KeyMap[ImGuiKey_V]], c.vHeld);
        EXPECT_FALSE(io.KeyCtrl);
        io.KeysDown[io.KeyMap[ImGuiKey_V]] = false;
        frame(text);
        EXPECT_TRUE(text == typed + c.pasted);
        key(text, ImGuiKey_Z, true);
        EXPECT_EQ(text, typed);
        if (c.redone) {
            key(text, ImGuiKey_Y, true);
            EXPECT_TRUE(text == typed + c.pasted);
            key(text, ImGuiKey_Z, true);
        }
        key(text, ImGuiKey_Z, true);
        EXPECT_EQ(text, c.title);
        leave(text);
    }
    // Outside its frame nothing is on offer, and a paste no box took says so.
    EXPECT_EQ(paste.take(), nullptr);
    std::string text = "Harbour Story";
    frame(text);
    paste.begin(io, "unseen");
    frame(text);
    EXPECT_FALSE(paste.end(io));
    EXPECT_EQ(text, "Harbour Story");
}

// A paste from elsewhere counts the characters that went in: what the box kept of the text (its
// address, its lines on one line) as ImGui took it, whole characters of any script.
TEST_F(KeptTextBox, APasteFromElsewhereCountsWhatWentIn) {
    struct Case {
        int shape;
        bool selectAll;
        std::string pasted;
        std::string expected;
        std::size_t characters;
    };
    const Case cases[] = {
        {3, true, "The Harbour Master's Winter Ledger\nhttps://a.example/ledger", "https://a.example/ledger", 24},
        {0, true, "Огни района\r\n\r\nпервая строка", "Огни района первая строка", 25},
        {0, false, " Tokyo 🇯🇵 trip 👍🏽", "Harbour Story Tokyo 🇯🇵 trip 👍🏽", 15},
        {1, true, "e\u0301te\u0301", "e\u0301te\u0301", 3},
        // ImGui leaves out CR in a box of several lines.
        {2, false, "\nat dusk\r\nand dawn", "Harbour Story\nat dusk\nand dawn", 17},
    };
    ImGuiIO& io = ImGui::GetIO();
    TextBoxPaste paste;
    io.ClipboardUserData = &paste;
    io.GetClipboardTextFn = [](void* user) { return static_cast<TextBoxPaste*>(user)->take(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted + " shape " + std::to_string(c.shape));
        std::string text = "Harbour Story";
        typeAtEnd(text, "", c.shape);
        if (c.selectAll) key(text, ImGuiKey_A, true, c.shape);
        paste.begin(io, c.pasted);
        frame(text, c.shape);
        EXPECT_TRUE(paste.end(io));
        EXPECT_EQ(paste.characters(), c.characters);
        io.KeysDown[io.KeyMap[ImGuiKey_V]] = false;
        frame(text, c.shape);
        EXPECT_EQ(text, c.expected);
        leave(text, c.shape);
    }
    // Nothing went in where no box took the paste.
    std::string text = "Harbour Story";
    frame(text);
    paste.begin(io, "unseen");
    frame(text);
    EXPECT_FALSE(paste.end(io));
    EXPECT_EQ(paste.characters(), 0u);
}

// The title of one article replaced by another's, the box left or still being edited: Ctrl+Z
// never applies the old title's history to the new one, and the old edit is not written over it.
TEST_F(KeptTextBox, ATextReplacedFromOutsideStartsItsHistoryAfresh) {
    const std::pair<std::string, std::string> titles[] = {{"吾輩は猫である", "Harbour Story"},
                                                          {"Harbour Story", "吾輩は猫である"}};
    for (const auto& [first, second] : titles) {
        for (const bool stillEdited : {false, true}) {
            SCOPED_TRACE(first + " -> " + second + (stillEdited ? " while edited" : " after leaving"));
            std::string text = first;
            frame(text);
            click(text, ImVec2(boxMax.x - 8, boxMin.y + 6));
            for (int i = 0; i < 3; ++i) key(text, ImGuiKey_Backspace);
            ASSERT_NE(text, first);
            if (!stillEdited) leave(text);
            text = second;
            frame(text);
            EXPECT_EQ(text, second);
            key(text, ImGuiKey_Z, true);
            EXPECT_EQ(text, second);
            click(text, ImVec2(boxMax.x - 8, boxMin.y + 6));
            key(text, ImGuiKey_Z, true);
            EXPECT_EQ(text, second);
            // Its own history works as before.
            key(text, ImGuiKey_Backspace);
            key(text, ImGuiKey_Z, true);
            EXPECT_EQ(text, second);
            leave(text);
        }
    }
}

}  // namespace
