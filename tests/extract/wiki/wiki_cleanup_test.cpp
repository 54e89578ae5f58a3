/*
 * Feeds Wikipedia pages to cleanWikipediaPage and checks the article that comes back: title,
 * language, excerpt, body, contents list and images. Small cases put a fragment into a page shell,
 * clean it against one fixed French address and compare the body HTML exactly, so a change in
 * attribute order or spacing also fails them. Two larger tests read stored pages and look for text
 * that must stay or go, while another calls the heading text helpers directly. The tests share
 * only constants and stateless helpers, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extract/document/dom.h"
#include "extract/wiki/wiki_cleanup.h"
#include "support/body_checks.h"
#include "support/temp_dir.h"
#include "support/web_pages.h"

using qb::extract::cleanWikipediaPage;
using namespace qb::extract::detail;

namespace {

const std::string kSource = "https://fr.wikipedia.org/wiki/Pont_Neuf";

std::string fixture() {
    return qbtest::readAll(std::filesystem::path(QB_SOURCE_DIR) / "tests/extract/fixtures/wiki/article.html");
}

// Sets both switches explicitly, so the cases that use it do not depend on the defaults of
// ExtractOptions.
qb::ExtractOptions opts(bool keepInfobox, bool keepReferences) {
    qb::ExtractOptions o;
    o.keepInfobox = keepInfobox;
    o.keepReferences = keepReferences;
    return o;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A page in the form the single-article fetch builds from the parse API.
std::string apiPage(const std::string& content, const std::string& lang = "en") {
    // The content is inserted as it stands, so callers pass finished HTML. The language goes on
    // both the root and the content element; LanguageAndBase shows that either one alone outranks
    // the address.
    return "<html lang=\"" + lang + "\"><head><title>T - Wikipedia</title></head><body><h1 id=\"firstHeading\">T</h1>"
           "<div id=\"mw-content-text\" lang=\"" + lang + "\"><div class=\"mw-parser-output\">" + content +
           "</div></div></body></html>";
}

// Returns only the body, so faults in title, language or excerpt do not show up in tests built on
// this helper.
std::string cleanBody(const std::string& content, const qb::ExtractOptions& o = opts(false, false)) {
    return cleanWikipediaPage(apiPage(content), kSource, o).bodyHtml;
}

TEST(WikiCleanup, ArticlePageWithDefaults) {
    const qb::Article a = cleanWikipediaPage(fixture(), kSource, opts(false, false));
    EXPECT_EQ(a.title, "Pont Neuf");
    EXPECT_EQ(a.language, "fr");
    EXPECT_EQ(a.author, "Wikipedia contributors");
    EXPECT_EQ(a.siteName, "Wikipedia");
    EXPECT_EQ(a.sourceUrl, kSource);
    EXPECT_EQ(a.inputKind, qb::InputKind::wikipedia);
    EXPECT_EQ(a.excerpt,
              "The Pont Neuf is the oldest standing bridge across the river Seine in Paris, France. It stands by the "
              "western point of the \xC3\x8Ele de la Cit\xC3\xA9.");
    EXPECT_EQ(qbtest::bodyFormFault(a.bodyHtml), "");

    const std::string& body = a.bodyHtml;
    // Each entry is a plain substring looked for in the whole body, tags included. Short ones such
    // as "edit" and "sup" would also match inside ordinary words like "edition" or "support", so
    // the kept prose of the fixture has to avoid those letters.
    for (const char* gone : {"Bridge in Paris", "For other uses", "additional citations", "Crosses", "[1]", "[2]",
                             "edit", "See also", "List of bridges", "References", "Cited source", "External links",
                             "Paris city site", "Bridges of Paris", "Flag.svg", "<math", "sup"}) {
        EXPECT_FALSE(contains(body, gone)) << gone;
    }
    // The link has to come out absolute, on the host of the source address, since a relative one
    // would lead nowhere once the body leaves the site.
    EXPECT_TRUE(contains(body, "<a href=\"https://fr.wikipedia.org/wiki/Seine\">Seine</a>"));
    // The formula survives only as its TeX source in a code element; the list above checks that no
    // math element is left beside it.
    EXPECT_TRUE(contains(body, "<code>{\\displaystyle L=n\\cdot s}</code> for each arch."));
    EXPECT_TRUE(contains(body, "<figure><img src=\"https://upload.wikimedia.org/wikipedia/commons/thumb/c/cc/Plan.png/"
                               "440px-Plan.png\" alt=\"\"/><figcaption>Plan of the bridge in 1600</figcaption></figure>"));
    // The gallery: three figures where the list stood, the lazy image made real, no empty caption.
    EXPECT_TRUE(contains(
        body,
        "<figure><img src=\"https://upload.wikimedia.org/wikipedia/commons/thumb/1/1a/A.jpg/120px-A.jpg\" "
        "alt=\"Night view\"/><figcaption>Night <b>view</b></figcaption></figure>"
        "<figure><img src=\"https://upload.wikimedia.org/wikipedia/commons/thumb/2/2b/B.jpg/120px-B.jpg\" alt=\"\"/>"
        "</figure><figure><img src=\"https://upload.wikimedia.org/wikipedia/commons/thumb/3/3c/C.jpg/240px-C.jpg\" "
        "alt=\"Seen from the Louvre\"/><figcaption>From the Louvre</figcaption></figure>"))
        << body;
    // This covers the whole body, not just the gallery, so a list added to a kept section of the
    // fixture would fail here too.
    EXPECT_FALSE(contains(body, "<ul"));

    // Must stay an ASSERT: with fewer than three entries the indexing below would read past the
    // end. The count also shows that the headings of dropped sections do not reach the contents
    // list.
    ASSERT_EQ(a.toc.size(), 3u);
    EXPECT_EQ(a.toc[0].text, "History");
    EXPECT_EQ(a.toc[1].text, "Statue of Henri IV");
    EXPECT_EQ(a.toc[1].level, 3);
    EXPECT_EQ(a.toc[2].text, "Legacy");
    EXPECT_TRUE(contains(body, "Christo"));
    // The plan of the bridge and the three gallery pictures checked above make four, so pictures
    // that were removed from the body must not be listed here.
    EXPECT_EQ(a.images.size(), 4u);
}

TEST(WikiCleanup, KeepingInfoboxAndReferences) {
    const qb::Article a = cleanWikipediaPage(fixture(), kSource, opts(true, true));
    EXPECT_EQ(qbtest::bodyFormFault(a.bodyHtml), "");
    // One string for the infobox, one for a reference marker in the text, and two for the
    // reference section with its entries. All of them are expected to vanish or stay with the two
    // options.
    for (const char* kept : {"Crosses", "[1]", "References", "Cited source one."}) {
        EXPECT_TRUE(contains(a.bodyHtml, kept)) << kept;
    }
    // Link sections go whatever the options; caption markers go even with references kept.
    for (const char* gone : {"See also", "Paris city site", "[2]", "[4]", "^"}) {
        EXPECT_FALSE(contains(a.bodyHtml, gone)) << gone;
    }
}

TEST(WikiCleanup, TitleRules) {
    // The rows fix an order of choice. A first heading with the id firstHeading beats the title
    // element, the title element beats a plain h1, and with neither the result is "Untitled". The
    // site suffix is cut in any letter case after a hyphen, en dash or em dash, but only from the
    // last separator: "A-B — Wikipedia" gives "A-B", not "A". Line breaks and runs of blanks in a
    // heading collapse to one blank.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<html><head><title>Foo \xE2\x80\x93 Wikipedia</title></head><body><h1>Other</h1></body></html>", "Foo"},
        {"<html><head><title>Bar - WIKIPEDIA, the free encyclopedia</title></head><body></body></html>", "Bar"},
        {"<html><head><title>A-B \xE2\x80\x94 Wikipedia</title></head><body></body></html>", "A-B"},
        {"<html><body><h1> First\n heading </h1></body></html>", "First heading"},
        {"<html><body><p>nothing</p></body></html>", "Untitled"},
        {"<html><head><title>T</title></head><body><h1 id=\"firstHeading\"><span>Real</span> one</h1></body></html>",
         "Real one"},
    };
    for (const auto& [html, title] : cases) EXPECT_EQ(cleanWikipediaPage(html, "", {}).title, title) << html;
}

TEST(WikiCleanup, LanguageAndBase) {
    struct Case {
        std::string html;
        std::string source;
        std::string language;
    };
    // Carries no lang attribute, so in the rows that use it the language can come only from the
    // address or the fallback. The root-relative link serves the base address checks further down.
    const std::string bare = "<html><body><p><a href=\"/wiki/X\">x</a></p></body></html>";
    // A lang attribute on the content element or the root wins over the host. Without one the
    // first host label counts, hyphens included, as in zh-yue. The labels www and simple are not
    // taken as language codes, so those rows end at "en".
    const std::vector<Case> cases = {
        {bare, "", "en"},
        {bare, "https://de.wikipedia.org/wiki/Y", "de"},
        {bare, "https://www.wikipedia.org/wiki/Y", "en"},
        {bare, "https://simple.wikipedia.org/wiki/Y", "en"},
        {bare, "https://zh-yue.wikipedia.org/wiki/Y", "zh-yue"},
        {"<html><body><div id=\"mw-content-text\" lang=\"pt\"><p>x</p></div></body></html>",
         "https://de.wikipedia.org/wiki/Y", "pt"},
        {"<html lang=\"it\"><body><p>x</p></body></html>", "https://de.wikipedia.org/wiki/Y", "it"},
        // Neither the page nor its address names a language: the letters do.
        {"<html><body><p>שלום עולם</p></body></html>", "https://www.wikipedia.org/wiki/Y", "he"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanWikipediaPage(c.html, c.source, {}).language, c.language) << c.source;

    const qb::Article noSource = cleanWikipediaPage(bare, "", {});
    EXPECT_EQ(noSource.sourceUrl, "");
    // The English edition serves as the base when there is no source, but the article does not
    // claim it as its own: sourceUrl stays empty.
    EXPECT_EQ(noSource.bodyHtml, "<p><a href=\"https://en.wikipedia.org/wiki/X\">x</a></p>");
    // A source of another scheme is never a base: links resolve against the English edition.
    EXPECT_EQ(cleanWikipediaPage(bare, "javascript:alert(1)//", {}).bodyHtml,
              "<p><a href=\"https://en.wikipedia.org/wiki/X\">x</a></p>");
}

TEST(WikiCleanup, SectionDrops) {
    struct Case {
        const char* name;
        std::string content;
        std::string expected;
        // Rows that leave this out get both switches off; only the row about kept references
        // overrides it.
        qb::ExtractOptions options = opts(false, false);
    };
    // A dropped heading takes everything up to the next heading of its own or a higher rank. In
    // the first row the h2 "See also" removes the h3 and h4 below it and stops at the h2 "Next".
    // Ids are numbered after the removal, so "Next" becomes sec-1 and not sec-2. The option for
    // references rescues the section called References, while Sources and Works cited go even
    // then. Where the heading sits in a wrapper or a section element, the wrapper or the whole
    // section is what gets removed.
    const std::vector<Case> cases = {
        {"subsections go, next h2 ends",
         "<p>a</p><h2>See also</h2><p>s</p><h3>More</h3><p>m</p><h4>Deep</h4><p>d</p><h2>Next</h2><p>n</p>",
         "<p>a</p><h2 id=\"sec-1\">Next</h2><p>n</p>"},
        {"old heading with edit marker text",
         "<h2><span class=\"mw-headline\">See Also</span> [ Edit ]</h2><p>s</p><h1>Top</h1><p>t</p>",
         "<h1 id=\"sec-1\">Top</h1><p>t</p>"},
        {"edit section span ignored in the key",
         "<h2><span class=\"mw-headline\" id=\"Notes\">Notes</span><span class=\"mw-editsection\">[edit]</span></h2>"
         "<p>n</p><h2>Kept</h2>",
         "<h2 id=\"sec-1\">Kept</h2>"},
        {"wrapper ends at next wrapper",
         "<div class=\"mw-heading mw-heading2\"><h2>Further reading</h2></div><p>f</p>"
         "<div class=\"mw-heading mw-heading3\"><h3>Sub</h3></div><p>x</p>"
         "<div class=\"mw-heading mw-heading2\"><h2>After</h2></div><p>y</p>",
         "<h2 id=\"sec-1\">After</h2><p>y</p>"},
        {"section element goes whole",
         "<section><h2>Intro</h2><p>i</p></section><section><div class=\"mw-heading mw-heading2\"><h2>Bibliography</h2>"
         "</div><p>b</p><section><h3>Books</h3><p>k</p></section></section><section><h2>Last</h2><p>l</p></section>",
         "<h2 id=\"sec-1\">Intro</h2><p>i</p><h2 id=\"sec-2\">Last</h2><p>l</p>"},
        {"nested section start ends the walk",
         "<h2>Footnotes</h2><p>f</p><section><section><h2>Kept</h2></section></section><p>after</p>",
         "<h2 id=\"sec-1\">Kept</h2><p>after</p>"},
        {"references kept when asked",
         "<h2>References</h2><p>r</p><h2>Sources</h2><p>s</p><h2>Works cited</h2><p>w</p><h2>End</h2>",
         "<h2 id=\"sec-1\">References</h2><p>r</p><h2 id=\"sec-2\">End</h2>", opts(false, true)},
        {"reference names dropped by default",
         "<h2>Citations</h2><p>c</p><h2>Notes and references</h2><p>n</p><h2>End</h2>",
         "<h2 id=\"sec-1\">End</h2>"},
        {"edit markers in kept headings",
         "<h2>History[edit]</h2><p>h</p>", "<h2 id=\"sec-1\">History</h2><p>h</p>"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanBody(c.content, c.options), c.expected) << c.name;
}

TEST(WikiCleanup, ImageAddresses) {
    struct Case {
        const char* name;
        std::string img;
        std::string expected;
    };
    // The last srcset entry is preferred to src, and data-src steps in when src is empty.
    // Addresses end up as https, and schemes such as ftp or javascript cost the image its place. A
    // numeric width of 20 or 16px marks an icon, while 24 is kept, as are 0 and values that are
    // not numbers. An empty expected value means that the paragraph left without content
    // disappears as well.
    const std::vector<Case> cases = {
        {"srcset last entry", "<img src=\"a.jpg\" srcset=\"a.jpg 1x, b.jpg 2x\" alt=\"\">",
         "<p><img src=\"https://fr.wikipedia.org/wiki/b.jpg\" alt=\"\"/></p>"},
        {"scheme-relative", "<img src=\"//upload.wikimedia.org/x.jpg\" alt=\"\">",
         "<p><img src=\"https://upload.wikimedia.org/x.jpg\" alt=\"\"/></p>"},
        {"http made https", "<img src=\"HTTP://upload.wikimedia.org/x.jpg\" alt=\"\">",
         "<p><img src=\"https://upload.wikimedia.org/x.jpg\" alt=\"\"/></p>"},
        {"data-src when src empty", "<img src=\"\" data-src=\"//u.example/d.jpg\" alt=\"\">",
         "<p><img src=\"https://u.example/d.jpg\" alt=\"\"/></p>"},
        {"other scheme removed", "<img src=\"javascript:alert(1)\" alt=\"j\"><img src=\"ftp://u.example/x.jpg\">", ""},
        {"icon removed", "<img src=\"//u.example/i.png\" width=\"20\">", ""},
        {"width 24 kept", "<img src=\"//u.example/i.png\" width=\"24\">", "<p><img src=\"https://u.example/i.png\" alt=\"\"/></p>"},
        {"width 0 kept", "<img src=\"//u.example/i.png\" width=\"0\">", "<p><img src=\"https://u.example/i.png\" alt=\"\"/></p>"},
        {"width text kept", "<img src=\"//u.example/i.png\" width=\"auto\">", "<p><img src=\"https://u.example/i.png\" alt=\"\"/></p>"},
        {"width with unit", "<img src=\"//u.example/i.png\" width=\" 16px\">", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanBody("<p>" + c.img + "</p>"), c.expected) << c.name;
}

TEST(WikiCleanup, FormulasAndFigures) {
    // The alt text of the rendered image is taken as the formula's source, and the image itself is
    // not kept.
    EXPECT_EQ(cleanBody("<p>f <span class=\"mwe-math-element\"><img src=\"//w.example/m.svg\" alt=\"x^2\"></span></p>"),
              "<p>f <code>x^2</code></p>");
    // Without a usable rendered image the annotation gives the source.
    EXPECT_EQ(cleanBody("<p><span class=\"mwe-math-element\"><math><semantics><mi>y</mi>"
                        "<annotation encoding=\"application/x-tex\"> y_1 </annotation></semantics></math>"
                        "<img src=\"file:///m.png\" alt=\"ignored\"></span></p>"),
              "<p><code>y_1</code></p>");
    // A thumbnail without an image goes; a blank caption is left out.
    EXPECT_EQ(cleanBody("<div class=\"thumb tright\"><div class=\"thumbinner\"><div class=\"thumbcaption\">No image"
                        "</div></div></div><figure typeof=\"mw:File/Thumb\"><img src=\"//u.example/a.jpg\" alt=\"A\">"
                        "<figcaption> <span class=\"magnify\"> </span></figcaption></figure>"),
              "<figure><img src=\"https://u.example/a.jpg\" alt=\"A\"/></figure>");
    // A legacy thumbnail with a magnifier link in its caption.
    EXPECT_EQ(cleanBody("<div class=\"thumb tright\"><div class=\"thumbinner\"><a><img src=\"//u.example/b.jpg\" "
                        "alt=\"\" width=\"220\"></a><div class=\"thumbcaption\"><div class=\"magnify\"><a href=\"/wiki/F\">"
                        "enlarge</a></div>Old <i>style</i></div></div></div>"),
              "<figure><img src=\"https://u.example/b.jpg\" alt=\"\"/><figcaption>Old <i>style</i></figcaption></figure>");
}

TEST(WikiCleanup, ExcerptLimits) {
    // The excerpt may hold 280 characters. These 300 are cut to 277, and three dots fill it up to
    // 280. The paragraph "short" before it is passed over for being too brief.
    const std::string longText(300, 'w');
    EXPECT_EQ(cleanWikipediaPage(apiPage("<p>short</p><p>" + longText + "</p>"), kSource, {}).excerpt,
              std::string(277, 'w') + "...");
    // The two blanks collapse to one, which leaves 276 + 1 + 1 + 30 = 308 characters, still too
    // long. The first 277 end in that blank, which is trimmed before the dots, so the result has
    // 276 letters and 279 characters in all.
    const std::string spaced = std::string(276, 'a') + "  b";
    EXPECT_EQ(cleanWikipediaPage(apiPage("<p>" + spaced + std::string(30, 'c') + "</p>"), kSource, {}).excerpt,
              std::string(276, 'a') + "...");
    // This text and the next are exactly 41 and 40 characters long and mark the two sides of the
    // minimum. Rewording either one must keep its length, or the limit is no longer tested.
    EXPECT_EQ(cleanWikipediaPage(apiPage("<p>exactly forty-one code points long, yes!!</p>"), kSource, {}).excerpt,
              "exactly forty-one code points long, yes!!");
    EXPECT_EQ(cleanWikipediaPage(apiPage("<p>only forty code points long, it is not!!</p>"), kSource, {}).excerpt, "");
}

TEST(WikiCleanup, EditMarkersAndHeadingText) {
    // A marker is a bracket pair around the word edit in any letter case, with optional white
    // space inside. The blank before it stays, so "See Also " keeps its trailing one. An unclosed
    // bracket or a longer word is left alone. Removal does not start again on its own result:
    // "[[edit]]" ends as "[]".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"History[edit]", "History"},
        {"See Also [ Edit ]", "See Also "},
        {"a[\t\nEDIT\r]b[edit", "ab[edit"},
        {"[edits]", "[edits]"},
        {"[[edit]]", "[]"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(removeEditMarkers(text), expected) << text;

    auto dom = parseHtmlFragment("<h2><span>See</span> also<span class=\"mw-editsection\">[<a>edit</a>]</span>"
                                 "<b> <i>now</i></b></h2>");
    std::string text;
    // Takes the children of the h2 rather than the h2 itself. The edit section is skipped with all
    // its text, while nested inline elements contribute theirs: "See", " also", a blank and "now"
    // join to "See also now".
    headingPlainText(firstElementChild(dom->body())->children, text);
    EXPECT_EQ(text, "See also now");
}

}  // namespace

namespace {

// The saved encyclopedia page among the real web pages, as a browser stored it.
TEST(WikiCleanup, SavedEncyclopediaPage) {
    const std::string html = qbtest::readAll(qbtest::webPagesDir() / "wikipedia-2" / "source.html");
    const qb::Article a = cleanWikipediaPage(html, "https://en.wikipedia.org/wiki/New_Zealand", {});
    EXPECT_EQ(a.title, "New Zealand");  // as the other extractor reads it
    EXPECT_EQ(a.language, "en");
    EXPECT_EQ(qbtest::bodyFormFault(a.bodyHtml), "");
    // Searching backwards from position 0 can match only at the very start, so this means that the
    // body begins with a paragraph. Notes or tables ahead of the lead text would fail it.
    EXPECT_EQ(a.bodyHtml.rfind("<p>", 0), 0u);
    EXPECT_TRUE(contains(a.bodyHtml, "<b>New Zealand</b> ("));
    // A loose floor, not an exact count. It catches a section removal that runs on and swallows
    // the article after it.
    EXPECT_GT(a.wordCount, 5000);
    ASSERT_FALSE(a.toc.empty());
    EXPECT_EQ(a.toc.front().text, "Etymology");
    for (const auto& entry : a.toc) {
        // Section names are compared with the whole heading, so a longer heading that merely
        // contains "Notes" is allowed. The check for "edit" below is a substring search and is
        // stricter.
        for (const char* gone : {"See also", "References", "Notes", "External links", "Further reading"}) {
            EXPECT_NE(entry.text, gone);
        }
        EXPECT_FALSE(contains(entry.text, "edit")) << entry.text;
    }
    for (const auto& image : a.images) EXPECT_EQ(image.src.rfind("https://", 0), 0u) << image.src;
}

}  // namespace
