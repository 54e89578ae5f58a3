// Pages laid out with tables whose article runs over rows and cells of many kinds: each becomes the
// plain-text book the convert command writes, which keeps the whole article, and the cells of links
// or of a form around it stay out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/plain_book.h"

namespace {

// The pages take these ten texts by index, and the test searches the book for them as exact
// substrings, so a reordered or reworded list changes both what a page says and what it checks.
// The texts hold no markup, character reference or double space that a conversion would have to
// change. The highest index in use is 9, the last entry.
const std::vector<std::string> kOrchard = {
    "The orchard behind the old school was planted by the first pupils in 1911, and this autumn, for the first time "
    "in years, every one of its thirty trees gave fruit worth picking.",
    "Volunteers came on Saturday with ladders, baskets and flasks of tea, and by the afternoon the hall was stacked "
    "with crates of apples, pears and a few sour quinces that nobody wanted.",
    "Most of the fruit went to the press at Hollin Farm, where it was crushed, bottled and labelled by the children "
    "of the village, who were paid in juice and in stories about the trees.",
    "Next year the society hopes to graft new trees from the oldest ones, so that the varieties planted by those "
    "first pupils, some of which grow nowhere else, are not lost when the trees die.",
    "Anyone who would like to help with the grafting, or who simply wants to learn how it is done, should come to "
    "the hall on the first Sunday in March, when the work will begin at ten.",
    "The oldest tree, a russet by the gate, was measured by the tree warden of the county in June and found to be "
    "wider round the trunk than any apple tree she has seen in thirty years of looking.",
    "Its apples are small, brown and rough to the touch, and they taste of nuts and pears, which is why the "
    "children of the school used to fill their pockets with them on the way home.",
    "Two of the pear trees had to be propped with timber after the storm in March, and the volunteers were "
    "surprised to find them heavier with fruit than ever, as if the storm had woken them.",
    "The quinces were the last to be picked, in the first week of November, and half of them were given to the "
    "pub, whose landlady makes a jelly that she sells at the door for charity.",
    "There was fruit left over even so, and the rest of it was laid out on straw in the cellar of the old school, "
    "where it will keep until after Christmas if the mice can be kept out of it."};

// The lengths differ widely: "Then the rain came." is four words between two full sentences, and
// as a row of its own it gives a cell far shorter than its neighbours. The page built from this
// list expects that sentence in the book, beside the entries 0, 3 and 4.
const std::vector<std::string> kWalk = {
    "We set off from the lych gate at nine, with the mist still lying in the hollows of the lower field.",
    "The path climbs past the old ice house, where the brambles have been cut back this summer by the Tuesday "
    "group.",
    "Then the rain came.",
    "We sheltered under the big walnut, which the children say is older than the church, and waited for it to "
    "pass.",
    "By eleven the sun was out again and we walked home the long way, along the brook and over the stepping "
    "stones."};

// The bar below spells the same name out in full, so a change here has to be made there too. The
// name goes into each page's title as well as its body, and no page lists it as kept or left.
const std::string kSite = "Alder Vale Gazette";
// One link a line and no other words, so the cell is nothing but link text. "Club pages" and
// "Archive" are searched for as words that must be missing; neither occurs in the orchard or walk
// texts, so a match can only come from the furniture.
const std::string kMenu = "<a href=\"/home.html\">Home</a><br><a href=\"/diary.html\">Diary</a><br>"
                          "<a href=\"/clubs.html\">Club pages</a><br><a href=\"/archive.html\">Archive</a>";
// The same four links as the menu in another shape: they run on in one line, parted by bars, after
// a name in bold, so this cell mixes plain words with its links.
const std::string kBar = "<b>Alder Vale Gazette</b><br><a href=\"/home.html\">Home</a> | <a href=\"/diary.html\">"
                         "Diary</a> | <a href=\"/clubs.html\">Club pages</a> | <a href=\"/archive.html\">Archive</a>";
// No page lists this line as kept or left, so the book may hold it or not without failing the
// test.
const std::string kFoot = "Printed and posted by volunteers since 1998.";

// The cell is closed here, so the argument has to be complete markup: formatted text, an image or
// a whole nested table. A row made this way has one cell, so such rows stack into a single column.
std::string row(const std::string& cell) { return "<tr><td>" + cell + "</td></tr>"; }
// A font element is inline, so text wrapped this way sits in its cell with no block element around
// it, unlike text from p. The pages use both, which gives cells of bare words and cells of
// paragraphs.
std::string font(const std::string& text) { return "<font face=\"Arial\" size=\"2\">" + text + "</font>"; }
std::string p(const std::string& text) { return "<p>" + text + "</p>"; }

// The texts from..to of the list, each in a p element, or parted by blank lines.
std::string ps(const std::vector<std::string>& texts, std::size_t from, std::size_t to) {
    // The range is half open: from 2 to 4 gives the entries 2 and 3. The index is not checked, so
    // the end may be at most the size of the list; an empty range gives an empty string.
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += p(texts[i]);
    return out;
}
std::string lines(const std::vector<std::string>& texts, std::size_t from, std::size_t to) {
    // The pair of breaks goes before each text but the first, which is recognised by the output
    // still being empty: three texts get two pairs, with none at either end. Nothing but these
    // breaks marks where a paragraph ends.
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += (out.empty() ? "" : "<br><br>") + texts[i];
    return out;
}

// A page of one column: the site's name and links, the rows, the footer.
std::string column(const std::string& rows) {
    // The rows must be whole table rows, as they go straight between the bar's row and the
    // footer's. The footer row is written out because row has no way to set the cell's alignment.
    return "<table width=\"700\">" + row(kBar) + rows + "<tr><td align=\"center\"><small>" + kFoot +
           "</small></td></tr></table>";
}

// A page of the menu beside the rows: the menu in the first row, empty cells under it.
std::string besideMenu(const std::vector<std::string>& cells) {
    // Two cells give four rows: the name across both columns, the menu beside the first cell, a
    // blank beside the second, and the footer across both. The blank cells have to be there, since
    // without them the later contents would move into the first column, under the menu.
    std::string rows;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        rows += "<tr><td valign=\"top\" width=\"150\">" + (i == 0 ? kMenu : std::string("&nbsp;")) + "</td><td>" +
                cells[i] + "</td></tr>";
    }
    return "<table width=\"800\"><tr><td colspan=\"2\"><b>" + kSite + "</b></td></tr>" + rows +
           "<tr><td colspan=\"2\"><small>" + kFoot + "</small></td></tr></table>";
}

