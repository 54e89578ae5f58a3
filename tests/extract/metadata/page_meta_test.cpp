/*
 * Builds pages from snippets of head, body and html attributes and checks the metadata that
 * readMeta draws from them. For a field such as title, author or date several sources compete:
 * JSON-LD, meta tags, and elements or attributes of the page. The tests pin which source wins,
 * when a poor value gives way to the next source, and how the winner is tidied. The order is not
 * the same for each field, so a change to one chain should not be carried over to another. The
 * tests are independent of each other and build their own documents.
 */
#include "extract/metadata/page_meta.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/document/dom.h"

using namespace qb::extract::detail;

namespace {

// The attributes are glued straight onto the tag name, so a caller must start them with a space,
// as in " lang=\"fr\"".
PageMeta metaOf(const std::string& head, const std::string& body = "", const std::string& htmlAttrs = "") {
    auto dom = parseHtmlDocument("<html" + htmlAttrs + "><head>" + head + "</head><body>" + body + "</body></html>");
    return readMeta(*dom);
}

// Nothing is escaped: the content must hold no double quote, and character references in it are
// decoded by the HTML parser before readMeta sees them. The first argument picks the attribute
// that carries the name: name, property or itemprop.
std::string meta(const std::string& attr, const std::string& name, const std::string& content) {
    return "<meta " + attr + "=\"" + name + "\" content=\"" + content + "\">";
}

std::string jsonLd(const std::string& json) { return "<script type=\"application/ld+json\">" + json + "</script>"; }

// The sources are taken away one at a time, so each comparison shows the next one stepping in.
TEST(PageMeta, TitleComesFromJsonLdThenMetaThenTitleElement) {
    const std::string ld = jsonLd(R"({"@type":"Article","headline":"A"})");
    const std::string og = meta("property", "og:title", "B");
    const std::string title = "<title> C \n title </title>";
    EXPECT_EQ(metaOf(ld + og + title).title, "A");
    EXPECT_EQ(metaOf(og + title).title, "B");
    EXPECT_EQ(metaOf(title).title, "C title");
    EXPECT_EQ(metaOf("").title, "");
}

TEST(PageMeta, MetaNamesAreAPrecedenceOfNames) {
    struct Case {
        const char* name;
        std::string head;
        const char* title;
    };
    // For each name only its first tag is looked at. In the first row the blank og:title is not
    // rescued by the second og:title "X"; the search moves on to twitter:title and gives "Y".
    const std::vector<Case> cases = {
        {"blank first name gives way to the next name",
         meta("property", "og:title", "  ") + meta("property", "og:title", "X") + meta("name", "twitter:title", "Y"),
         "Y"},
        {"later name in the list loses wherever it stands",
         meta("name", "parsely-title", "P") + meta("name", "twitter:title", "T"), "T"},
        {"names compare ignoring case", meta("name", "OG:Title", "Upper"), "Upper"},
        {"itemprop carries a name too", meta("itemprop", "dc.title", "Item"), "Item"},
        {"values are not trimmed before comparing", meta("name", " og:title", "Spaced") + "<title>T</title>", "T"},
        {"content is collapsed", meta("property", "og:title", " Two \t words "), "Two words"},
    };
    for (const Case& c : cases) EXPECT_EQ(metaOf(c.head).title, c.title) << c.name;

    // The tags stand in the reverse order of the names asked for, so "first" can only come from
    // the order of the list, not from the order in the page.
    auto dom = parseHtmlDocument("<head>" + meta("name", "b", "second") + meta("name", "a", "first") + "</head>");
    EXPECT_EQ(metaContent(*dom, {"a", "b"}), "first");
    EXPECT_EQ(metaContent(*dom, {"c"}), "");
}

TEST(PageMeta, AuthorSourcesAndDiscardedMetaValues) {
    struct Case {
        const char* name;
        std::string head;
        std::string body;
        const char* author;
    };
    // The capital "BY" and the runs of spaces are there on purpose: the prefix is cut in any case
    // and the rest collapsed, leaving "Jane Doe".
    const std::string byline = "<span class=\"byline\"><span class=\"author\">BY   Jane   Doe</span></span>";
    // The order is JSON-LD, meta tags, then markup in the body. An address or an @handle in a meta
    // is discarded after the meta was chosen, so dc.creator is not asked when the author meta
    // holds an address, and the result is empty unless the body has a byline. The last two rows
    // stand on either side of the length limit.
    const std::vector<Case> cases = {
        {"json-ld first", jsonLd(R"({"@type":"Article","author":{"name":"Ld"}})") + meta("name", "author", "Meta"),
         byline, "Ld"},
        {"meta next", meta("name", "author", "Meta"), byline, "Meta"},
        {"profile address and handle give way to the byline",
         meta("name", "author", "https://example.com/jane") + meta("name", "twitter:creator", "@jane"), byline,
         "Jane Doe"},
        {"a discarded value is not replaced by a later name",
         meta("name", "author", "HTTP://example.com/jane") + meta("name", "dc.creator", "Creator"), "", ""},
        {"rel author", "", "<p>x <a rel=\"author\" href=\"/jane\">by Jane</a></p>", "Jane"},
        {"the author container gives the name its name element holds", "",
         "<div itemprop=\"author\"><span itemprop=\"name\">Name</span> (staff)</div>", "Name"},
        {"author-name class", "", "<div class=\"author-name\">Sam Roe</div>", "Sam Roe"},
        {"a byline of 100 code points is ignored", "", "<div class=\"author-name\">" + std::string(100, 'x') + "</div>",
         ""},
        {"99 code points are kept", "", "<div class=\"author-name\">" + std::string(99, 'x') + "</div>",
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
    };
    for (const Case& c : cases) EXPECT_EQ(metaOf(c.head, c.body).author, c.author) << c.name;
}

// The parser decodes an attribute once; sites write "&amp;#8217;" in their metas, meaning "’".
TEST(PageMeta, MetasHaveTheirCharacterReferencesDecodedOnceMore) {
    // The title shows both passes. The parser turns "&amp;#8217;" into "&#8217;" and the reader
    // turns that into "’"; "&amp;amp;amp;" becomes "&amp;amp;" and then "&amp;", where it must
    // stop.
    const PageMeta m = metaOf(meta("property", "og:title", "Arnault&amp;#8217;s &amp;amp;amp; LVMH") +
                              meta("name", "author", "Lindsey O&amp;#039;Donnell") +
                              meta("property", "og:site_name", "Hof &amp;amp; Geschichte") +
                              meta("name", "description", "F&amp;uuml;r einen Roman") +
                              meta("property", "article:tag", "K&amp;auml;se"));
    EXPECT_EQ(m.title, "Arnault’s &amp; LVMH");
    EXPECT_EQ(m.author, "Lindsey O'Donnell");
    EXPECT_EQ(m.siteName, "Hof & Geschichte");
    EXPECT_EQ(m.description, "Für einen Roman");
    EXPECT_EQ(m.tags, std::vector<std::string>{"Käse"});
}

TEST(PageMeta, PublishedDateIsTheFirstCandidateThatNormalises) {
    struct Case {
        const char* name;
        std::string head;
        std::string body;
        const char* published;
    };
    // Unlike an author, a date that cannot be read does not end the search: "yesterday" from the
    // JSON-LD gives way to the meta. Results are in UTC with milliseconds, so 10:00 at +02:00
    // becomes 08:00, and a date without a time becomes midnight.
    const std::vector<Case> cases = {
        {"json-ld date", jsonLd(R"({"@type":"Article","datePublished":"2024-01-02"})") +
                             meta("property", "article:published_time", "2024-05-06"),
         "", "2024-01-02T00:00:00.000Z"},
        {"unreadable json-ld date gives way to the meta",
         jsonLd(R"({"@type":"Article","datePublished":"yesterday"})") +
             meta("property", "article:published_time", "2024-05-06T10:00:00+02:00"),
         "", "2024-05-06T08:00:00.000Z"},
        {"time element", "", "<time datetime=\"2024-05-06\">6 May</time>", "2024-05-06T00:00:00.000Z"},
        {"microdata date", "", "<span itemprop=\"datePublished\" content=\"2024-05-06\">May</span>",
         "2024-05-06T00:00:00.000Z"},
        {"prose date in a meta", meta("name", "date", "Tue, 14 May 2024 10:00:00 GMT"), "", "2024-05-14T10:00:00.000Z"},
        {"nothing readable", meta("name", "date", "soon"), "<time datetime=\"later\">x</time>", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(metaOf(c.head, c.body).publishedAt, c.published) << c.name;
}

// The order here is the reverse of the title's: JSON-LD fills the site name and description only
// when no meta tag gives them.
TEST(PageMeta, SiteAndDescriptionPreferMetaTags) {
    const std::string ld =
        jsonLd(R"({"@type":"Article","publisher":{"@type":"Organization","name":"Daily"},"description":"From ld"})");
    PageMeta m = metaOf(ld);
    EXPECT_EQ(m.siteName, "Daily");
    EXPECT_EQ(m.description, "From ld");
    m = metaOf(ld + meta("property", "og:site_name", "Site") + meta("name", "description", "From meta"));
    EXPECT_EQ(m.siteName, "Site");
    EXPECT_EQ(m.description, "From meta");
    EXPECT_EQ(metaOf(meta("name", "application-name", "App")).siteName, "App");
}

TEST(PageMeta, LanguageFromHtmlThenMetaThenJsonLd) {
    EXPECT_EQ(metaOf("", "", " lang=\"en_US\"").language, "en-US");
    // Only the first underscore becomes a hyphen, so the one before TW stays.
    EXPECT_EQ(metaOf("", "", " lang=\"zh_Hant_TW\"").language, "zh-Hant_TW");
    EXPECT_EQ(metaOf(meta("property", "og:locale", "de_DE")).language, "de-DE");
    // The html attribute wins over the meta and loses its outer spaces.
    EXPECT_EQ(metaOf(meta("property", "og:locale", "de_DE"), "", " lang=\" fr \"").language, "fr");
    EXPECT_EQ(metaOf(jsonLd(R"({"@type":"Article","inLanguage":"pt_BR"})")).language, "pt-BR");
    EXPECT_EQ(metaOf("").language, "");
}

TEST(PageMeta, TagsAreDistinctAtMostTenAndCaseInsensitiveProperty) {
    // The blank tag and the repeated t0 take up no place, and the property is matched without
    // regard to case.
    std::string head = meta("property", "article:tag", " ") + meta("property", "ARTICLE:TAG", "t0") +
                       meta("property", "article:tag", "t0");
    // Adds t1 to t11, which makes twelve distinct tags with t0; the limit of ten keeps t0 to t9.
    for (int i = 1; i < 12; ++i) head += meta("property", "article:tag", "t" + std::to_string(i));
    head += meta("name", "article:tag", "by name");  // only the property attribute counts
    const PageMeta m = metaOf(head);
    // Must stop the test on failure, because front() and back() are undefined on an empty vector.
    ASSERT_EQ(m.tags.size(), 10u);
    EXPECT_EQ(m.tags.front(), "t0");
    EXPECT_EQ(m.tags.back(), "t9");
}

// Callers go on to clean and score the same tree after reading its metadata, so reading must leave
// it as it was. Comparing the serialised page before and after catches a removed script or an
// altered byline.
TEST(PageMeta, DoesNotChangeTheDocument) {
    auto dom = parseHtmlDocument("<html><head><title>T</title>" + jsonLd(R"({"@type":"Article","headline":"H"})") +
                                 "</head><body><p class=\"byline\">By X</p></body></html>");
    const std::string before = outerHtml(dom->root());
    (void)readMeta(*dom);
    EXPECT_EQ(outerHtml(dom->root()), before);
}

}  // namespace
