/*
 * Feeds small hand-written pages to the JSON-LD reader and checks the record it returns. Most
 * tests follow one path: a JSON text is wrapped in a script element, placed in a page's head,
 * parsed to a document and handed to readJsonLd, whose fields are then compared. They pin which
 * object of which block is chosen, how its members turn into plain texts, and what happens on
 * malformed, oddly typed or very deep input. The tests share no state, and the last but one calls
 * the small JSON helpers directly, without a page.
 */
#include "extract/metadata/json_ld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/document/dom.h"

using namespace qb::extract::detail;

namespace {

// The JSON goes in unescaped, so a case must not hold a closing script tag of its own. The type is
// a parameter so that a test can spell it oddly or give a type that is not read.
std::string block(const std::string& json, const std::string& type = "application/ld+json") {
    return "<script type=\"" + type + "\">" + json + "</script>";
}

// The scripts stand in the head in the order given, which matters to the tests where the first
// usable block wins. The document goes out of scope on return, so the tests read the record after
// its page is gone.
JsonLdInfo readBlocks(const std::string& scripts) {
    auto dom = parseHtmlDocument("<html><head>" + scripts + "</head><body><p>Text</p></body></html>");
    return readJsonLd(*dom);
}

// Wraps the text in that many JSON arrays: nested(2, "7") gives [[7]]. The depth must not be
// negative, since the cast to an unsigned type would turn it into a huge count.
std::string nested(int depth, const std::string& inner) {
    const auto n = static_cast<std::size_t>(depth);
    return std::string(n, '[') + inner + std::string(n, ']');
}

// Within a raw string \n and \t stay two characters, so it is the JSON parser that turns them into
// white space. The reader then trims and collapses it: "  Big \n  news " ends as "Big news". The
// date is passed on as written.
TEST(JsonLd, ReadsEveryFieldOfAnArticle) {
    const JsonLdInfo info = readBlocks(block(R"({"@context":"https://schema.org","@type":"NewsArticle",
        "headline":"  Big \n  news ","author":{"@type":"Person","name":"Jane Doe"},
        "datePublished":"2024-05-06T10:00:00Z","publisher":{"@type":"Organization","name":"Daily"},
        "description":" A   short\tsummary ","inLanguage":"en"})"));
    EXPECT_EQ(info.headline, "Big news");
    EXPECT_EQ(info.author, "Jane Doe");
    EXPECT_EQ(info.publishedAt, "2024-05-06T10:00:00Z");
    EXPECT_EQ(info.publisher, "Daily");
    EXPECT_EQ(info.description, "A short summary");
    EXPECT_EQ(info.language, "en");
}

// Beside the headline the article's name is kept on its own: a page can give its subject's
// description as the headline and the article's title as the name.
TEST(JsonLd, KeepsTheNameBesideTheHeadline) {
    JsonLdInfo info = readBlocks(block(R"({"@type":"Article","name":" New  Zealand ",
        "headline":"constitutional monarchy in Oceania"})"));
    EXPECT_EQ(info.headline, "constitutional monarchy in Oceania");
    EXPECT_EQ(info.name, "New Zealand");
    // Without a headline the name fills both fields.
    info = readBlocks(block(R"({"@type":"Article","name":"New Zealand"})"));
    EXPECT_EQ(info.headline, "New Zealand");
    EXPECT_EQ(info.name, "New Zealand");
    // The fallback runs one way only. A name that is a number is dropped, and the headline does
    // not take its place.
    info = readBlocks(block(R"({"@type":"Article","headline":"New Zealand","name":7})"));
    EXPECT_EQ(info.headline, "New Zealand");
    EXPECT_EQ(info.name, "");
}

// No parser reads a script's text as HTML: every text taken from it has its character references
// decoded, once.
TEST(JsonLd, TextsHaveTheirCharacterReferencesDecodedOnce) {
    const JsonLdInfo info = readBlocks(block(R"({"@type":"NewsArticle",
        "headline":"Bernard Arnault&#8217;s LVMH &amp;amp; the Louvre","name":"Hof &amp; Geschichte",
        "author":[{"@type":"Person","name":"Se&aacute;n O&#039;Brien"},"Ann &amp; Bob"],
        "publisher":{"@type":"Organization","name":"Redacci&oacute;n"},"description":"Wohngew&#x00E4;chshaus&#x20;bauen"})"));
    // "&amp;amp;" loses one layer and ends as "&amp;"; a second pass would leave a bare "&" and
    // change what the text says.
    EXPECT_EQ(info.headline, "Bernard Arnault’s LVMH &amp; the Louvre");
    EXPECT_EQ(info.name, "Hof & Geschichte");
    EXPECT_EQ(info.authors, (std::vector<std::string>{"Seán O'Brien", "Ann & Bob"}));
    EXPECT_EQ(info.publisher, "Redacción");
    EXPECT_EQ(info.description, "Wohngewächshaus bauen");
}

// The authors typed as an organization are kept apart: markup says they are no person.
TEST(JsonLd, AuthorsTypedAsAnOrganizationAreKnown) {
    // A type list counts as an organization when one of its entries is such a type, as
    // "Organization" after "Thing" does. The object without a type and the plain string are not
    // marked.
    JsonLdInfo info = readBlocks(block(R"({"@type":"NewsArticle","author":[
        {"@type":"NewsMediaOrganization","name":"Harbour Daily"},{"@type":"Person","name":"Jane Doe"},
        {"@type":["Thing","Organization"],"name":"Harbour Group"},{"name":"Ana Lima"},"John Roe"]})"));
    // Marking does not remove: the organizations keep their places among the authors and are
    // listed a second time on their own, so a caller can tell the two kinds apart by comparing the
    // lists.
    EXPECT_EQ(info.authors,
              (std::vector<std::string>{"Harbour Daily", "Jane Doe", "Harbour Group", "Ana Lima", "John Roe"}));
    EXPECT_EQ(info.organizations, (std::vector<std::string>{"Harbour Daily", "Harbour Group"}));
    info = readBlocks(block(R"({"@type":"NewsArticle","creator":{"@type":"Organization","name":"Harbour Daily"}})"));
    EXPECT_EQ(info.organizations, std::vector<std::string>{"Harbour Daily"}) << "the creators when no author";
}

