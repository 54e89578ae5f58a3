/*
 * Builds the zip bundle of one article and checks its members against what the separate builders
 * give for the same article and options. The first test pins names, order, compression methods and
 * contents byte for byte; the second hands the archive to unzip and to Python's zipfile. The byte
 * comparison needs the same fixed clock for the bundle and for the book built beside it.
 */
#include "output/zip_output.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "output/article_json.h"
#include "output/html_output.h"
#include "output/text_files.h"
#include "support/book_clock.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/zip_reader.h"

using namespace qb::output;
using qb::Article;
using qb::BuildOptions;

namespace {

// Only the title varies, since the member names come from it. The two h2 headings and the link
// give the builders some structure to write.
Article sample(const std::string& title) {
    Article a;
    a.id = "3f2a9c10-aaaa-4bbb-8ccc-123456789abc";
    a.title = title;
    a.author = "Ann";
    a.capturedAt = "2024-03-06T10:00:00Z";
    a.bodyHtml = "<h2>One</h2><p>First <a href=\"https://example.org/\">link</a>.</p><h2>Two</h2><p>Second.</p>";
    a.wordCount = 4;
    return a;
}

}  // namespace

TEST(ZipOutput, FiveMembersNamedAfterTheTitle) {
    // The colon and the question mark drop out of the file name, and an empty title falls back to
    // "untitled".
    const struct {
        std::string title, base;
    } cases[] = {{"My: Article?", "My Article"}, {"", "untitled"}};
    for (const auto& c : cases) {
        const Article a = sample(c.title);
        BuildOptions o;
        const qb::OutputFile f = buildZip(a, o, {}, qbtest::fixedBookClock());
        EXPECT_EQ(f.fileName, c.base + ".zip");
        EXPECT_EQ(f.mimeType, "application/zip");
        EXPECT_EQ(f.format, qb::OutputFormat::zip);
        std::int32_t pages = 0;
        // The book is built a second time on its own, under the same clock, to learn the page
        // count and the bytes that the bundle must repeat.
        const std::string epub = detail::buildEpubBytes(a, o, {}, &pages, qbtest::fixedBookClock());
        EXPECT_EQ(f.pages, pages);
        EXPECT_GE(f.pages, 1);

        const auto members = qbtest::readZip(f.data);
        ASSERT_EQ(members.size(), 5u);
        const std::vector<std::string> names = {c.base + ".epub", c.base + ".html", c.base + ".txt", c.base + ".md",
                                                "article.json"};
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(members[i].name, names[i]);
            // The book is stored as it is (method 0), while the four text members are deflated
            // (method 8).
            EXPECT_EQ(members[i].method, i == 0 ? 0 : 8) << names[i];
        }
        EXPECT_EQ(members[0].data, epub);
        EXPECT_EQ(members[1].data, buildHtml(a, o).data);
        EXPECT_EQ(members[2].data, buildTxt(a, o).data);
        EXPECT_EQ(members[3].data, buildMarkdown(a, o).data);
        EXPECT_EQ(members[4].data, articleJson(a));
        // The inner book is itself a readable archive with the mimetype first.
        EXPECT_EQ(qbtest::readZip(members[0].data).front().name, "mimetype");
    }
}

TEST(ZipOutput, IndependentReadersAcceptTheArchive) {
    const qb::OutputFile f = buildZip(sample("Readers"), BuildOptions{}, {});
    qbtest::TempDir dir;
    const auto path = (dir / f.fileName).string();
    qbtest::writeAll(path, f.data);
    std::string out;
    // unzip -t reads each member and checks its CRC, and an exit code of 0 means that it found no
    // error.
    EXPECT_EQ(qbtest::runMerged({"unzip", "-tq", path}, out), 0) << out;
    // `out` is emptied so that nothing unzip printed can stand before the names compared below.
    out.clear();
    EXPECT_EQ(qbtest::runMerged({"/usr/bin/python3", "-c",
                                 "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                                 "assert z.testzip() is None\nprint(','.join(z.namelist()))",
                                 path},
                                out),
              0)
        << out;
    EXPECT_EQ(out, "Readers.epub,Readers.html,Readers.txt,Readers.md,article.json\n");
}
