// The author of an article is the name or names its byline gives. The bylines below are cut from
// real saved pages (tests/fixtures/named-pages and web-pages) or written in their shapes, each
// placed in a small article page that goes through extraction as a fetched page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "core/article.h"
#include "core/helpers.h"
#include "core/output_text.h"
#include "extract/article/extract_input.h"
#include "extract/document/dom.h"
#include "extract/metadata/author_names.h"
#include "extract/metadata/byline_element.h"
#include "extract/metadata/byline_text.h"
#include "support/cpu_growth.h"
#include "support/temp_dir.h"

namespace {

// One small page and the author it must give. An empty author is a real expectation: the page
// names no one, and neither a date, a job title nor a label may take the place.
struct Case {
    const char* name;
    std::string head;    // meta elements
    std::string byline;  // markup placed under the article's heading
    std::string author;  // what the article's author must be
};

// The sentence is repeated six times, which gives each paragraph close to 400 characters of prose
// for the extraction to recognise as an article. The number makes the paragraphs differ, so they
// are not copies of one another.
std::string paragraph(int n) {
    std::string text = "This is sentence number " + std::to_string(n) + " of a story, and it runs on for a while.";
    std::string p;
    for (int i = 0; i < 6; ++i) p += text + ' ';
    return "<p>" + p + "</p>";
}

// The byline goes between the heading and the first paragraph, inside the article element. Head
// and byline are put in as raw markup, so a case can bring any element, and must escape its own
// text.
std::string page(const Case& c) {
    return "<html><head><title>A story about something that happened</title>" + c.head +
           "</head><body><article><h1>A story about something that happened</h1>" + c.byline + paragraph(1) +
           paragraph(2) + paragraph(3) + "</article></body></html>";
}

// Runs the whole extraction, not just the reading of bylines, so the order of precedence between
// metas, linked data and visible bylines is tested along with the cleaning of names.
std::string authorOf(const Case& c) {
    qb::RawInput input;
    input.kind = qb::InputKind::url;
    input.content = page(c);
    input.sourceUrl = "https://news.example/2016/12/a-story.html";
    return qb::extract::extractInput(input, qb::ExtractOptions{}).author;
}

// The value is not escaped here. The case of the magazine "Mac & i" therefore writes the ampersand
// as an entity and expects it decoded.
std::string metaAuthor(const std::string& value) { return "<meta name=\"author\" content=\"" + value + "\">"; }

// Takes a JSON value, not a bare name: an object, or an array of objects for several authors. A
// plain string would need its own quotes.
std::string jsonLdAuthor(const std::string& author) {
    return R"(<script type="application/ld+json">{"@type":"NewsArticle","author":)" + author + "}</script>";
}

TEST(BylineName, TheAuthorIsTheNameTheBylineGives) {
    // The groups pull against each other, so a rule made stricter for one can break another. A job
    // title is cut from "Jane Doe Senior Editor", but "Mark Editor" keeps its last word, since
    // cutting it would leave only a first name. A date goes from "By May Li, May 5, 2020", yet
    // May, April and June stay as first names. Names in visible text keep the joiner they were
    // written with, as in "Jane Doe and John Roe"; several authors in linked data are joined by a
    // comma and a blank.
    const std::vector<Case> cases = {
        // Shapes of bylines that carry more than the name.
        {"a date after the name (forward.com)", "",
         "<div class=\"post-author single\"><img src=\"a.jpg\" alt=\"\"><p>By <a "
         "href=\"https://forward.com/authors/laura-e-adkins/\">Laura E. Adkins</a> <span>December 28, "
         "2016</span></p></div>",
         "Laura E. Adkins"},
        {"the same in one text", "", "<div class=\"byline\">Laura E. Adkins December 28, 2016</div>",
         "Laura E. Adkins"},
        {"a date and time before by (obamawhitehouse)", "",
         "<div class=\"pane-forall-blog-post-author-pane author-pane-links\"> January 17, 2017 at 6:08 PM ET by <a "
         "class=\"blog-author-link\" href=\"/blog/author/kori-schulman\">Kori Schulman</a></div>",
         "Kori Schulman"},
        {"the same in one text", "", "<div class=\"byline\">January 17, 2017 at 6:08 PM ET by Kori Schulman</div>",
         "Kori Schulman"},
        {"neighbouring elements: name, paper and time (nydailynews)", "",
         "<div class=\"article_byline\"><div>By <span>Meg Wagner</span></div><div class=\"flex\"><div>NEW YORK "
         "DAILY NEWS</div><time>Dec 16, 2016 at 1:38 pm</time></div></div>",
         "Meg Wagner"},
        {"a name held in a content attribute (youtube)", "",
         "<span itemprop=\"author\" itemscope itemtype=\"http://schema.org/Person\"><link itemprop=\"url\" "
         "href=\"http://www.youtube.com/user/Confreaks\"><link itemprop=\"name\" content=\"Confreaks\"></span>",
         "Confreaks"},
        {"a repeated name, a view count and an age (youtube)", "",
         "<div class=\"byline-separated\"><div id=\"text\">Code Sync</div><div id=\"tooltip\">Code Sync</div>"
         "<span>\xE2\x80\xA2</span><span>15K views</span><span>3 years ago</span></div>",
         "Code Sync"},
        {"a job title and its organisation after a comma (aclu)", "",
         "<div class=\"blog-author\"> By <a href=\"/bio/daniel-kahn-gillmor\">Daniel Kahn Gillmor</a>, Senior Staff "
         "Technologist, ACLU Speech, Privacy, and Technology Project </div>",
         "Daniel Kahn Gillmor"},
        {"the same in one text", "",
         "<div class=\"byline\">By Daniel Kahn Gillmor, Senior Staff Technologist, ACLU Speech, Privacy, and "
         "Technology Project</div>",
         "Daniel Kahn Gillmor"},
        {"a job title in the next element (yahoo)", "",
         "<div class=\"author\"><a class=\"author-link\" href=\"https://www.yahoo.com/author/ben-silverman\">Ben "
         "Silverman</a><div class=\"author-title\">Games Editor</div></div>",
         "Ben Silverman"},
        {"the same without a link", "",
         "<div class=\"author\"><span>Ben Silverman</span><span>Games Editor</span></div>", "Ben Silverman"},
        {"a job title after the name in one text", "", "<div class=\"byline\">By Jane Doe Senior Editor</div>",
         "Jane Doe"},
        {"a handle in the next element", "", "<div class=\"byline\"><b>Jane Doe</b><span>@janedoe</span></div>",
         "Jane Doe"},
        {"a handle glued to the name", "", "<div class=\"byline\">Jane Doe@janedoe</div>", "Jane Doe"},
        {"an e-mail address after a bar (al.com)", "",
         "<div class=\"byline\"><span>By </span><ul><li>Mike Cason | mcason@al.com</li></ul></div>", "Mike Cason"},
        {"a reading time", "", "<div class=\"byline\">Jane Doe 5 min read</div>", "Jane Doe"},
        {"a reading time in the next element (fastcompany)", "",
         "<div class=\"post__byline\"><cite>By Zach Hanlon </cite><span class=\"post__readTime\">5 minute "
         "Read</span></div>",
         "Zach Hanlon"},
        {"a link's label", "", "<div class=\"byline\">Jane Doe <a href=\"/author/jane-doe/\">View all posts</a></div>",
         "Jane Doe"},
        {"a link's label beside the name's element", "",
         "<div class=\"byline\"><span>Jane Doe</span> <a href=\"/profiles/janedoe/\">See full bio</a></div>",
         "Jane Doe"},
        {"By:", "", "<div class=\"byline\">By: Jane Doe</div>", "Jane Doe"},
        {"By and by in two elements", "", "<div class=\"byline\"><span>By</span><span>by Jane Doe</span></div>",
         "Jane Doe"},
        {"Byby", "", "<div class=\"byline\">Byby Jane Doe</div>", "Jane Doe"},
        {"a prefix and a job title in the linked data", jsonLdAuthor(R"({"name":"By Jane Doe, Staff Writer"})"), "",
         "Jane Doe"},
        {"a date alone in the meta author gives way to the byline", metaAuthor("December 28, 2016"),
         "<div class=\"byline\">By Jane Doe</div>", "Jane Doe"},
        {"a date alone in the byline element gives way to the scorer's byline", "",
         "<div class=\"byline\">By Jane Doe</div><span class=\"author-name\">Dec 16, 2016</span>", "Jane Doe"},
        {"a date alone gives no author", "", "<div class=\"byline\">December 20, 2016</div>", ""},
        {"a job title alone gives no author (thepoliticalinsider)", metaAuthor("Editor"),
         "<div class=\"byline\"><div class=\"byline-author\"> <a "
         "href=\"http://www.thepoliticalinsider.com/author/tpi-editor/\">Editor</a> <div "
         "class=\"byline-date\">December 20, 2016</div></div></div>",
         ""},
        {"a label alone gives no author", "", "<div class=\"byline\"><a href=\"/bio/x\">See full bio</a></div>", ""},
        {"the meta author's page names the author (engadget)",
         metaAuthor("https://www.engadget.com/editors/jon-fingas"),
         "<div class=\"t-meta\"><a href=\"https://www.engadget.com/about/editors/jon-fingas/\"></a><a "
         "href=\"https://www.engadget.com/about/editors/jon-fingas/\">Jon Fingas</a>, <a "
         "href=\"https://twitter.com/jonfingas\">@jonfingas</a></div>",
         "Jon Fingas"},

        // Every author who signed stays, and several stay several.
        {"two author links", "",
         "<div class=\"byline\">By <a rel=\"author\" href=\"/profile/jane-doe\">Jane Doe</a> and <a "
         "rel=\"author\" href=\"/profile/john-roe\">John Roe</a></div>",
         "Jane Doe and John Roe"},
        {"two author links in a line no name marks", "",
         "<p class=\"meta\">By <a rel=\"author\" href=\"/profile/jane-doe\">Jane Doe</a> and <a "
         "rel=\"author\" href=\"/profile/john-roe\">John Roe</a></p>",
         "Jane Doe and John Roe"},
        {"each linked-data author cleaned on its own",
         jsonLdAuthor(R"([{"name":"Jane Doe, Staff Writer"},{"name":"John Roe, Staff Writer"}])"), "",
         "Jane Doe, John Roe"},
        {"two names, each with a job title", "",
         "<div class=\"byline\">By Jane Doe, Senior Editor, and John Roe, Reporter</div>", "Jane Doe and John Roe"},
        {"two names with job titles and organisations", "",
         "<div class=\"byline\">By Jane Doe, Senior Editor, Harbour Weekly, and John Roe, Reporter, Coast "
         "News</div>",
         "Jane Doe and John Roe"},
        {"two names with job titles, no joiner", "", "<div class=\"byline\">Jane Doe, Editor, John Roe, Reporter</div>",
         "Jane Doe, John Roe"},

        // The author is not the site, its publisher or its handle.
        {"linked data in a CDATA section (nbcnews)",
         "<script type=\"application/ld+json\">\n  <![CDATA[\n  "
         R"({"@type":"NewsArticle","author":[{"@type":"Person","name":"Stella Kim"},{"@type":"Person","name":"Jennifer Jett"}]})"
         "\n  ]]>\n</script><meta name=\"twitter:site\" content=\"@NBCNews\"><meta name=\"twitter:creator\" "
         "content=\"NBCNews\">",
         "", "Stella Kim, Jennifer Jett"},
        {"linked data in a CDATA section behind script comments",
         "<script type=\"application/ld+json\">//<![CDATA[\n" R"({"@type":"NewsArticle","author":"Jane Doe"})"
         "\n//]]></script>",
         "", "Jane Doe"},
        {"the site's own account as twitter:creator",
         "<meta name=\"twitter:site\" content=\"@TODAYshow\"><meta name=\"twitter:creator\" content=\"TodayShow\">",
         "<div class=\"article-byline\">By <span class=\"byline-name\">Jane Doe</span></div>", "Jane Doe"},
        {"the site's name as twitter:creator",
         "<meta property=\"og:site_name\" content=\"Harbour Weekly\"><meta name=\"twitter:creator\" "
         "content=\"harbourweekly\">",
         "<div class=\"byline\">By Jane Doe</div>", "Jane Doe"},
        {"a twitter:creator that names a person",
         "<meta name=\"twitter:site\" content=\"@harbourweekly\"><meta name=\"twitter:creator\" content=\"Jane "
         "Doe\">",
         "", "Jane Doe"},
        {"a group's name in the author meta, the writer's in article:author",
         metaAuthor("Harbour Media Group") + "<meta property=\"article:author\" content=\"Jane Doe\">", "",
         "Jane Doe"},
        {"author and article:author metas that agree",
         metaAuthor("Jane Doe") + "<meta property=\"article:author\" content=\"jane doe\">", "", "Jane Doe"},
        {"an article:author that is an address",
         metaAuthor("Jane Doe") + "<meta property=\"article:author\" content=\"https://www.facebook.com/janedoe\">",
         "", "Jane Doe"},

        {"the site's staff in the author meta, a writer in the byline (usmagazine)",
         "<meta property=\"og:site_name\" content=\"Harbour Weekly\">" + metaAuthor("Harbour Weekly Staff"),
         "<div class=\"byline\">By <a rel=\"author\" href=\"/author/jane-doe/\">Jane Doe</a></div>", "Jane Doe"},
        {"the site as the linked data's author, a writer in the byline",
         "<meta property=\"og:site_name\" content=\"Harbour Weekly\">" +
             jsonLdAuthor(R"({"@type":"Organization","name":"Harbour Weekly"})"),
         "<div class=\"byline\">By Jane Doe</div>", "Jane Doe"},
        {"the site's staff where no one else signs",
         "<meta property=\"og:site_name\" content=\"Harbour Weekly\">" + metaAuthor("Harbour Weekly Staff"), "",
         "Harbour Weekly Staff"},

        // Labels, page controls and sections are not part of a name.
        {"an author link and a menu of the author's pages", "",
         "<div class=\"byline\"><a href=\"/author/jane-doe/\">Jane Doe</a><ul class=\"author-links\"><li><a "
         "href=\"/author/jane-doe/\">View author archive</a></li><li><a href=\"/author/jane-doe/feed/\">Get author "
         "RSS feed</a></li></ul></div>",
         "Jane Doe"},
        {"a label linking the author's page before the name", "",
         "<div class=\"byline\"><a href=\"/people/jane-doe\">Profile</a> <a href=\"/people/jane-doe.html\">Jane "
         "Doe</a></div>",
         "Jane Doe"},
        {"a byline in a container of buttons, the name linking a page named author-", "",
         "<div class=\"byline-wrap\"><div class=\"byline\"><a "
         "href=\"https://news.example/toireporter/author-Jane-Doe-13399.cms\">Jane Doe</a> / TNN / Updated: Oct 9, "
         "2019, 11:05 IST</div><div class=\"text-size\"><span>AA</span><span>Text Size</span><ul><li>Small</li>"
         "<li>Medium</li><li>Large</li></ul></div></div>",
         "Jane Doe"},
        {"the same without the link", "",
         "<div class=\"byline-wrap\"><div class=\"byline\">Jane Doe / Updated: Oct 9, 2019, 11:05 IST</div><div "
         "class=\"text-size\"><span>AA</span><span>Text Size</span><ul><li>Small</li><li>Medium</li><li>Large</li>"
         "</ul></div></div>",
         "Jane Doe"},
        {"a section after in", "",
         "<div class=\"author\">Written by <a>Jane Doe</a> in <a href=\"/linux/Valve\">Valve</a> on 1 June 2019 at "
         "08:34 PM EDT. <a href=\"/forums/1\">51 Comments</a></div>",
         "Jane Doe"},

        // Where a byline is not.
        {"a menu's entry for the authors", "",
         "<nav><ul><li class=\"menu-authors\"><a href=\"/authors/\">Our Writers</a></li></ul></nav><div "
         "class=\"byline\">By Jane Doe</div>",
         "Jane Doe"},
        {"a site header's sign-in box", "",
         "<header><nav><a href=\"/\">Home</a></nav><div class=\"header-author-login\">Sign in</div></header><div "
         "class=\"byline\">By Jane Doe</div>",
         "Jane Doe"},
        {"a comment's author before the article's", "",
         "<div class=\"comments\"><span class=\"comment-author\">Sam Reader</span></div><div class=\"byline\">By "
         "Jane Doe</div>",
         "Jane Doe"},
        {"a byline in the article's header", "",
         "<header class=\"entry-header\"><span class=\"entry-author\">By Jane Doe</span></header>", "Jane Doe"},
        {"a byline in a navigation block marked as the author", "",
         "<nav class=\"post-by\">Edited by <a href=\"/topic/jane-doe\"><span itemprop=\"author\"><span "
         "itemprop=\"name\">Jane Doe</span></span></a></nav>",
         "Jane Doe"},

        // The nearest things that are not faults.
        {"a name with a particle (deadline)", metaAuthor("Lisa de Moraes"), "", "Lisa de Moraes"},
        {"a name with a particle in a byline", "", "<div class=\"byline\">By Lisa de Moraes</div>", "Lisa de Moraes"},
        {"an organisation (broadwayworld)", "",
         "<span itemprop=\"author\" itemscope itemtype=\"https://schema.org/Person\"><a itemprop=\"url\" "
         "rel=\"author\" href=\"/author/BWW-News-Desk\">by <span itemprop=\"name\">BWW News Desk</span></a></span>",
         "BWW News Desk"},
        {"a team (mentalfloss)", "", "<div class=\"byline\">By Smart Shopping Team</div>", "Smart Shopping Team"},
        {"an organisation with a field's name (clinicaltrials)", metaAuthor("Wake Forest University Health Sciences"),
         "", "Wake Forest University Health Sciences"},
        {"a magazine's staff (usmagazine)", metaAuthor("Us Weekly Staff"), "", "Us Weekly Staff"},
        {"a magazine whose name ends in a joining word (heise)", metaAuthor("Mac &amp; i"), "", "Mac & i"},
        {"a site's section and name (radio-canada)", metaAuthor("Zone Justice et faits divers - ICI.Radio-Canada.ca"),
         "", "Zone Justice et faits divers - ICI.Radio-Canada.ca"},
        {"a surname and an initial (ietf)", metaAuthor("Kooman, F."), "", "Kooman, F."},
        {"one author with a job title", "", "<div class=\"byline\">By Jane Doe, Senior Editor</div>", "Jane Doe"},
        {"an organisation whose name holds in", metaAuthor("Women in Tech"), "", "Women in Tech"},
        {"a section in the same text", "", "<div class=\"byline\">By Women in Tech</div>", "Women in Tech"},
        {"an author meta too long to be a name gives way to the byline",
         metaAuthor(qb::repeatString("Jane Doe and ", 100)), "<div class=\"byline\">By Ana Lima</div>", "Ana Lima"},
        {"a hyphen and an apostrophe", "", "<div class=\"byline\">By Jean-Luc Picard and Mary O'Brien</div>",
         "Jean-Luc Picard and Mary O'Brien"},
        {"several names", "", "<div class=\"byline\">By JANE DOE, JOHN ROE and ANA LIMA</div>",
         "JANE DOE, JOHN ROE and ANA LIMA"},
        {"several people in the linked data", jsonLdAuthor(R"([{"name":"Jane Doe"},{"name":"John Roe"}])"), "",
         "Jane Doe, John Roe"},
        {"several name elements (nbcnews)", "",
         "<div class=\"article-inline-byline\">By <span class=\"byline-name\">Stella Kim</span> and <span "
         "class=\"byline-name\"><a href=\"https://www.nbcnews.com/author/jennifer-jett-ncpn1278442\">Jennifer "
         "Jett</a></span></div>",
         "Stella Kim and Jennifer Jett"},
        {"names in Japanese with their labels (bookwalker)", "",
         "<div class=\"p-author__list\"><dl class=\"p-author\"><dt>\xE8\x91\x97\xE8\x80\x85</dt><dd><a "
         "href=\"https://bookwalker.jp/author/110977/\">\xE3\x81\x8A\xE7\xB1\xB3\xE3\x82\xB4\xE3\x83\x8F\xE3\x83\xB3"
         "</a></dd><dt>\xE3\x82\xA4\xE3\x83\xA9\xE3\x82\xB9\xE3\x83\x88</dt><dd><a "
         "href=\"https://bookwalker.jp/author/74979/\">\xE6\xB1\x90\xE8\xA1\x97\xE3\x82\xB3\xE3\x83\x8A</a></dd>"
         "</dl></div>",
         "\xE3\x81\x8A\xE7\xB1\xB3\xE3\x82\xB4\xE3\x83\x8F\xE3\x83\xB3, "
         "\xE6\xB1\x90\xE8\xA1\x97\xE3\x82\xB3\xE3\x83\x8A"},
        {"a name in Japanese with a date", "",
         "<div class=\"byline\">\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E 2019\xE5\xB9\xB4"
         "2\xE6\x9C\x88"
         "28\xE6\x97\xA5</div>",
         "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E"},
        {"a name in Arabic", "",
         "<div class=\"byline\">\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF \xD8\xB9\xD9\x84\xD9\x8A</div>",
         "\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF \xD8\xB9\xD9\x84\xD9\x8A"},
        {"a name in Cyrillic with a date", "",
         "<div class=\"byline\">\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2, 5 "
         "\xD0\xBC\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0 2019</div>",
         "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2"},
        {"a label in Russian before the name", "",
         "<div class=\"byline\">\xD0\x90\xD0\xB2\xD1\x82\xD0\xBE\xD1\x80: \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD "
         "\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2</div>",
         "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2"},
        {"a two-line note marked as the author", "", "<div class=\"author\">Total:<br>3.50</div>", ""},
        {"a name and an e-mail address on two lines", "", "<div class=\"byline\">Jane Doe<br>jane@example.com</div>",
         "Jane Doe"},
        {"a first name that is a month", "", "<div class=\"byline\">By April Ryan</div>", "April Ryan"},
        {"another", "", "<div class=\"byline\">By June Carter</div>", "June Carter"},
        {"a month's name before a date", "", "<div class=\"byline\">By May Li, May 5, 2020</div>", "May Li"},
        {"a surname that is a job title", "", "<div class=\"byline\">By Mark Editor</div>", "Mark Editor"},
        {"a name with a digit after its letters", "", "<div class=\"byline\">By deadmau5</div>", "deadmau5"},
        {"a name that begins with By", "", "<div class=\"byline\">By Byron Smith</div>", "Byron Smith"},
        {"the same without the prefix", "", "<div class=\"byline\">Byron Smith</div>", "Byron Smith"},
    };
    // The author is compared as one string, so the order of the names and the joiners between them
    // count, not just which names are found.
    for (const Case& c : cases) EXPECT_EQ(authorOf(c), c.author) << c.name;
}

// The table of bylines and author sources in tests/fixtures/bylines: each page built and read as
// its check.py does, the book's author split into names at its joiners.
std::string tablePage(const nlohmann::json& row) {
    // Three copies of a sentence make one paragraph, and the page repeats that paragraph four
    // times. The sentence holds commas and "and", the same signs that join names, so body text
    // taken for a byline would show up as wrong names.
    std::string paragraph;
    for (int i = 0; i < 3; ++i) {
        paragraph += "The council met again on Wednesday, and members argued, at length, about the harbour wall, the "
                     "roads and the budget for the parks. ";
    }
    // Each part of a row is optional and is empty when its key is missing. The parts "before" and
    // "byline" follow the heading, in that order, so a row can put something between the headline
    // and the author.
    std::string page = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>The harbour wall "
                       "report</title>" + row.value("head", "") + "</head><body><article><h1>The harbour wall "
                       "report</h1>" + row.value("before", "") + row.value("byline", "");
    for (int i = 0; i < 4; ++i) page += "<p>" + paragraph + "</p>";
    // The part "end" still belongs to the article, behind its text, while "after" stands outside
    // it. A row can thus tell a byline at the foot of the story from a name elsewhere on the page.
    return page + row.value("end", "") + "</article>" + row.value("after", "") + "</body></html>";
}

std::vector<std::string> namesOf(const std::string& author) {
    // Static, so the expression is compiled once and not for each row. The word joiners need white
    // space on both sides, which keeps a name such as "Anderson" whole. The last two alternatives
    // are multi-byte UTF-8 characters; written as sequences they match whole, where a character
    // class would take their bytes apart.
    static const std::regex kJoiners(",\\s*|\\s+and\\s+|\\s+&\\s+|\\s+und\\s+|\\s+et\\s+|\xE3\x80\x81|\xEF\xBC\x8C");
    std::vector<std::string> names;
    // The index -1 asks for the pieces between the matches instead of the matches. "Jane Doe, John
    // Roe and Ana Lima" gives three pieces, one for each name.
    for (std::sregex_token_iterator it(author.begin(), author.end(), kJoiners, -1), end; it != end; ++it) {
        const std::string name = qb::trim(*it);
        // An empty author comes through as a single empty piece. Dropping it gives an empty list,
        // which is how a row says that the page names no one.
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

TEST(BylineName, EveryRowOfTheBylineTableGivesItsNames) {
    const auto rows = nlohmann::json::parse(
        qbtest::readAll(std::filesystem::path(QB_FIXTURES_DIR) / "bylines" / "cases.json"));
    // The loop would pass on an empty table, so a file that was cut short has to fail here. It is
    // an ASSERT because the rows after it would prove nothing.
    ASSERT_GE(rows.size(), 50u);
    for (const nlohmann::json& row : rows) {
        qb::RawInput input;
        // Read as a local HTML file with a file name and no address, unlike authorOf, so nothing
        // in these rows can lean on the site's host.
        input.kind = qb::InputKind::html;
        input.content = tablePage(row);
        input.fileName = "page.html";
        const std::string author = qb::extract::extractInput(input, qb::ExtractOptions{}).author;
        const std::vector<std::string> names = namesOf(author);
        // The list in "want" must be there, as at() throws without it; "also" may add further
        // lists that are just as good. A result has to equal one of them completely and in order:
        // a mix of two accepted lists fails.
        std::vector<std::vector<std::string>> good = {row.at("want").get<std::vector<std::string>>()};
        for (const nlohmann::json& also : row.value("also", nlohmann::json::array())) {
            good.push_back(also.get<std::vector<std::string>>());
        }
        // The message carries the author as extracted, before the split, so a failure shows
        // whether the extraction or the splitting at joiners went wrong.
        EXPECT_NE(std::find(good.begin(), good.end(), names), good.end())
            << row.at("name").get<std::string>() << ": " << author;
    }
}

TEST(BylineName, AListOfNamesIsReadInLinearTime) {
    // A page may state thousands of authors. A reading in one pass takes about eight times the
    // processor time for eight times the names; one that compares every name with every other,
    // about 64 times.
    const auto names = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            std::string surname;  // a different one for each name
            // Writes i + 1 in base 26 with the lowest digit first, so no two names are equal and
            // duplicates cannot shorten the work. For i = 0 this gives "b"; for i = 25, n is 26,
            // which gives "a" and then "b", so "ab".
            for (std::size_t n = i + 1; n > 0; n /= 26) surname += static_cast<char>('a' + n % 26);
            // Each piece brings two names with a reading time, a date and a handle between them,
            // so the different cleaning steps all have work along the whole text.
            text += "Jane " + surname + " 5 min read, May 5, 2020 and John @jr, ";
        }
        return text;
    };
    // The texts are made before the clock runs. Building them inside the measured function would
    // mix the cost of the test's own loop into the result.
    const std::map<std::size_t, std::string> texts = {{2000, names(2000)}, {16000, names(16000)}};
    const double growth = qbtest::cpuTimeGrowth(
        [&](std::size_t count) {
            const std::string author = qb::extract::detail::nameInLine({texts.at(count)});
            // A cheap sign that the text was really cleaned: each piece carries the year, so a
            // reading that gave up and returned its input would fail instead of looking fast.
            EXPECT_EQ(author.find("2020"), std::string::npos);
        },
        2000, 16000);
    // Halfway house between the two growths named above, about 8 and about 64, nearer to the lower
    // one and still wide enough for an uneven measurement.
    EXPECT_LT(growth, 20.0);
}

// A page may list thousands of authors: the book keeps the first ones, whole, up to its bound.
TEST(BylineName, AVeryLongListOfAuthorsStopsWholeAtItsBound) {
    std::string people;
    for (std::size_t i = 0; i < 5000; ++i) {
        // The capital Q starts each surname and the base 26 digits follow it, so the first two
        // authors are "Jane Qb" and "Jane Qc", the ones the test looks for at the front. With 5000
        // authors three digits are enough, since 26 * 26 * 26 is 17576.
        std::string surname = "Q";  // a different one for each name
        for (std::size_t n = i + 1; n > 0; n /= 26) surname += static_cast<char>('a' + n % 26);
        // The comma goes in front of each object but the first, because JSON allows none after the
        // last.
        people += std::string(people.empty() ? "" : ",") + R"({"name":"Jane )" + surname + R"("})";
    }
    const Case c{"", jsonLdAuthor("[" + people + "]"), "", ""};
    const std::string author = authorOf(c);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the author begins with the first two names in page order, without scanning the rest.
    EXPECT_EQ(author.rfind("Jane Qb, Jane Qc, ", 0), 0u) << author.substr(0, 80);
    EXPECT_LE(author.size(), qb::extract::detail::kMaxAuthorBytes);
    // Shows that the list was filled and not cut far too early. One more author adds at most 11
    // bytes: a comma, a blank, "Jane " and a surname of four letters. If the next one did not fit,
    // fewer than 11 bytes were free, well within the 20 allowed.
    EXPECT_GT(author.size(), qb::extract::detail::kMaxAuthorBytes - 20);
    // The cut has to fall between two authors: a comma at the end would mean that the joiner was
    // kept and the name behind it dropped.
    EXPECT_NE(author.back(), ',');
}

// Each shape once made one cleaning step go back over the text for every word: a number's date
// reached back to the start, label words were erased one at a time, separators around a word were
// stripped one at a time.
TEST(BylineName, EveryShapeOfAnAuthorTextIsCleanedInLinearTime) {
    struct Shape {
        const char* name;
        // The part that grows with the count. It is chosen so that one kind of cleaning step meets
        // its pattern again and again in a single text.
        std::string piece;  // repeated
        // Stands once at the end, mostly a name, so that the whole run of pieces lies in front of
        // what the reading is looking for.
        std::string tail;
    };
    const std::vector<Shape> shapes = {
        {"numbers after date words", "updated 1 ", "Jane Doe"},
        {"label words at the front", "Follow ", "Jane Doe"},
        {"separators around a word", ",;", "Jane"},
        {"job titles, handles and label phrases", "Senior Editor @jd view all posts Jane Doe, ", ""},
        {"brackets and colons", "(Jane Doe: Editor) (", "Jane Doe"},
        {"credits, sections and by", "Photos by Jane | Posted in ", "by Ana Lima"},
        {"labels glued by colons", "Author:Jane:", "Jane Doe"},
        {"labels before names, titles after them, co-authors in brackets",
         "Video Desk: Jane (avec Ana Lima) Senior Editor: ", "Jane Doe"},
        {"labels of writers and of others between names", "Autorin: Jane Doe Redakcja: Ana Lima Autor: ", "John Roe"},
    };
    // The shapes are measured one by one. In a single mixed text, the time of the quick ones could
    // cover the growth of a slow one.
    for (const Shape& shape : shapes) {
        const std::map<std::size_t, std::string> texts = {{4000, qb::repeatString(shape.piece, 4000) + shape.tail},
                                                          {32000, qb::repeatString(shape.piece, 32000) + shape.tail}};
        // The result is thrown away on purpose: some shapes are hardly bylines at all, and only
        // the time to get through them is tested here.
        const double growth = qbtest::cpuTimeGrowth(
            [&](std::size_t count) { (void)qb::extract::detail::nameInLine({texts.at(count)}); }, 4000, 32000);
        // The counts differ by a factor of eight as in the test of the long name list, so the same
        // limit holds.
        EXPECT_LT(growth, 20.0) << shape.name;
    }
}

// A link to an author's page after "By" that no class marks is a byline only where a byline
// stands: opening its line, close to the headline, below it or above it. Further down the page it
// names another story's or a book's author.
TEST(BylineName, ALinkAfterByIsABylineOnlyCloseToTheHeadline) {
    // Neither the link nor the paragraph around it has a class, rel or itemprop that speaks of an
    // author. Only the word "By" and the address of the linked page are left to go by.
    const std::string link = "<a href=\"/author/jane-doe/\">Jane Doe</a>";
    // The lengths decide these cases. This standfirst has 280 characters, a paragraph 432 and the
    // long standfirst 686. The byline is still found behind the long standfirst and a date line,
    // but not behind two paragraphs, 864 characters, nor behind the long standfirst and a
    // paragraph, 1118. A change to the sentences or their counts can move a case across the limit.
    const std::string standfirst = "<p>" + qb::repeatString("The wall fell in the night. ", 10) + "</p>";
    const std::string paragraph = "<p>" + qb::repeatString("The council met again on Wednesday. ", 12) + "</p>";
    const std::string longStandfirst = "<p>" + qb::repeatString("The wall fell in the night, and the sea came in. ", 14) + "</p>";
    // Hides the Case of the whole file inside this test: here the entire body is given, since the
    // place of the headline is what varies.
    struct Case {
        const char* name;
        std::string body;
        const char* author;
    };
    // The last two cases fail for reasons other than distance. After a book's title the link does
    // not open its line, and an h2 does not count as the headline that a byline has to stand near.
    const std::vector<Case> cases = {
        {"right below the headline", "<h1>Tides</h1><p>By " + link + "</p>" + paragraph, "Jane Doe"},
        {"below a standfirst", "<h1>Tides</h1>" + standfirst + "<p>By " + link + ", 3 March</p>" + paragraph, "Jane Doe"},
        {"below a long standfirst and a date line",
         "<h1>Tides</h1>" + longStandfirst + "<p>3 March 2024</p><p>By " + link + "</p>" + paragraph, "Jane Doe"},
        {"above the headline", "<p>By " + link + "</p><h1>Tides</h1>" + paragraph, "Jane Doe"},
        {"below the article's first paragraphs", "<h1>Tides</h1>" + paragraph + paragraph + "<p>By " + link + "</p>", ""},
        {"below a long standfirst and the article's first paragraph",
         "<h1>Tides</h1>" + longStandfirst + paragraph + "<p>By " + link + "</p>", ""},
        {"after a book's title", "<h1>Tides</h1><p><a href=\"/books/1\">Devotions</a> by " + link + "</p>", ""},
        {"on a page without a headline", "<h2>Tides</h2><p>By " + link + "</p>" + paragraph, ""},
    };
    for (const Case& c : cases) {
        // Parses and searches directly instead of running the extraction, so the answer comes from
        // this one search and no other source of an author can fill in for it.
        auto dom = qb::extract::detail::parseHtmlDocument("<html><body>" + c.body + "</body></html>");
        EXPECT_EQ(qb::extract::detail::pageBylineName(dom->root()), c.author) << c.name;
    }
}

// The rules that look around a byline (a headline above it, its line, the caption, the licence or
// the comment it stands in) each look a bounded way: a page without a headline, of very many
// links after "by" and of bylines in captions, quotes, comments and licences, is read in time in
// proportion to it.
TEST(BylineName, APageOfManyBylineShapesIsReadInLinearTime) {
    // One block with a sample of each thing that looks like a byline and is not: a link after "By"
    // with no headline about, a book's author, an image caption, a comment's author, a quotation
    // and a photo credit beside a licence. Each makes a different rule look at its surroundings.
    const std::string shapes =
        "<p>The tide came in early.</p><p>By <a href=\"/author/jane-doe/\">Jane Doe</a></p>"
        "<ul><li><a href=\"/books/1\">Devotions</a> by <a href=\"/author/mary-oliver/\">Mary Oliver</a></li></ul>"
        "<figure><img src=\"a.jpg\"><figcaption><span class=\"image-author\">Ana Lima</span></figcaption></figure>"
        "<div itemscope itemtype=\"https://schema.org/Comment\"><span itemprop=\"author\">Bob</span></div>"
        "<blockquote><span class=\"quote-author\">Eve</span></blockquote>"
        "<div>Photo: <span class=\"author-name\">Ann</span> <a rel=\"license\" href=\"/l\">CC</a></div>";
    const std::map<std::size_t, std::string> pages = {
        {500, "<html><body>" + qb::repeatString(shapes, 500) + "</body></html>"},
        {4000, "<html><body>" + qb::repeatString(shapes, 4000) + "</body></html>"}};
    const double growth = qbtest::cpuTimeGrowth(
        [&](std::size_t count) {
            // The parse is inside the measured function, so the limit covers reading the page as
            // well as searching it; both have to stay in proportion to its size.
            auto dom = qb::extract::detail::parseHtmlDocument(pages.at(count));
            // No block may yield a name. Since nothing is accepted, the search cannot stop at an
            // early hit and has to go through all the candidates, which is the costly case.
            EXPECT_EQ(qb::extract::detail::pageBylineName(dom->root()), "");
        },
        500, 4000);
    EXPECT_LT(growth, 20.0);
}

// Every author text a page states goes through one bound, also a name in a content attribute, which
// no text length of the byline counts.
TEST(BylineName, AnAuthorTextPastItsBoundNamesNoOne) {
    using qb::extract::detail::kMaxAuthorTextBytes;
    const std::string name = "Jane Doe";
    // Fills the text to exactly the bound: 8 bytes of name and then pairs of a blank and a digit.
    // This comes out even only while the bound is an even number, which the ASSERT below checks
    // before the limits are tried.
    const std::string filled = name + qb::repeatString(" 1", (kMaxAuthorTextBytes - name.size()) / 2);
    ASSERT_EQ(filled.size(), kMaxAuthorTextBytes);
    EXPECT_EQ(qb::extract::detail::authorName(filled), "Jane Doe");
    // One blank more is enough to be refused, so the length is taken of the text as given, before
    // blanks at its ends are dropped. The result is empty rather than a shortened name.
    EXPECT_EQ(qb::extract::detail::authorName(filled + " "), "");

    // The page offers a second author in an ordinary byline. Which of the two comes out shows
    // whether the long text was accepted or passed over.
    const auto content = [](const std::string& value) {
        return "<span itemprop=\"author\"><meta itemprop=\"name\" content=\"" + value +
               "\"></span><div class=\"byline\">By Ana Lima</div>";
    };
    EXPECT_EQ(authorOf({"", "", content(filled), ""}), "Jane Doe");
    // The excess is a blank and a digit, not a blank alone, so the value stays over the bound even
    // if its ends are trimmed on the way.
    EXPECT_EQ(authorOf({"", "", content(filled + " 1"), ""}), "Ana Lima");
}

// The book's author is the page's byline's, also when a choice of the content made without the
// furniture pass stands for the first: a block of other stories before the article names another
// writer.
TEST(BylineName, ALaterChoiceOfTheContentKeepsThePagesAuthor) {
    std::string html = qbtest::readAll(std::string(QB_SOURCE_DIR) + "/tests/extract/fixtures/furniture/paywall-magazine.html");
    const std::string meta = "<meta name=\"author\" content=\"Maren Holt\">\n";
    // With the author meta gone, the name has to come from the byline in the page, the source this
    // test is about. If the fixture no longer had this meta, find would give npos and erase would
    // throw.
    html.erase(html.find(meta), meta.size());
    const std::string page = "<div class=\"page\">";
    // Placed first inside the page's container, so the other writer comes before the real byline
    // in document order and would win if the first author element on the page were simply taken.
    html.insert(html.find(page) + page.size(),
                "<div class=\"related-stories\"><a href=\"/travel/ferries\">The slow ferry to the edge of Europe</a> "
                "<span class=\"author\">Other Writer</span></div>");
    qb::RawInput input;
    input.kind = qb::InputKind::url;
    input.content = html;
    input.sourceUrl = "https://harborreview.example/travel/lighthouses";
    const qb::Article article = qb::extract::extractInput(input, qb::ExtractOptions{});
    // Checks that the story itself was extracted, so that the author below is the one given along
    // with the right content.
    EXPECT_NE(article.bodyHtml.find("Then he started down"), std::string::npos);
    EXPECT_EQ(article.author, "Maren Holt");
}

}  // namespace