// The rows fix an order of preference. An object of an article type wins over a WebPage that
// stands before it, so does an object with a string headline, and the WebPage is taken when
// neither is there. Type names are matched exactly, with case and without a prefix. Candidates
// come from top-level values, arrays, "@graph" and a "mainEntity" object; an article under "about"
// is not seen.
TEST(JsonLd, ChoosesTheArticleObject) {
    struct Case {
        const char* name;
        std::string scripts;
        const char* headline;
    };
    const std::vector<Case> cases = {
        {"article type in a graph beats an earlier WebPage",
         block(R"({"@graph":[{"@type":"WebSite","name":"Site"},{"@type":"WebPage","name":"Page"},
                             {"@type":"Article","headline":"The article"}]})"),
         "The article"},
        {"type list holding an article type",
         block(R"([{"@type":"WebPage","name":"Page"},{"@type":["Thing","BlogPosting"],"name":"Post"}])"), "Post"},
        {"lower-case type is not an article type; WebPage is the fallback",
         block(R"([{"@type":"newsarticle","name":"Lower"},{"@type":"WebPage","name":"Page"}])"), "Page"},
        {"prefixed type is not an article type", block(R"({"@type":"schema:Article","name":"Prefixed"})"), ""},
        {"a string headline beats a WebPage",
         block(R"([{"@type":"WebPage","name":"Page"},{"@type":"Event","headline":"Headline"}])"), "Headline"},
        {"a headline that is not a string does not count",
         block(R"([{"@type":"Event","headline":5},{"@type":"WebPage","name":"Page"}])"), "Page"},
        {"the mainEntity object is collected",
         block(R"({"@type":"WebPage","mainEntity":{"@type":"Article","headline":"Main"}})"), "Main"},
        {"a mainEntity array is not followed",
         block(R"({"@type":"ItemList","mainEntity":[{"@type":"Article","headline":"Inside"}]})"), ""},
        {"objects under other members are not candidates",
         block(R"({"@type":"Thing","about":{"@type":"Article","headline":"About"}})"), ""},
        {"the first block's article wins",
         block(R"({"@type":"Article","headline":"First"})") + block(R"({"@type":"Article","headline":"Second"})"),
         "First"},
        {"nothing usable", block(R"({"@type":"Organization","name":"Org"})"), ""},
    };
    // An empty expected headline means that no object was chosen, as for the lone Organization,
    // whose name must not leak into the headline.
    for (const Case& c : cases) EXPECT_EQ(readBlocks(c.scripts).headline, c.headline) << c.name;
}

