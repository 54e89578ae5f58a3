// What a one-line text box takes of a paste of several lines: the lines on one line, or the
// first of several addresses, split by code points of any script; and the address of a link
// shared with its title, as every paste and drop takes it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/core/article/pasted_lines.h"

using qb::app::pastedAddresses;
using qb::app::pastedOnOneLine;
using qb::app::sharedAddress;

namespace {

TEST(PastedOnOneLine, EachRunOfLineBreaksBecomesOneSpace) {
    struct Case {
        std::string pasted;
        std::string oneLine;
    };
    const Case cases[] = {
        {"Огни района\nпервая строка\nвторая строка", "Огни района первая строка вторая строка"},
        {"Harbour\r\nStory", "Harbour Story"},
        {"Harbour\rStory", "Harbour Story"},
        {"Harbour\u2028Story\u2029Lamps", "Harbour Story Lamps"},
        {"مرحبا\r\nبالعالم", "مرحبا بالعالم"},
        {"吾輩は\n猫である", "吾輩は 猫である"},
        // The blanks around a run, and blank lines inside it, go with it.
        {"Harbour \t\r\n\r\n \u3000\u00A0\n  Story", "Harbour Story"},
        {"Harbour\r\r\n\n\u2028Story", "Harbour Story"},
        // A run at the start or the end goes; blanks that touch no break stay.
        {"\r\n  Harbour Story\n\n", "Harbour Story"},
        {"  Harbour\nStory  ", "  Harbour Story  "},
        {" \n \u2029 ", ""},
        {"\n", ""},
        // A text without breaks comes back as it is, blanks inside lines too, but for its
        // tabs, which the box would drop.
        {"  Harbour  Story", "  Harbour  Story"},
        {"Harbour\tStory\t", "Harbour Story "},
        {"Col\t1\nCol\t2", "Col 1 Col 2"},
        {"Harbour  Story\nat  dusk", "Harbour  Story at  dusk"},
        {"", ""},
        // Characters past U+FFFF, stray bytes and cut sequences stay; a mark after a break
        // stays too; U+0085 and a cut U+2028 are no breaks.
        {"😀\n🍵", "😀 🍵"},
        {"a\xFF\nb\xE2\x80", "a\xFF b\xE2\x80"},
        {"e\n\u0301x", "e \u0301x"},
        {"a\u0085b\xE2\x80\n", "a\u0085b\xE2\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(pastedOnOneLine(c.pasted), c.oneLine) << c.pasted;
}

TEST(PastedAddresses, TheFirstLineThatIsAnAddressAndHowManyThereAre) {
    struct Case {
        std::string pasted;
        std::string first;
        std::size_t count;
    };
    const Case cases[] = {
        {"https://a.example/1\nhttps://b.example/2", "https://a.example/1", 2},
        {"\r\n  https://a.example/1 \t\r\n\r\n\thttps://b.example/2\u2028https://c.example/3\n", "https://a.example/1", 3},
        {"https://a.example/1\n", "https://a.example/1", 1},
        {"\u3000https://пример.рф/статья\u2029", "https://пример.рф/статья", 1},
        // Without breaks the text is one address as it is.
        {"  https://a.example/1  ", "  https://a.example/1  ", 1},
        {"\n\n https://b.example/2", "https://b.example/2", 1},
        {"   ", "   ", 0},
        {"\n \n", "", 0},
        {"", "", 0},
        // A link shared with its title: the address, whichever line it is on; only addresses count.
        {"The Harbour Master's Winter Ledger\nhttp://127.0.0.1:8080/ledger.html", "http://127.0.0.1:8080/ledger.html", 1},
        {"https://a.example/1\nThe Harbour Master's Winter Ledger", "https://a.example/1", 1},
        {"The Ledger\r\nhttps://a.example/1\r\n", "https://a.example/1", 1},
        {"Огни района\u2028https://пример.рф/статья\u2029", "https://пример.рф/статья", 1},
        {"पुराने शहर की बावड़ी\n https://a.example/बावड़ी ", "https://a.example/बावड़ी", 1},
        {"The Ledger\nhttps://a.example/1\nhttps://b.example/2", "https://a.example/1", 2},
        {"https://a.example/1\nThe Ledger\nhttps://b.example/2\nby Ada Quay", "https://a.example/1", 2},
        // What the fetch takes is an address, scheme or not; a word, a spaced line or another
        // scheme is none.
        {"Ledger\na.example/ledger", "a.example/ledger", 1},
        {"ftp://a.example/1\nLedger\nhttp://localhost/1", "http://localhost/1", 1},
        {"a.example ledger\nhttps://a.example/1", "https://a.example/1", 1},
        // No address at all: the first line that holds more than blanks, for the fetch to refuse.
        {"\n  The Harbour Master's Winter Ledger \nby Ada Quay", "The Harbour Master's Winter Ledger", 0},
        {"The Ledger", "The Ledger", 0},
    };
    for (const Case& c : cases) {
        const qb::app::PastedAddresses found = pastedAddresses(c.pasted);
        EXPECT_EQ(found.first, c.first) << c.pasted;
        EXPECT_EQ(found.count, c.count) << c.pasted;
    }
}

// A title's line, then an address's line, as phones and chat programs share a link, is that
// address; so is an address alone. A longer text, an address first, or a title too long for
// one is text.
TEST(SharedAddress, OneShortLineThenAnAddressIsThatAddress) {
    const auto repeat = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    const std::string ledger = "http://127.0.0.1:8080/ledger.html";
    struct Case {
        std::string text;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {"The Harbour Master's Winter Ledger\n" + ledger, ledger},
        {"\r\n  The Ledger \t\r\n\r\n  " + ledger + " \n\n", ledger},
        {"Огни района\u2028https://пример.рф/статья\u2029", "https://пример.рф/статья"},
        {"पुराने शहर की बावड़ी\r\nhttps://a.example/बावड़ी", "https://a.example/बावड़ी"},
        {"吾輩は猫である\rhttps://a.example/neko", "https://a.example/neko"},
        {"The Ledger\nHTTP://A.example/1", "HTTP://A.example/1"},
        {"  " + ledger + "  ", ledger},
        {"\n\n" + ledger + "\n", ledger},
        // A title of 200 characters, whatever their bytes; one more is too long.
        {repeat("ж", 200) + "\n" + ledger, ledger},
        {repeat("語", 200) + "\n" + ledger, ledger},
        {repeat("e\u0301", 200) + "\n" + ledger, ledger},
        {repeat("ж", 201) + "\n" + ledger, std::nullopt},
        {repeat("e\u0301", 201) + "\n" + ledger, std::nullopt},
        // More lines, the address first, two addresses or none: text.
        {"The Ledger\n" + ledger + "\nby Ada Quay", std::nullopt},
        {"The Ledger\nby Ada Quay\n" + ledger, std::nullopt},
        {ledger + "\nThe Ledger", std::nullopt},
        {ledger + "\nhttps://b.example/2", std::nullopt},
        {"The Ledger\nby Ada Quay", std::nullopt},
        {"The Ledger\na.example ledger", std::nullopt},
        {"The Ledger\nftp://a.example/1", std::nullopt},
        // A note whose second line the fetch would take for a host: a shared link writes its
        // address out with its scheme, so these are text.
        {"Hello Anna,\nThanks.", std::nullopt},
        {"Total:\n3.50", std::nullopt},
        {"Version\n2.0.1", std::nullopt},
        {"Meeting moved to\n10.30", std::nullopt},
        {"Shopping list\nmilk.eggs", std::nullopt},
        {"Jane Doe\njane.doe@example.com", std::nullopt},
        {"The Ledger\na.example/ledger", std::nullopt},
        {"The Ledger\n//a.example/ledger", std::nullopt},
        {"The Ledger\nhttps:a.example/ledger", std::nullopt},
        {"The Ledger", std::nullopt},
        {"", std::nullopt},
        {" \n\u3000\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(sharedAddress(c.text), c.address) << c.text;
}

}  // namespace
