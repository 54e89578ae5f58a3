// Small pages, cut from saved ones or made in their image, where the furniture pass (the blocks
// whose class or id names page furniture) once cost the article, and the nearest pages where it
// rightly strips blocks: the book keeps the article and still leaves the furniture out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/article.h"
#include "extract/article/extract_input.h"
#include "extract/text/text_utils.h"
#include "support/body_checks.h"
#include "support/temp_dir.h"

namespace {

struct FurniturePage {
    const char* file;                // in tests/extract/fixtures/furniture
    std::vector<std::string> kept;   // texts the book holds
    std::vector<std::string> gone;   // furniture the book leaves out
    int minWords;
};

const FurniturePage kPages[] = {
    // The scorer's class weights chose the introduction alone; the list and the steps follow it.
    {"how-to-steps.html",
     {"Glass cloche terrariums", "What You'll Need:", "Tweezers", "Step 1", "Step 9", "Finished Terrarium"},
     {"Other DIY Projects", "Mine fogged up"},
     380},
    // Every block of the guide is a "cmp cmp-text"; the related posts and the footer still go.
    {"builder-guide.html",
     {"A FortiGuard Labs How-To Guide", "Reversing the Packer", "never to wrestle with a pig"},
     {"Android Spyware Now Dropping Legit Apps", "Analyzing Android malware using a FortiSandbox", "News Releases"},
     600},
    // The paragraphs behind the paywall carry its class with their text present; the real paywall
    // box, the newsletter box and the most-read list still go.
    {"paywall-magazine.html",
     {"one hundred and twelve steps", "fit together with surprising ease", "Then he started down"},
     {"free article limit", "Sunday morning", "Where do the eels go"},
     450},
    // Every block of the review is an "elementor-widget"; its share buttons still go.
    {"builder-review.html",
     {"night train to Vienna", "Design and comfort", "Sound and noise cancelling", "Verdict",
      "this is the one I would buy", "coat pocket"},
     {"Share this review", "Tweet it"},
     280},
    // The article's layout is named after the newsletter box beside it; the video player's labels,
    // the newsletter box and the lists of other stories stay out.
    {"newsletter-news.html",
     {"spilled over the floodwall", "hotline at 311"},
     {"Current Time", "Playback Rate", "The Morning Courier", "Latest headlines", "Editors' picks",
      "Trending now"},
     200},
    // A heading keeps the words its name is made from; a label outside the headings still goes.
    {"encyclopedia-heading.html",
     {">Sponsorship and promotion<", ">Advertising<", ">History<",
      "title sponsor", "Ingrid Sollie"},
     {"Sponsored by", "Navigation menu"},
     200},
    // Each formula keeps a readable form where the sentences around it need it.
    {"formulas.html",
     {"<code>a \u2260 0</code> , there are two solutions to <code>a x 2 + b x + c = 0</code> and they are "
      "<code>x = \u2212 b \u00b1 b 2 \u2212 4 a c 2 a .</code>",
      "<code>3 x \u2212 1 + ( 1 + x ) 2</code> is an example"},
     {},
     90},
    // The site's header is never closed and holds the whole page: the article stays, and the
    // menu and the colophon inside the header still go.
    {"site-header-around-page.html",
     {"Leerhafen is known as the capital", "The art hall on the old dyke", "children free (prices of 2019).",
      "The tour below deck"},
     {"North Sea", "Sources and inspiration", "every text and picture"},
     120},
    // The article's section is classed after the advertisements it holds, as is the headline's;
    // the lists of other stories, the newsletter's terms and the menus still go.
    {"section-named-after-its-ads.html",
     {"Zum dritten Mal treffen sich", "Hier geht es zur Veranstaltung", "Siegerehrung 18:30 Uhr",
      "Wir sehen uns am See!"},
     {"Mehr aus News", "Ein Rückblick auf die Saison", "Schuhe im Test", "Mit der Anmeldung zum Newsletter",
      "Skateparks in Aachen", "Händler in Ulm", "alle Rechte vorbehalten"},
     90},
    // Not faults. A short article under a long comment thread keeps to the article.
    {"short-news-with-comments.html",
     {"Front Street reopened to cars", "Most shops plan to reopen on Monday."},
     {"bailing out the same basements", "Reply", "says:"},
     40},
    // A blog whose sidebar widgets are named "widget": none of them joins the article.
    {"blog-with-widget-sidebar.html",
     {"For two years I told myself", "A cheap thermometer"},
     {"software tester", "Recent Posts", "No spam, ever", "Archives", "You might also like"},
     200},
};

qb::Article extractFixture(const std::string& file) {
    qb::RawInput input;
    input.kind = qb::InputKind::url;
    input.content = qbtest::readAll(std::filesystem::path(QB_SOURCE_DIR) / "tests/extract/fixtures/furniture" / file);
    input.sourceUrl = "https://pages.example/2023/story.html";
    return qb::extract::extractInput(input, qb::ExtractOptions{});
}

// The body's text with white space collapsed, and its markup with the same collapsing, so that a
// phrase may span lines of the page.
std::string collapsed(const std::string& text) { return qb::extract::detail::collapseWhitespace(text); }

TEST(FurniturePages, KeepTheArticleAndLeaveTheFurnitureOut) {
    for (const FurniturePage& page : kPages) {
        SCOPED_TRACE(page.file);
        const qb::Article a = extractFixture(page.file);
        EXPECT_EQ(qbtest::bodyFormFault(a.bodyHtml), "");
        const std::string body = collapsed(a.bodyHtml);
        for (const std::string& text : page.kept) EXPECT_NE(body.find(text), std::string::npos) << text;
        for (const std::string& text : page.gone) EXPECT_EQ(body.find(text), std::string::npos) << text;
        EXPECT_GE(a.wordCount, page.minWords);
    }
}

}  // namespace