TEST(JsonLd, SkipsBlocksThatDoNotParseAndReadsTheNext) {
    const std::string good = block(R"({"@type":"Article","headline":"Good"})");
    // Four of these fail as JSON: no text, a missing brace, a comment, and two values in one
    // block. The fifth is valid but has another script type. Where a headline is present it
    // differs from "Good", so a lenient read would show in the failure.
    const std::vector<std::string> broken = {
        block(""),
        block(R"({"@type":"Article","headline":"Broken")"),
        block(R"(/* note */ {"@type":"Article","headline":"Comment"})"),
        block(R"({"@type":"Article","headline":"One"} {"@type":"Article","headline":"Two"})"),
        block(R"({"@type":"Article","headline":"Plain json"})", "application/json"),
    };
    // The broken block stands first, so "Good" proves both that it was skipped and that reading
    // went on to the next one.
    for (const std::string& b : broken) EXPECT_EQ(readBlocks(b + good).headline, "Good") << b;
}

TEST(JsonLd, ReadsTypeAttributeLooselyAndCommentWrappedBlocks) {
    // The type is compared without its outer spaces and without regard to case.
    EXPECT_EQ(readBlocks(block(R"({"@type":"Article","headline":"Loose"})", " Application/LD+JSON ")).headline,
              "Loose");
    EXPECT_EQ(readBlocks(block(R"(<!-- {"@type":"Article","headline":"Wrapped"} -->)")).headline, "Wrapped");
    // The opening comment marker is taken off even when no closing one follows.
    EXPECT_EQ(readBlocks(block(R"(<!--{"@type":"Article","headline":"Open"})")).headline, "Open");
}

// Pages written as XHTML wrap the block in a CDATA section, often behind script comments.
TEST(JsonLd, ReadsBlocksInACdataSection) {
    const std::string article = R"({"@type":"Article","headline":"Kept","author":[{"name":"Ana"},{"name":"Ben"}]})";
    // The list is deduced as an initializer list, so its entries must share one type, here
    // std::string. The article ends in "]}" right before "]]>", so stripping one bracket too many
    // or too few would break the JSON.
    for (const std::string& text :
         {"<![CDATA[" + article + "]]>", "\n  <![CDATA[\n  " + article + "\n  ]]>\n", "//<![CDATA[\n" + article + "\n//]]>",
          "// <![CDATA[\n" + article + "\n// ]]>", "/*<![CDATA[*/" + article + "/*]]>*/"}) {
        const JsonLdInfo info = readBlocks(block(text));
        EXPECT_EQ(info.headline, "Kept") << text;
        EXPECT_EQ(info.authors, (std::vector<std::string>{"Ana", "Ben"})) << text;
    }
    // A marker after other text is no JSON.
    EXPECT_EQ(readBlocks(block("x <![CDATA[" + article + "]]>")).headline, "");
}

TEST(JsonLd, PeopleFromStringsObjectsAndArrays) {
    struct Case {
        const char* members;
        const char* author;
    };
    // Names are gathered in order of first appearance, nested arrays included, and joined with ",
    // ". In the second row A, B, A, C, an object without a name and the number 7 give "A, B, C".
    // When the author yields no name, as with 42 or an empty array, the creator is asked instead.
    const std::vector<Case> cases = {
        {R"("author":"  Jane   Doe ")", "Jane Doe"},
        {R"("author":[{"name":"A"},{"name":"B"},{"name":"A"},"C",{"url":"x"},7])", "A, B, C"},
        {R"("author":[["A"],[["B"]],"A"])", "A, B"},
        {R"("author":{"name":["A","B"]})", ""},
        {R"("author":42,"creator":"Maker")", "Maker"},
        {R"("author":[],"creator":{"name":"Maker"})", "Maker"},
        {R"("author":null)", ""},
    };
    for (const Case& c : cases) {
        // Type and headline are the same in each case, so the object is chosen whatever its author
        // looks like.
        const std::string json = std::string(R"({"@type":"Article","headline":"H",)") + c.members + "}";
        EXPECT_EQ(readBlocks(block(json)).author, c.author) << c.members;
    }
}