// The break lies outside the table, so a box put into a row leaves the outer cell holding a table
// and a line break, not a table alone.
std::string box(const std::string& content) {
    return "<table border=\"1\" width=\"100%\"><tr><td>" + content + "</td></tr></table><br>";
}

// One case of the test below. Both lists are matched as case-sensitive substrings of the book, and
// an empty list drops that half of the check for the page.
struct LayoutPage {
    const char* name;
    std::string title;  // before the site's name
    std::string body;
    std::vector<std::string> kept;  // in the book
    std::vector<std::string> left;  // not in it
};

// Each page is converted once, and both lists are searched in that one book. A page names some of
// its article's texts, not all of them, so a new case should list a text from each row whose loss
// it is meant to notice.
TEST(LayoutPages, EveryRowOfTheArticleStaysAndLinksAndFormsStayOut) {
    const std::string headline = "<h1>The orchard gives fruit again</h1>";
    const std::string seasons = "<h1>Four seasons in the orchard</h1>" + ps(kOrchard, 0, 2);
    // The ten texts and the first six again make sixteen, all put into one cell by the advert
    // page. The source of the insert is kOrchard because a range taken from the vector being grown
    // would be invalid. That page looks for entry 9, which occurs once; entries 0 to 5 occur twice
    // and could not show which copy was kept.
    std::vector<std::string> longer = kOrchard;
    longer.insert(longer.end(), kOrchard.begin(), kOrchard.begin() + 6);
    // The heading is an element of its own, so the walk gives six cells: the menu stands beside
    // the heading, and the five sentences each stand beside a blank cell.
    std::vector<std::string> walk = {"<h1>A walk round the orchard</h1>"};
    for (const std::string& text : kWalk) walk.push_back(p(text));
    // The first nine pages vary what the article's own rows look like: short lists, spacers, an
    // advert between them, nested tables, a second column. The last four put links, a form or
    // readers' comments around or between the rows, and these all name words that must go. Each
    // title repeats the heading of its page.
    const std::vector<LayoutPage> pages = {
        {"a cell of ingredient lines between the method's rows", "Apple cake from the orchard",
         column(row("<h1>Apple cake from the orchard</h1>") + row(font(kOrchard[0])) +
                row(font("<b>For one cake</b>")) +
                row(font("3 large cooking apples<br>200 g self-raising flour<br>150 g soft brown sugar<br>2 eggs<br>"
                         "1 teaspoon cinnamon")) +
                row(font(kOrchard[1])) + row(font(kOrchard[2]))),
         {"3 large cooking apples", "1 teaspoon cinnamon", "For one cake", kOrchard[2]},
         {}},
        {"a cell of results between the rows", "Sports day on the green",
         column(row("<h1>Sports day on the green</h1>") + row(font(kOrchard[0])) + row(font(kOrchard[1])) +
                row(font("Sack race: Ivy Marsh<br>Egg and spoon: Leo Brand<br>Tug of war: the Mill Lane team")) +
                row(font(kOrchard[2])) + row(font(kOrchard[3]))),
         {"Sack race: Ivy Marsh", "Tug of war: the Mill Lane team", kOrchard[3]},
         {}},
        {"minutes that open with who came and end with the next meeting", "Minutes of the orchard meeting",
         column(row("<h1>Minutes of the orchard meeting</h1>") +
                row(font("Present: Ann Hollis (chair), Ben Carr, Dora Finch<br>Apologies: Ezra Gale")) +
                row(font(kOrchard[0])) + row(font(kOrchard[1])) + row(font(kOrchard[2])) +
                row(font("Next meeting: Thursday 4 April, 8 pm, in the hall"))),
         {"Present: Ann Hollis (chair)", "Apologies: Ezra Gale", kOrchard[2], "Next meeting: Thursday 4 April"},
         {}},
        {"a second column of the text in a cell that spans the rows", "Two columns of the orchard",
         "<table width=\"800\"><tr><td colspan=\"3\">" + kBar +
             "</td></tr><tr><td colspan=\"3\"><h1>Two columns of the orchard</h1></td></tr><tr><td rowspan=\"2\">" +
             ps(kOrchard, 0, 3) + "</td><td rowspan=\"2\">" + ps(kOrchard, 3, 5) +
             "</td><td><a href=\"/shop.html\">Our shop</a></td></tr><tr><td><a href=\"/walks.html\">Walks</a></td>"
             "</tr></table>",
         {kOrchard[0], kOrchard[3], kOrchard[4]},
         {"Our shop"}},
        {"an update below an advert row", "The orchard gives fruit again",
         column(row(headline) + row(font(lines(longer, 0, longer.size()))) +
                "<tr><td align=\"center\"><font size=\"1\">Advertisement</font><br><img src=\"ad.gif\" width=\"468\" "
                "height=\"60\" alt=\"\"></td></tr>" +
                row(font("<b>Added on 2 November</b><br><br>The press at Hollin Farm has now counted the bottles, and "
                         "there were four hundred and twelve of them, more than in any year since the farm began to "
                         "press for the village.<br><br>The juice will be sold at the Christmas fair, and the money "
                         "will pay for the grafting tools, the labels and a new ladder, as one of the old ones broke "
                         "in October."))),
         {kOrchard[9], "Added on 2 November", "four hundred and twelve", "a new ladder"},
         {}},
        {"closing rows after spacer rows", "Goodbye to the orchard keeper",
         column(row("<h1>Goodbye to the orchard keeper</h1>") + row(font(kOrchard[0])) + row(font(kOrchard[1])) +
                row(font(kOrchard[2])) + row(font(kOrchard[3])) +
                row("<img src=\"spacer.gif\" width=\"1\" height=\"20\" alt=\"\">") + row("&nbsp;") +
                row(font("He will be missed at every picking.")) +
                row(font("<i>Written by Dora Finch for the society</i>"))),
         {kOrchard[3], "He will be missed at every picking.", "Written by Dora Finch for the society"},
         {}},
        {"sections each in a table of one cell, one under the other", "Four seasons in the orchard",
         "<b>" + kSite + "</b><br>" + box(seasons + ps(kOrchard, 5, 6)) +
             box("<h3>Summer</h3>" + ps(kOrchard, 2, 3) + ps(kOrchard, 6, 7)) +
             box("<h3>Autumn</h3>" + ps(kOrchard, 3, 4) + ps(kOrchard, 7, 8)) +
             box("<h3>Winter</h3>" + ps(kOrchard, 4, 5) + ps(kOrchard, 8, 9)) + "<small>" + kFoot + "</small>",
         {kOrchard[0], "Summer", kOrchard[2], "Winter", kOrchard[8]},
         {}},
        {"sections each in a table of one cell, a row of the page each", "Four seasons in the orchard",
         column(row(box(seasons)) + row(box("<h3>Summer</h3>" + ps(kOrchard, 2, 3))) +
                row(box("<h3>Autumn</h3>" + ps(kOrchard, 3, 4))) + row(box("<h3>Winter</h3>" + ps(kOrchard, 4, 5)))),
         {kOrchard[0], "Summer", kOrchard[2], "Winter", kOrchard[4]},
         {}},
        {"a paragraph a row beside the menu, one row a sentence", "A walk round the orchard", besideMenu(walk),
         {kWalk[0], "Then the rain came.", kWalk[3], kWalk[4]},
         {"Club pages"}},
        // The furniture of links or of a form beside and between the article's rows.
        {"a menu cell beside rows of paragraphs", "The orchard gives fruit again",
         besideMenu({headline + ps(kOrchard, 0, 2), ps(kOrchard, 2, 4)}),
         {kOrchard[0], kOrchard[3]},
         {"Club pages", "Archive"}},
        {"a sign-up form between the rows", "The orchard gives fruit again",
         besideMenu({headline + ps(kOrchard, 0, 3),
                     "<b>Our monthly letter</b><br>News of the valley by post:<form action=\"/join\"><input "
                     "name=\"mail\"> <input type=\"submit\" value=\"Join\"></form>",
                     ps(kOrchard, 3, 6)}),
         {kOrchard[0], kOrchard[5]},
         {"Our monthly letter", "News of the valley"}},
        {"a column of links beside the article", "The orchard gives fruit again",
         "<table width=\"900\"><tr><td colspan=\"3\"><b>" + kSite + "</b></td></tr><tr><td width=\"150\">" + kMenu +
             "</td><td>" + headline + ps(kOrchard, 0, 2) +
             "</td><td width=\"160\"><b>Elsewhere</b><br><a href=\"/tides.html\">Tide tables</a><br><a "
             "href=\"/boats.html\">Boats for sale</a><br><a href=\"/weather.html\">Weather this week</a></td></tr>"
             "<tr><td>&nbsp;</td><td>" +
             ps(kOrchard, 2, 4) + "</td><td>&nbsp;</td></tr></table>",
         {kOrchard[0], kOrchard[3]},
         {"Elsewhere", "Tide tables", "Club pages"}},
        {"a table of readers' comments below the article", "The orchard gives fruit again",
         column(row(headline + ps(kOrchard, 0, 4)) +
                row("<table width=\"100%\"><tr><td><b>Rosa</b> wrote:</td></tr><tr><td>My grandfather planted one of "
                    "those trees, and I still have a photograph of him with it.</td></tr><tr><td><b>Tom</b> wrote:"
                    "</td></tr><tr><td>Thank you all for the juice, it was the best we have had.</td></tr></table>")),
         {kOrchard[0], kOrchard[3]},
         {"Rosa", "photograph of him", "the best we have had"}},
    };
    for (const LayoutPage& page : pages) {
        // The name is added to the title here, so a case gives its title without it; the
        // extraction sees the two joined by a hyphen, as on a real site.
        const std::string book = qbtest::plainBook("<html><head><title>" + page.title + " - " + kSite +
                                           "</title></head><body>" + page.body + "</body></html>");
        // These checks don't stop the test, so one run reports each text lost from each page. The
        // message ends with the whole book, which shows what was kept instead.
        for (const std::string& kept : page.kept) {
            EXPECT_NE(book.find(kept), std::string::npos) << page.name << ": lost " << kept << "\n" << book;
        }
        for (const std::string& left : page.left) {
            EXPECT_EQ(book.find(left), std::string::npos) << page.name << ": kept " << left << "\n" << book;
        }
    }
}

}  // namespace
