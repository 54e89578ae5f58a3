// The pack command of the built program against a real MediaWiki on loopback, and against a
// scripted API for the failures a real one does not show on request.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <set>

#include "app/cli/cli.h"
#include "app/core/labels.h"
#include "extract/wiki/wiki_api.h"
#include "support/epubcheck.h"
#include "support/fake_wiki_api.h"
#include "support/http_server.h"
#include "support/mediawiki_server.h"
#include "support/pack_book_sources.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace fs = std::filesystem;
using qbtest::MediaWikiServer;
using qbtest::ProgramRun;

namespace {

// Link graph for the tests on the real wiki. Harbour reaches Pier and Lighthouse directly and Buoy
// only through the redirect Old Buoy, so a scan of depth 1 finds four pages: the root and those
// three. The missing page and the talk page it also names must not add to that number, which the
// first test checks as "Found 4 pages, 4 selected.".
std::vector<MediaWikiServer::Page> wikiPages() {
    const std::string words =
        " Harbours shelter boats from storms, and their walls hold back the sea on rough nights.";
    return {
        {"Lighthouse", "A '''lighthouse''' guides ships at night." + words},
        {"Buoy", "A '''buoy''' floats and marks a channel." + words + " See [[Lighthouse]]."},
        {"Old Buoy", "#REDIRECT [[Buoy]]"},
        {"Pier", "A '''pier''' reaches into the water." + words + "\n== Uses ==\nFishing and [[Buoy|buoys]]."},
        {"Harbour",
         "'''Harbour''' is a sheltered body of water." + words +
             "\n== Parts ==\nA harbour has a [[Pier]], a [[Lighthouse]] and an [[Old Buoy]].\n"
             "== Dangers ==\nSee [[Nowhere at all]] and [[Talk:Harbour]]."},
    };
}

// Runs the built program as a child process, with a data folder and a working folder that are new
// for each test, since GoogleTest makes a fixture object for every test. The wiki server is the
// one thing shared: it is static and lives for the whole suite, so tests must leave its pages as
// they found them. Tests on the real wiki begin with NEED_WIKI, the others hand pack the address
// of their own FakeWikiApi.
class CliPack : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // With packages missing the pointer stays null, which haveWiki and the default address in
        // pack have to reckon with.
        if (MediaWikiServer::missingPackages().empty()) server_ = std::make_unique<MediaWikiServer>(wikiPages());
    }
    static void TearDownTestSuite() { server_.reset(); }

    // A test that needs other settings writes the whole file anew and so repeats requestDelayMs
    // there.
    void SetUp() override {
        // No pause between requests to the loopback wiki.
        qbtest::writeAll(data / "settings.json", R"({"packLimits": {"requestDelayMs": 0}})");
    }

    // Tells two cases apart. Missing packages give a quiet false, and the test is skipped.
    // Packages that are there with a server that did not start also give false, but the EXPECT has
    // by then recorded a failure, so a broken wiki shows as a failed test and not as a skipped
    // one.
    bool haveWiki() {
        if (!MediaWikiServer::missingPackages().empty()) return false;
        EXPECT_TRUE(server_ && server_->ok()) << (server_ ? server_->error() : "");
        return server_ && server_->ok();
    }

    // An empty apiBase means the suite's wiki and dereferences server_, so a test may leave it out
    // only after NEED_WIKI. The program runs in the work folder, which is why a relative --out
    // such as "quay.epub" is looked for under work afterwards.
    ProgramRun pack(const std::vector<std::string>& args, const std::string& apiBase = "") {
        return qbtest::runQuillbeam(
            args, {{"QB_DATA_DIR", data.str()}, {qb::extract::kWikiApiBaseEnv, apiBase.empty() ? server_->apiBase() : apiBase}},
            work.str());
    }

    // Keeps only text that ends in a newline: "a\nb" gives just "a". A check on the last element
    // therefore also demands that the program ended its last line. Output without a newline gives
    // an empty vector, on which front and back must not be called.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            out.push_back(text.substr(start, nl - start));
        return out;
    }

    static std::unique_ptr<MediaWikiServer> server_;
    qbtest::TempDir work;
    qbtest::TempDir data;
};

