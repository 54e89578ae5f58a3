// A fetched answer takes the road its type names, or for plain text and a generic type the road
// its path names: Markdown and text come out as the same file read from disk would.
#include "app/core/article/source_fetch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../app_test_support.h"
#include "app/core/app.h"
#include "app/core/article/article_file.h"
#include "app/core/article/source_jobs.h"
#include "store/data_dir_fixture.h"
#include "support/http_server.h"

namespace {

using qb::InputKind;

// One title heading, two second-level headings and three paragraphs: the counts of 2 and 3
// expected further down come from here. The text is plain ASCII, so decoding leaves its bytes
// alone and one body can serve every row of the type table.
const std::string kNotes =
    "# Field Notes\n\nThe heron waits in the shallows.\n\n## Morning\n\nMist lifts off the pond.\n\n"
    "## Evening\n\nThe frogs begin to sing.\n";
// Leaves one heading and two paragraphs in the body once its first heading has become the title.
const std::string kReadme = "# Read Me\n\nBuild it with one command.\n\n## Use\n\nRun it on a page.\n";
// No markup at all: the first line becomes the title, which leaves the two sentences as the
// paragraphs of the body.
const std::string kTides = "Tide Tables\n\nThe tide rises twice a day.\n\nSailors read the tables at dawn.\n";
// The title element and the heading agree, so the expected title is the same whichever of them the
// extraction takes.
const std::string kServedPage =
    "<!doctype html><html><head><title>Served Page</title></head><body><article><h1>Served Page</h1>"
    "<p>This page is a Markdown name with an HTML body, and it is read as the web page it says it is. "
    "It has enough words in its paragraph to count as the article of the page.</p></article></body></html>";

// Builds a successful answer without a server. The address, the type and the body are what the
// cases vary; an empty effectiveUrl stands for a fetch that reported no address of its own.
qb::extract::HttpResult answer(const std::string& effectiveUrl, const std::string& contentType,
                               const std::string& body) {
    qb::extract::HttpResult result;
    result.ok = true;
    result.status = 200;
    result.effectiveUrl = effectiveUrl;
    result.contentType = contentType;
    result.body = body;
    return result;
}

// Counts matches that do not overlap, since each search resumes behind the last match. For the
// text "a, b, c" and the part ", " the matches are at 1 and 4, the searches resume at 3 and 6, and
// the result is 2. The part must not be empty: the search would then stay in place and the loop
// would not end.
int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Each row is one direct call of fetchedInput with a made-up answer, so no server runs and the
// choice rests on the addresses and the type alone.
TEST(FetchedInput, TheTypeAndForPlainOrGenericTypesThePathChooseTheRoad) {
    const std::string base = "http://127.0.0.1:8000";
    struct Case {
        std::string requested;
        std::string effective;  // empty: no redirect was reported
        std::string contentType;
        InputKind kind;
        // Holds no value where the answer is read as a page, and also for the text answer at "/",
        // whose path has no last part to name a file.
        std::optional<std::string> fileName;
    };
    // The type counts without its parameters, its outer blanks and its letter case: "
    // Text/X-Markdown ;charset=utf-8" is the same as text/x-markdown. Under text/plain, a path
    // ending in .html still gives text, not a page.
    const std::vector<Case> cases = {
        {"/notes.md", "", "text/markdown", InputKind::markdown, "notes.md"},
        {"/notes.md", "", "text/markdown; charset=UTF-8", InputKind::markdown, "notes.md"},
        {"/notes", "", " Text/X-Markdown ;charset=utf-8", InputKind::markdown, "notes"},
        // Raw files are often served as plain text: a Markdown path makes them Markdown.
        {"/README.md", "", "text/plain; charset=utf-8", InputKind::markdown, "README.md"},
        {"/guide.MARKDOWN", "", "text/plain", InputKind::markdown, "guide.MARKDOWN"},
        {"/notes.txt", "", "text/plain", InputKind::text, "notes.txt"},
        {"/page.html", "", "text/plain", InputKind::text, "page.html"},
        {"/", "", "text/plain", InputKind::text, std::nullopt},
        // A generic type or none leaves it to the path.
        {"/notes.txt", "", "application/octet-stream", InputKind::text, "notes.txt"},
        {"/notes.md", "", "", InputKind::markdown, "notes.md"},
        {"/notes.markdown", "", "binary/octet-stream", InputKind::markdown, "notes.markdown"},
        {"/notes.mdx", "", "application/octet-stream", InputKind::url, std::nullopt},
        {"/notes", "", "application/octet-stream", InputKind::url, std::nullopt},
        {"/notes.html", "", "", InputKind::url, std::nullopt},
        // Any other type is a page, whatever the path says.
        {"/notes.md", "", "text/html; charset=utf-8", InputKind::url, std::nullopt},
        {"/notes.md", "", "application/xhtml+xml", InputKind::url, std::nullopt},
        {"/notes.txt", "", "text/csv", InputKind::url, std::nullopt},
        {"/notes.md", "", "application/json", InputKind::url, std::nullopt},
        // The path is read decoded, without its query and fragment.
        {"/my%20notes.md?view=raw.txt#part.txt", "", "application/octet-stream", InputKind::markdown,
         "my notes.md"},
        {"/notes%2Emd", "", "application/octet-stream", InputKind::markdown, "notes.md"},
        {"/view?file=notes.md", "", "application/octet-stream", InputKind::url, std::nullopt},
        {"/view#notes.md", "", "", InputKind::url, std::nullopt},
        // The answer's own address decides, after redirects.
        {"/latest", "/notes.md", "application/octet-stream", InputKind::markdown, "notes.md"},
        {"/notes.md", "/notes", "application/octet-stream", InputKind::url, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested + " -> " + c.effective + " as " + c.contentType);
        // For "/latest" answered from "/notes.md" this is the base plus "/notes.md"; a row without
        // a redirect gets the base plus the requested path.
        const std::string finalUrl = base + (c.effective.empty() ? c.requested : c.effective);
        // An empty effective address is passed on as empty, so those rows also check that
        // fetchedInput falls back to the address that was asked for.
        const qb::RawInput raw = qb::app::fetchedInput(
            base + c.requested, false, answer(c.effective.empty() ? "" : finalUrl, c.contentType, kNotes));
        // The names are compared instead of the enum values, so a failure prints a word and not a
        // number.
        EXPECT_EQ(qb::inputKindName(raw.kind), qb::inputKindName(c.kind));
        EXPECT_EQ(raw.fileName, c.fileName);
        // The address is kept whole. In the row for "/my%20notes.md?view=raw.txt#part.txt" the
        // query, the fragment and the %20 stay here, although the file name is "my notes.md".
        EXPECT_EQ(raw.sourceUrl, finalUrl);
        EXPECT_EQ(raw.content, kNotes);
    }
}

// With the flag false, this type would make the answer Markdown with a file name. The flag wins
// over both the type and the path. The address is only a string here; nothing is fetched.
TEST(FetchedInput, AWikipediaFetchStaysAWikipediaPage) {
    const std::string url = "https://en.wikipedia.org/wiki/Notes.md";
    const qb::RawInput raw = qb::app::fetchedInput(url, true, answer(url, "text/markdown", "<p>Notes</p>"));
    EXPECT_EQ(raw.kind, InputKind::wikipedia);
    EXPECT_FALSE(raw.fileName.has_value());
    EXPECT_EQ(raw.content, "<p>Notes</p>");
}

TEST(FetchedInput, TextIsDecodedFromTheCharsetTheServerNames) {
    struct Case {
        std::string path;
        std::string contentType;
        std::string body;
        std::string content;
    };
    // The accented letter takes two bytes in UTF-8, C3 A9, and the single byte E9 in ISO-8859-1.
    // The rows below turn one form into the other, or leave a lone E9 as it came.
    const std::string cafeUtf8 = "# Caf\xC3\xA9\n";
    // The UTF-16 bodies are given with their length, because a string built from the bare literal
    // would stop at the first NUL byte. A plain utf-16 without a byte-order mark is read as
    // little-endian: 48 00 69 00 gives "Hi". The charset name may stand in quotes.
    const std::vector<Case> cases = {
        {"/hello.txt", "text/plain; charset=koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"/cafe.md", "text/markdown; charset=\"ISO-8859-1\"", "# Caf\xE9\n", cafeUtf8},
        {"/hi.txt", "text/plain; charset=utf-16le", std::string("H\0i\0", 4), "Hi"},
        {"/hi.txt", "text/plain; charset=UTF-16BE", std::string("\0H\0i", 4), "Hi"},
        {"/hi.txt", "text/plain; charset=utf-16", std::string("H\0i\0", 4), "Hi"},
        {"/hi.md", "application/octet-stream; charset=koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        // Text that is UTF-8 with letters beyond ASCII is UTF-8, as it is for pages.
        {"/cafe.md", "text/markdown; charset=windows-1252", cafeUtf8, cafeUtf8},
        // A byte-order mark names the encoding itself.
        {"/cafe.md", "text/markdown; charset=koi8-r", "\xEF\xBB\xBF" + cafeUtf8, "\xEF\xBB\xBF" + cafeUtf8},
        {"/hi.txt", "text/plain; charset=koi8-r", std::string("\xFF\xFEH\0i\0", 6), std::string("\xFF\xFEH\0i\0", 6)},
        // No charset, UTF-8 or one the system does not know: the bytes as they came, read as a file is.
        {"/cafe.md", "text/markdown", "# Caf\xE9\n", "# Caf\xE9\n"},
        {"/cafe.md", "text/markdown; charset=utf-8", "# Caf\xE9\n", "# Caf\xE9\n"},
        {"/cafe.md", "text/markdown; charset=x-no-such-charset", "# Caf\xE9\n", "# Caf\xE9\n"},
        // A page keeps its bytes: its charset is the page reader's to find.
        {"/cafe.md", "text/html; charset=koi8-r", "<p>Caf\xE9</p>", "<p>Caf\xE9</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " as " + c.contentType);
        const std::string url = "http://127.0.0.1:8000" + c.path;
        const qb::RawInput raw = qb::app::fetchedInput(url, false, answer(url, c.contentType, c.body));
        EXPECT_EQ(raw.content, c.content);
    }
}

// Serves the same files under the types servers give them.
class FetchedFiles : public storetest::DataDirTest {
protected:
    // The routes are all registered before the server starts, so no request can come in ahead of
    // its route.
    void SetUp() override {
        auto& s = server.server();
        const auto serve = [&s](const std::string& path, const std::string& body, const std::string& type) {
            // The handler copies the body and the type because it runs long after serve has
            // returned, when the temporaries behind those references are gone.
            s.Get(path, [body, type](const httplib::Request&, httplib::Response& res) { res.set_content(body, type); });
        };
        serve("/notes.md", kNotes, "text/markdown; charset=utf-8");
        serve("/README.md", kReadme, "text/plain; charset=utf-8");
        serve("/tides.txt", kTides, "text/plain");
        serve("/download/tides.txt", kTides, "application/octet-stream");
        serve("/served.md", kServedPage, "text/html; charset=utf-8");
        // The body is sent in KOI8-R. The test expects its first line as the title and its last as
        // the one paragraph, both in UTF-8.
        serve("/koi8.txt", "\xF0\xD2\xC9\xD7\xC5\xD4\n\n\xE4\xC1\n", "text/plain; charset=koi8-r");
        s.Get("/latest", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/notes.md"); });
        server.start();
    }

    qbtest::LoopbackHttpServer server;
};

// Runs each file along two roads that meet in extractArticle: over HTTP through fetchSourcePage
// and fetchedInput, and from bytes through readArticleFile. The fixed numbers check the first
// road, and the comparison at the end ties the second to it.
TEST_F(FetchedFiles, MarkdownAndTextComeOutAsTheSameFileFromDisk) {
    struct Case {
        std::string path;
        // Where the answer came from after redirects. It differs from path only in the "/latest"
        // row.
        std::string finalPath;
        std::string fileName;  // the same bytes on disk
        // For the KOI8-R row these are the UTF-8 bytes, since the fetched body has been decoded by
        // the time it is compared with a file.
        std::string bytes;
        InputKind kind;
        std::string title;
        int headings;    // of the body, which does not repeat the heading or line that became the title
        int paragraphs;
    };
    const std::vector<Case> cases = {
        {"/notes.md", "/notes.md", "notes.md", kNotes, InputKind::markdown, "Field Notes", 2, 3},
        {"/README.md", "/README.md", "README.md", kReadme, InputKind::markdown, "Read Me", 1, 2},
        {"/tides.txt", "/tides.txt", "tides.txt", kTides, InputKind::text, "Tide Tables", 0, 2},
        {"/download/tides.txt", "/download/tides.txt", "tides.txt", kTides, InputKind::text, "Tide Tables", 0, 2},
        {"/latest", "/notes.md", "notes.md", kNotes, InputKind::markdown, "Field Notes", 2, 3},
        {"/koi8.txt", "/koi8.txt", "koi8.txt", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n\n\xD0\x94\xD0\xB0\n",
         InputKind::text, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        qb::extract::HttpResult result = qb::app::fetchSourcePage(server.url(c.path), false, nullptr);
        ASSERT_TRUE(result.ok) << result.error;
        const qb::RawInput raw = qb::app::fetchedInput(server.url(c.path), false, std::move(result));
        // Both extractions use default options, so a difference between the two articles can come
        // only from the input.
        const qb::Article article = qb::app::extractArticle(raw, {});
        EXPECT_EQ(qb::inputKindName(article.inputKind), qb::inputKindName(c.kind));
        EXPECT_EQ(article.title, c.title);
        EXPECT_EQ(static_cast<int>(article.toc.size()), c.headings);
        EXPECT_EQ(count(article.bodyHtml, "<p>"), c.paragraphs) << article.bodyHtml;
        EXPECT_EQ(article.bodyHtml.find("<meta"), std::string::npos);
        EXPECT_EQ(article.sourceUrl, server.url(c.finalPath));
        // The site name is the host alone; the server's address also carries a port.
        EXPECT_EQ(article.siteName, "127.0.0.1");

        // The bytes are handed over directly and nothing is written to disk. This input has no web
        // address, so only the body, the title and the word count are compared.
        const qb::Article fromDisk = qb::app::extractArticle(qb::app::readArticleFile(c.fileName, c.bytes), {});
        EXPECT_EQ(article.bodyHtml, fromDisk.bodyHtml);
        EXPECT_EQ(article.title, fromDisk.title);
        EXPECT_EQ(article.wordCount, fromDisk.wordCount);
    }
}

TEST_F(FetchedFiles, AMarkdownNameServedAsHtmlIsReadAsThePage) {
    qb::extract::HttpResult result = qb::app::fetchSourcePage(server.url("/served.md"), false, nullptr);
    ASSERT_TRUE(result.ok) << result.error;
    const qb::Article article =
        qb::app::extractArticle(qb::app::fetchedInput(server.url("/served.md"), false, std::move(result)), {});
    // The reference result: the same bytes given to the extraction as a page at the same address,
    // without a fetch or fetchedInput in between.
    qb::RawInput page{InputKind::url, kServedPage, server.url("/served.md"), {}};
    const qb::Article expected = qb::app::extractArticle(page, {});
    EXPECT_EQ(article.inputKind, InputKind::url);
    EXPECT_EQ(article.title, "Served Page");
    EXPECT_EQ(article.bodyHtml, expected.bodyHtml);
}

// Takes the whole road through the App: the job follows the redirect from "/latest", and the file
// name and address in lastInput are those of "/notes.md", where it ended.
TEST_F(FetchedFiles, TheWindowFetchesMarkdownAsMarkdown) {
    qb::app::App app;
    qb::app::jobLoadUrl(app, server.url("/latest"));
    // The load runs as a job, so the article and lastInput can be checked only after it has ended
    // and its results have reached the app.
    apptest::drain(app);
    ASSERT_TRUE(app.article.has_value()) << app.sourceError;
    EXPECT_EQ(app.article->inputKind, InputKind::markdown);
    EXPECT_EQ(app.article->title, "Field Notes");
    EXPECT_EQ(app.article->toc.size(), 2u);  // "# Field Notes" is the title, not a heading of the body
    ASSERT_TRUE(app.lastInput.has_value());
    EXPECT_EQ(app.lastInput->kind, InputKind::markdown);
    EXPECT_EQ(app.lastInput->fileName, "notes.md");
    EXPECT_EQ(app.lastInput->sourceUrl, server.url("/notes.md"));
    EXPECT_TRUE(apptest::logHas(app, "Extract: markdown from " + server.url("/notes.md")));
}

}  // namespace
