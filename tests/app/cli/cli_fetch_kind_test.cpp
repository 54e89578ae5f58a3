// The convert command on Markdown and plain text fetched by URL: the book holds what the same
// file read from disk gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/core/article/article_file.h"
#include "app/core/article/source_fetch.h"
#include "support/http_server.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The server sends these bytes and the test also extracts them directly, so both sides start from
// the same input. The first case looks for the Morning heading and its paragraph word for word, so
// a change here must be matched there.
const std::string kNotes =
    "# Field Notes\n\nThe heron waits in the shallows.\n\n## Morning\n\nMist lifts off the pond.\n\n"
    "## Evening\n\nThe frogs begin to sing.\n";
const std::string kTides = "Tide Tables\n\nThe tide rises twice a day.\n\nSailors read the tables at dawn.\n";

class CliFetchKind : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = server.server();
        s.Get("/notes.md", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kNotes, "text/markdown; charset=utf-8");
        });
        // The requested address has no file extension; the Markdown name and content type appear
        // only after the redirect is followed.
        s.Get("/latest", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/notes.md"); });
        s.Get("/tides.txt", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kTides, "text/plain");
        });
        server.start();
        fs::create_directories(work / "out");
    }

    // Shared by the cases of a test: the second conversion runs with the same data folder as the
    // first.
    qbtest::LoopbackHttpServer server;
    qbtest::TempDir work;
    qbtest::TempDir data;
};

TEST_F(CliFetchKind, FetchedMarkdownAndTextConvertAsTheirFiles) {
    struct Case {
        std::string path;
        std::string fileName;
        std::string bytes;
        std::string out;
        // Matched literally, blank lines included, so it also pins the paragraph breaks.
        std::string written;  // a part of the written file
    };
    const Case cases[] = {
        {"/latest", "notes.md", kNotes, "out/notes.md", "## Morning\n\nMist lifts off the pond.\n"},
        {"/tides.txt", "tides.txt", kTides, "out/tides.txt", "The tide rises twice a day.\n\nSailors read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string url = server.url(c.path);
        const auto run =
            qbtest::runQuillbeam({"--convert", url, "--out", c.out}, {{"QB_DATA_DIR", data.str()}}, work.str());
        // A failed conversion ends the whole test here, so later cases do not run.
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // Title and counts are computed in-process from the same name and bytes, not written out
        // by hand, so a change in extraction moves both sides together.
        const qb::Article file = qb::app::extractArticle(qb::app::readArticleFile(c.fileName, c.bytes), {});
        // The first line names the address as requested: for the redirected case it ends in
        // /latest, not /notes.md.
        const std::string expected = "Fetching " + url + "...\nTitle: " + file.title +
                                     "\nWords: " + std::to_string(file.wordCount) +
                                     ", headings: " + std::to_string(file.toc.size()) + ", images: 0\n";
        // Only the start is compared, so later progress lines are free to change; output that is
        // too short fails the comparison.
        EXPECT_EQ(run.out.substr(0, expected.size()), expected);
        EXPECT_NE(qbtest::readAll(work / c.out).find(c.written), std::string::npos) << qbtest::readAll(work / c.out);
    }
}

}  // namespace