std::unique_ptr<MediaWikiServer> CliPack::server_;

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the helper and the test would run on. The do/while makes it a single statement that takes
// a semicolon.
#define NEED_WIKI()                                                                                  \
    do {                                                                                             \
        if (!haveWiki()) GTEST_SKIP() << "No real MediaWiki: " << MediaWikiServer::missingPackages(); \
    } while (0)

TEST_F(CliPack, BuildsTheRootAndItsLinksIntoOneValidBook) {
    NEED_WIKI();
    // The test does not make the books folder, so the command has to create it.
    const auto run = pack({"--pack", "Harbour", "--out", "books/harbour.epub"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const auto out = lines(run.out);
    // The announcement, the count of pages found, the images line and the closing line make four
    // at the least. Stopping here also keeps front and back off an empty vector.
    ASSERT_GE(out.size(), 4u) << run.out;
    // Without --depth and --max the defaults show: 1 and 20. The address printed is the public one
    // even though the requests go to loopback.
    EXPECT_EQ(out.front(), "Scanning https://en.wikipedia.org/wiki/Harbour (depth 1, max 20 articles)...");
    EXPECT_NE(std::find(out.begin(), out.end(), "Found 4 pages, 4 selected."), out.end()) << run.out;
    EXPECT_NE(std::find(out.begin(), out.end(), "Images loaded: 0"), out.end()) << run.out;
    // Every progress line is a labelled count; no line repeats the one before it.
    for (std::size_t i = 1; i + 1 < out.size(); ++i) {
        if (out[i].rfind("Found ", 0) == 0 || out[i].rfind("Images loaded", 0) == 0) continue;
        EXPECT_TRUE(out[i].rfind("  scanned ", 0) == 0 || out[i].rfind("  page ", 0) == 0 ||
                    out[i].rfind("  building ", 0) == 0)
            << out[i];
        EXPECT_NE(out[i], out[i - 1]);
    }
    const fs::path book = work / "books" / "harbour.epub";
    // Has to stop the test when the book is missing, since file_size below would throw.
    ASSERT_TRUE(fs::exists(book));
    // The path is expected as it was typed, not made absolute, and the size goes through the
    // program's own formatBytes so that both sides round alike.
    const std::string wrote = "Wrote books/harbour.epub (" + qb::app::formatBytes(fs::file_size(book)) +
                              "): 4 articles, 0 failed, 0 images, about ";
    EXPECT_EQ(out.back().substr(0, wrote.size()), wrote);
    // The number of pages is an estimate, so only the text around it is compared; " pages." is 7
    // characters long.
    EXPECT_EQ(out.back().substr(out.back().size() - 7), " pages.") << out.back();
    for (const auto& [path, result] : qbtest::epubcheck({book.string()})) EXPECT_TRUE(result.ok) << result.output;
    // No pack is stored and no library entry is written.
    for (const auto& entry : fs::recursive_directory_iterator(data.path()))
        EXPECT_EQ(entry.path().filename(), "settings.json");
}

TEST_F(CliPack, DepthZeroHoldsTheRootAlone) {
    NEED_WIKI();
    qbtest::writeAll(data / "settings.json", R"({"packLimits": {"requestDelayMs": 0}, "build": {"includeImages": false}})");
    // Gives the root as a URL instead of a title, and a depth of -1, which is raised to 0.
    const auto run = pack({"--pack", "https://en.wikipedia.org/wiki/Pier", "--depth", "-1", "--out", "pier.bin"});
    ASSERT_EQ(run.code, 0) << run.err;
    const auto out = lines(run.out);
    EXPECT_EQ(out.front(), "Scanning https://en.wikipedia.org/wiki/Pier (depth 0, max 20 articles)...");
    EXPECT_NE(std::find(out.begin(), out.end(), "Found 1 page, 1 selected."), out.end()) << run.out;
    // Images switched off: nothing fetched and no images line.
    EXPECT_EQ(run.out.find("Images loaded"), std::string::npos);
    EXPECT_EQ(out.back().substr(0, 15), "Wrote pier.bin ");
    EXPECT_NE(out.back().find("): 1 article, 0 failed, 0 images, about "), std::string::npos) << out.back();
    // The extension plays no part: an EPUB all the same.
    EXPECT_EQ(qbtest::readAll(work / "pier.bin").substr(30, 28), "mimetypeapplication/epub+zip");
}

// Encyclopedia pictures are fetched over https only; data addresses stand in for them here.
std::string dataPng(std::uint8_t red) {
    static const char* const hex = "0123456789ABCDEF";
    std::string url = "data:image/png,";
    // The bytes are taken as unsigned so that the shift yields 0 to 15. The first byte of a PNG,
    // 0x89, becomes "%89"; as a negative char it would index before the table.
    for (unsigned char c : qbtest::solidPng(60, 40, red, 90, 160)) {
        url += '%';
        url += hex[c >> 4];
        url += hex[c & 15];
    }
    return url;
}

// Builds a thumbnail in the form of MediaWiki's own page HTML. The name goes into both the file
// link and the caption, and src is inserted unescaped, so it must hold no double quote.
std::string figure(const std::string& name, const std::string& src) {
    return "<figure typeof=\"mw:File/Thumb\"><a href=\"/wiki/File:" + name + ".png\" class=\"mw-file-description\">"
           "<img src=\"" + src + "\" width=\"60\" height=\"40\" class=\"mw-file-element\"/>"
           "</a><figcaption>The " + name + " picture.</figcaption></figure>";
}

const std::string kWords =
    "<p>Boats come in at dusk and leave at dawn, when the water is calm and the wind is low.</p>";

TEST_F(CliPack, ImagesAreFetchedPerPageAndCountedOnce) {
    // Nothing listens on this port, so the fetch fails at the connection without leaving the
    // machine.
    const std::string gone = "https://127.0.0.1:" + std::to_string(qbtest::closedLoopbackPort()) + "/gone.png";
    qbtest::FakeWikiApi api;
    api.addPage("en", "Quay", "<p>A <b>quay</b> is a stone platform.</p>" + kWords + figure("Shared", dataPng(1)) +
                                  figure("Gone", gone) + "<p>See <a href=\"/wiki/Dock\" title=\"Dock\">Dock</a>.</p>",
                {{"Dock"}});
    // Decodes to the words "not a picture": the address is well formed and labelled as a PNG, so
    // the failure comes from reading the picture, not from getting it.
    const std::string notPicture = "data:image/png,not%20a%20picture";
    api.addPage("en", "Dock", "<p>A <b>dock</b> holds ships.</p>" + kWords + figure("Shared", dataPng(1)) +
                                  figure("Crane", dataPng(2)) + figure("Text", notPicture));
    // Quay has two figures and Dock three, so a limit of 3 drops none and each missing picture is
    // owed to its own fault.
    qbtest::writeAll(data / "settings.json", R"({"packLimits": {"requestDelayMs": 0, "maxImagesPerArticle": 3}})");
    auto run = pack({"--pack", "Quay", "--out", "quay.epub"}, api.apiBase());
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    auto out = lines(run.out);
    EXPECT_NE(std::find(out.begin(), out.end(), "Found 2 pages, 2 selected."), out.end()) << run.out;
    // Shared (on both pages), Gone (cannot be had), Crane and Text (no picture): two in the book,
    // a warning for each of the others.
    EXPECT_NE(std::find(out.begin(), out.end(), "Images loaded: 2"), out.end()) << run.out;
    // The whole of standard error is compared, so the order counts too: the root's picture comes
    // before the one on Dock. Lost pictures are only warnings, and the exit code above stays 0.
    EXPECT_EQ(run.err, "Warning: Image " + gone + " left out: The connection to the site failed.\n"
                       "Warning: Image " + notPicture + " left out: Not a picture the program can read.\n");
    EXPECT_NE(out.back().find("): 2 articles, 0 failed, 2 images, about "), std::string::npos) << out.back();
    for (const auto& [path, result] : qbtest::epubcheck({(work / "quay.epub").string()}))
        EXPECT_TRUE(result.ok) << result.output;

    // No images per article: none fetched, no images line.
    qbtest::writeAll(data / "settings.json", R"({"packLimits": {"requestDelayMs": 0, "maxImagesPerArticle": 0}})");
    run = pack({"--pack", "Quay", "--out", "plain.epub"}, api.apiBase());
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out.find("Images loaded"), std::string::npos) << run.out;
    EXPECT_NE(lines(run.out).back().find("): 2 articles, 0 failed, 0 images, about "), std::string::npos) << run.out;
}

// The command's book is made from pages whose inline pictures wait under stand-ins: no page
// handed to it names a data: address, and it has both pictures by their stand-ins. The command
// runs in this process, so that its book can be watched.
TEST_F(CliPack, TheBookIsMadeFromStandInsOfTheInlinePictures) {
    qbtest::FakeWikiApi api;
    api.addPage("en", "Quay", "<p>A <b>quay</b> is a stone platform.</p>" + kWords + figure("Shared", dataPng(1)) +
                                  "<p>See <a href=\"/wiki/Dock\" title=\"Dock\">Dock</a>.</p>",
                {{"Dock"}});
    api.addPage("en", "Dock",
                "<p>A <b>dock</b> holds ships.</p>" + kWords + figure("Shared", dataPng(1)) + figure("Crane", dataPng(2)));
    // There is no child process to give an environment to, so the variables are set in this one
    // for the length of the test.
    const qbtest::ScopedEnv dataDir("QB_DATA_DIR", data.str());
    const qbtest::ScopedEnv wiki(qb::extract::kWikiApiBaseEnv, api.apiBase());
    qbtest::PackBookSources seen;
    const fs::path book = work / "quay.epub";
    // The command catches Ctrl+C while it writes the book; this process has its own handling back after it.
    struct sigaction onInterrupt {};
    struct sigaction onTerminate {};
    sigaction(SIGINT, nullptr, &onInterrupt);
    sigaction(SIGTERM, nullptr, &onTerminate);
    // Called directly, the command takes its options as a map with names free of dashes. The path
    // is absolute because the test process does not run in the work folder. The wrapper around the
    // book maker fills seen, which the checks below read.
    const int code = qb::app::cmdPack({{"pack", "Quay"}, {"out", book.string()}}, qbtest::watchedPackBook(seen));
    // Put back before the ASSERT, which would leave the test early and let the command's handlers
    // stay for the tests after it.
    sigaction(SIGINT, &onInterrupt, nullptr);
    sigaction(SIGTERM, &onTerminate, nullptr);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(fs::exists(book));
    EXPECT_TRUE(seen.pagesWithDataAddresses.empty()) << ::testing::PrintToString(seen.pagesWithDataAddresses);
    EXPECT_EQ(seen.pictures, (std::set<std::string>{qbtest::solidPng(60, 40, 1, 90, 160),
                                                    qbtest::solidPng(60, 40, 2, 90, 160)}));
}

TEST_F(CliPack, FailedPagesAreListedAndCounted) {
    qbtest::FakeWikiApi api;
    std::string see = "<p>See";
    for (const char* t : {"Dock", "Pier", "Crane"})
        see += std::string(" <a href=\"/wiki/") + t + "\" title=\"" + t + "\">" + t + "</a>";
    api.addPage("en", "Quay", "<p>A <b>quay</b> is a stone platform.</p>" + kWords + see + ".</p>",
                {{"Dock"}, {"Pier"}, {"Crane"}});
    for (const char* t : {"Dock", "Pier", "Crane"}) api.addPage("en", t, "<p>A <b>" + std::string(t) + "</b>.</p>" + kWords);
    // The scan reads the root's links; the page fetches of Dock and Crane are refused.
    api.setOverride([](const qbtest::FakeWikiApi::Request& request) -> std::optional<qbtest::FakeWikiApi::Reply> {
        const auto page = request.params.find("page");
        if (page != request.params.end() && (page->second == "Dock" || page->second == "Crane")) {
            qbtest::FakeWikiApi::Reply refused;
            refused.status = 500;
            refused.body = "{}";
            return refused;
        }
        return std::nullopt;
    });
    const auto run = pack({"--pack", "Quay", "--out", "quay.epub"}, api.apiBase());
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    // Failed pages are reported among the normal output, not on standard error, and the command
    // still succeeds because two articles are left for the book.
    EXPECT_EQ(run.err, "");
    const auto out = lines(run.out);
    std::vector<std::string> failed;
    for (const auto& line : out)
        if (line.rfind("  failed: ", 0) == 0) failed.push_back(line);
    // The failures are expected in the order of the root's links, Dock before Crane, with Pier
    // between them fetched as usual.
    EXPECT_EQ(failed, (std::vector<std::string>{"  failed: Dock: Wikipedia answered with HTTP 500.",
                                                "  failed: Crane: Wikipedia answered with HTTP 500."}))
        << run.out;
    const std::string wrote = "Wrote quay.epub (" + qb::app::formatBytes(fs::file_size(work / "quay.epub")) +
                              "): 2 articles, 2 failed, 0 images, about ";
    EXPECT_EQ(out.back().substr(0, wrote.size()), wrote) << run.out;
}

// A linked page whose article shows nothing is listed as failed with the reason; the book
// holds the others.
TEST_F(CliPack, APageThatShowsNothingIsListedAsFailed) {
    qbtest::FakeWikiApi api;
    api.addPage("en", "Quay",
                "<p>A <b>quay</b> is a stone platform. See <a href=\"/wiki/Dock\" title=\"Dock\">Dock</a> and "
                "<a href=\"/wiki/Stub\" title=\"Stub\">Stub</a>.</p>" + kWords,
                {{"Dock"}, {"Stub"}});
    api.addPage("en", "Dock", "<p>A <b>dock</b> holds ships.</p>" + kWords);
    // Holds only zero width spaces, once as the character and once as an entity. The page is
    // fetched without trouble and has markup, yet shows a reader nothing.
    api.addPage("en", "Stub", "<p>\u200B</p><div>&#8203;</div>");
    const auto run = pack({"--pack", "Quay", "--out", "quay.epub"}, api.apiBase());
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const auto out = lines(run.out);
    std::vector<std::string> failed;
    for (const auto& line : out)
        if (line.rfind("  failed: ", 0) == 0) failed.push_back(line);
    EXPECT_EQ(failed,
              (std::vector<std::string>{"  failed: Stub: The page holds no article text the program could find."}))
        << run.out;
    // Quay and Dock make the two articles; Stub counts as failed and not as an article.
    const std::string wrote = "Wrote quay.epub (" + qb::app::formatBytes(fs::file_size(work / "quay.epub")) +
                              "): 2 articles, 1 failed, ";
    EXPECT_EQ(out.back().substr(0, wrote.size()), wrote) << run.out;
}

TEST_F(CliPack, LimitsAreKeptWithinTheirRanges) {
    NEED_WIKI();
    // A root the wiki does not have: the scan fails right after the announcement.
    struct Case {
        std::vector<std::string> args;
        std::string scanning;
    };
    // Depth is kept within 0 to 2 and the number of articles within 1 to 500: 5 becomes 2, 9999
    // becomes 500, -3 becomes 1. Text is read as far as it is a number, so "2x" is 2, and an empty
    // depth counts as 0. A bare --max ends up at 1, not at the default of 20. An option that is
    // left out keeps its default.
    const std::vector<Case> cases = {
        {{"--depth", "5"}, "(depth 2, max 20 articles)"},
        {{"--depth", "-1", "--max", "0"}, "(depth 0, max 1 article)"},
        {{"--max"}, "(depth 1, max 1 article)"},
        {{"--max", "9999", "--depth", "2x"}, "(depth 2, max 500 articles)"},
        {{"--depth", "", "--max", "-3"}, "(depth 0, max 1 article)"},
    };
    for (const auto& c : cases) {
        // The case's options go last so that the bare --max has no word after it that could be
        // taken as its value.
        std::vector<std::string> args = {"--pack", "No such harbour", "--out", "x.epub"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = pack(args);
        EXPECT_EQ(run.code, 1);
        // The limits are read from the announcement, which is printed before the scan finds out
        // that the page does not exist. Spaces in the title become underscores in the address.
        EXPECT_EQ(lines(run.out).at(0), "Scanning https://en.wikipedia.org/wiki/No_such_harbour " + c.scanning + "...");
        EXPECT_EQ(run.err.substr(0, 7), "Error: ") << run.err;
        EXPECT_FALSE(fs::exists(work / "x.epub"));
    }
}

TEST_F(CliPack, RefusalsBeforeAnyRequest) {
    qbtest::FakeWikiApi api;
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Covers a missing --out, an empty title, a site other than Wikipedia, a page that is not an
    // article, and a language code with a space in it. The last is reported with the same message
    // as a bad title and names the title, not the language.
    const std::vector<Case> cases = {
        {{"--pack", "Harbour"}, "Error: --pack needs --out <file.epub>.\n"},
        {{"--pack", "", "--out", "x.epub"}, "Error: \"\" is not a Wikipedia article URL or title.\n"},
        {{"--pack", "https://example.org/harbour", "--out", "x.epub"},
         "Error: \"https://example.org/harbour\" is not a Wikipedia article URL or title.\n"},
        {{"--pack", "Talk:Harbour", "--out", "x.epub"},
         "Error: \"Talk:Harbour\" is not a Wikipedia article URL or title.\n"},
        {{"--pack", "Harbour", "--lang", "e n", "--out", "x.epub"},
         "Error: \"Harbour\" is not a Wikipedia article URL or title.\n"},
    };
    for (const auto& c : cases) {
        const auto run = pack(c.args, api.apiBase());
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
    // Counted over all the cases together: the arguments alone must settle each refusal.
    EXPECT_EQ(api.requestCount(), 0);
}

TEST_F(CliPack, NoPageFetchedFailsAfterListingThem) {
    qbtest::FakeWikiApi api;
    api.addPage("de", "Hafen", "<p>Ein <b>Hafen</b> schützt Schiffe.</p>");
    // A scan of depth 0 asks for no page text; the page fetch is refused.
    api.setOverride([](const qbtest::FakeWikiApi::Request& request) -> std::optional<qbtest::FakeWikiApi::Reply> {
        // The count comes first because at throws when the key is absent. Only parse requests are
        // refused, so the scan still finds its page and the failure falls in the fetching.
        if (request.params.count("action") && request.params.at("action") == "parse") {
            qbtest::FakeWikiApi::Reply refused;
            refused.status = 500;
            refused.body = "{}";
            return refused;
        }
        return std::nullopt;
    });
    const auto run = pack({"--pack", "Hafen", "--lang", "de", "--depth", "0", "--out", "x.epub"}, api.apiBase());
    EXPECT_EQ(run.code, 1);
    const auto out = lines(run.out);
    ASSERT_FALSE(out.empty()) << run.err;
    EXPECT_EQ(out.front(), "Scanning https://de.wikipedia.org/wiki/Hafen (depth 0, max 20 articles)...");
    EXPECT_NE(std::find(out.begin(), out.end(), "Found 1 page, 1 selected."), out.end()) << run.out;
    // The failed page is the last line of output, so no "Wrote" line follows it.
    EXPECT_EQ(out.back().rfind("  failed: Hafen: ", 0), 0u) << run.out;
    // Where some pages fail the command still succeeds with a smaller book; with none left it ends
    // with code 1, this one error and no file.
    EXPECT_EQ(run.err, "Error: no page could be fetched.\n");
    EXPECT_FALSE(fs::exists(work / "x.epub"));
}

}  // namespace