TEST(JsonLd, DatesAndOtherMembersOfUnexpectedTypes) {
    // A date that is an object is passed over for dateCreated, while a description or language of
    // the wrong type is left empty. Publishers are joined in the same way as authors.
    JsonLdInfo info = readBlocks(block(
        R"({"@type":"Article","headline":"H","datePublished":{"@value":"2024"},"dateCreated":"2023-01-02",
            "description":["x"],"inLanguage":{"name":"en"},"publisher":[{"name":"P1"},{"name":"P2"}]})"));
    EXPECT_EQ(info.publishedAt, "2023-01-02");
    EXPECT_EQ(info.description, "");
    EXPECT_EQ(info.language, "");
    EXPECT_EQ(info.publisher, "P1, P2");

    // The choice between the dates rests on the JSON type, not on whether the text is a date:
    // "yesterday" is a string, so it holds its place before the readable dateCreated.
    info = readBlocks(block(R"({"@type":"Article","headline":"H","datePublished":"yesterday","dateCreated":"2023"})"));
    EXPECT_EQ(info.publishedAt, "yesterday");  // kept as written; the metadata reader normalises
}

// Depth is counted from 0 for the outermost value, so depths 0 to 6 make the seven levels.
TEST(JsonLd, WalksSevenLevelsOnly) {
    const std::string article = R"({"@type":"Article","headline":"Deep"})";
    // Six arrays put the object at depth 6, which is still visited; seven put it beyond.
    EXPECT_EQ(readBlocks(block(nested(6, article))).headline, "Deep");
    EXPECT_EQ(readBlocks(block(nested(7, article))).headline, "");
    // Graph objects and their arrays both count as levels: three pairs put the article at depth 6,
    // just within reach.
    EXPECT_EQ(readBlocks(block(R"({"@graph":[{"@graph":[{"@graph":[)" + article + "]}]}]}")).headline, "Deep");
}

TEST(JsonLd, HostileNestingNeitherCrashesNorRecursesWithoutBound) {
    const int depth = 200000;
    EXPECT_EQ(readBlocks(block(nested(depth, R"({"@type":"Article","headline":"Deep"})"))).headline, "");

    // Builds one "@graph" object inside another, with as many closing braces as opening ones
    // around the innermost {}. The block yields no article, and the one after it must still be
    // read.
    std::string graphs;
    for (int i = 0; i < depth; ++i) graphs += R"({"@graph":)";
    graphs += "{}";
    graphs += std::string(depth, '}');
    EXPECT_EQ(readBlocks(block(graphs) + block(R"({"@type":"Article","headline":"After"})")).headline, "After");

    // The gathering of people needs a limit of its own, apart from the walk that finds the
    // article. The name below the limit is not found, so the author counts as missing and the
    // creator is used.
    const std::string authors =
        R"({"@type":"Article","headline":"H","author":)" + nested(depth, R"("Deep")") + R"(,"creator":"Shallow"})";
    EXPECT_EQ(readBlocks(block(authors)).author, "Shallow");
}

// In nlohmann's library get() throws when a value holds another type, so the helpers look at the
// type first and return an empty result. Entries of a type list that are not strings are left out
// one by one: ["A",1,"B"] gives A and B.
TEST(JsonLd, HelpersTestTypesBeforeTakingValues) {
    const nlohmann::json o = nlohmann::json::parse(R"({"@type":["A",1,"B"],"s":"x","n":1})");
    EXPECT_EQ(jsonLdTypes(o), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(jsonLdTypes(nlohmann::json::parse(R"({"@type":3})")).empty());
    EXPECT_TRUE(jsonLdTypes(nlohmann::json::parse(R"(["Article"])")).empty());
    EXPECT_EQ(jsonLdString(o, "s"), "x");
    EXPECT_EQ(jsonLdString(o, "n"), "");
    // Member names are matched with case; a missing member and a value that is not an object both
    // give a null pointer.
    EXPECT_EQ(jsonLdMember(o, "S"), nullptr);
    EXPECT_EQ(jsonLdMember(nlohmann::json("s"), "s"), nullptr);
    EXPECT_EQ(jsonLdPeople(nullptr), "");
}

TEST(JsonLd, NoBlocksGiveEmptyFields) {
    const JsonLdInfo info = readBlocks("");
    // The joined text is empty only if the six fields are, so one comparison covers them.
    EXPECT_EQ(info.headline + info.author + info.publishedAt + info.publisher + info.description + info.language, "");
    auto empty = parseHtmlDocument("");
    EXPECT_EQ(readJsonLd(*empty).headline, "");
}

}  // namespace
