// The saved real pages, extracted, through every book and the five-format ZIP: each EPUB passes
// the validator, each ZIP passes two independent readers, each article JSON reads back.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

#include "core/json_forms.h"
#include "extract/article/extract_input.h"
#include "output/article_json.h"
#include "output/epub_article.h"
#include "output/epub_bundle.h"
#include "output/zip_output.h"
#include "support/epubcheck.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "support/web_pages.h"
#include "support/zip_reader.h"

using namespace qb::output;
using qb::Article;
using qb::BuildOptions;
using qb::TableHandling;

namespace {

// Pages whose extracted body breaks the XHTML content model before the books see it; their
// books are expected to fail until the body is repaired upstream.
const std::map<std::string, const char*> kKnownBodyFaults = {
};

// The article and its pictures travel together because the builders take the bytes separately,
// looked up by the image's src.
struct Page {
    std::string name;
    Article article;
    ImageBytes images;  // a made picture for every image the article names
};

// Built on the first call and kept for the rest of the run, so both tests share one extraction of
// the saved pages. Callers get a const reference and must copy what they want to change.
const std::vector<Page>& pages() {
    static const std::vector<Page> all = [] {
        std::vector<Page> out;
        int n = 0;
        for (const auto& name : qbtest::webPageNames()) {
            qb::RawInput input;
            input.kind = qb::InputKind::html;
            input.content = qbtest::readAll(qbtest::webPagesDir() / name / "source.html");
            input.sourceUrl = "http://fakehost/test/page.html";
            Page page{name, qb::extract::extractInput(input, qb::ExtractOptions{}), {}};
            for (const auto& image : page.article.images) {
                // n runs on across pages instead of restarting, so sizes and colours differ from
                // page to page, and pages with a single image also get their share of damaged
                // ones. The first picture is 41 by 31 pixels, the second 42 by 32, the third is
                // broken.
                ++n;
                // Every third picture is damaged, so alt text stands in for it.
                page.images[image.src] = n % 3 == 0 ? std::string("broken")
                                                     : qbtest::solidPng(40 + n % 700, 30 + n % 50, n * 7, n * 13, n, 200);
            }
            out.push_back(std::move(page));
        }
        return out;
    }();
    return all;
}

}  // namespace

TEST(FixtureBooks, EveryBookOfEverySavedPagePassesEpubcheck) {
    // Checked before pages() is first called, so a machine without the validator does not pay for
    // the extraction.
    if (!qbtest::epubcheckAvailable()) GTEST_SKIP() << "epubcheck is not installed";
    // Guards against an empty pass: if the saved pages were not found, the loops below would have
    // nothing to check.
    ASSERT_EQ(pages().size(), 26u);
    qbtest::EpubBatch books;
    // Only adds the book to the batch and returns its path. Validation waits for the single
    // check() after all 79 books, three for each of 26 pages and the bundle, have been added.
    auto keep = [&books](const std::string& name, const std::string& data) { return books.add(name, data); };
    struct Variant {
        const char* tag;
        TableHandling tables;
        bool cover, sourceNote, images;
    };
    const Variant variants[] = {
        {"full", TableHandling::keep, true, true, true},
        {"bare", TableHandling::linearize, false, false, false},
        {"drop", TableHandling::drop, true, false, true},
    };
    // Leads from a book's path back to its page, since the results are listed by path while known
    // faults are listed by page.
    std::map<std::string, std::string> pageOfPath;
    for (const auto& page : pages())
        for (const auto& v : variants) {
            BuildOptions o;
            o.style.tableHandling = v.tables;
            o.includeCover = v.cover;
            o.includeSourceNote = v.sourceNote;
            o.includeImages = v.images;
            pageOfPath[keep(page.name + "-" + v.tag + ".epub", buildEpub(page.article, o, page.images).data)] =
                page.name;
        }
    std::vector<Article> all;
    ImageBytes allImages;
    for (const auto& page : pages()) {
        // One faulty body would fail the whole bundle and hide faults of the others, so such pages
        // stay out of it.
        if (kKnownBodyFaults.count(page.name) != 0) continue;
        all.push_back(page.article);
        // insert leaves a key that is already there alone, so when two pages name the same src,
        // the bundle uses the picture of the earlier page.
        allImages.insert(page.images.begin(), page.images.end());
    }
    keep("bundle-all.epub", buildBundleEpub(all, "All saved pages", "", BuildOptions{}, allImages).data);

    const auto results = books.check();
    // A book without a verdict would otherwise go unnoticed in the loop below.
    ASSERT_EQ(results.size(), books.size());
    for (const auto& [path, result] : results) {
        // The bundle was not entered in pageOfPath, so it gets an empty page name, matches no
        // known fault and has to pass. A listed page is held to the opposite: its books must fail,
        // which forces the entry out once the body is repaired.
        const auto known = kKnownBodyFaults.find(pageOfPath[path]);
        if (known == kKnownBodyFaults.end())
            EXPECT_TRUE(result.ok) << path << "\n" << result.output;
        else
            EXPECT_FALSE(result.ok) << path << " passes now: drop it from the known faults (" << known->second << ")";
    }
}

TEST(FixtureBooks, ZipAndJsonOfEverySavedPage) {
    qbtest::TempDir dir;
    // The script takes the archives as arguments, so the loop below only collects paths and Python
    // starts once, at the end. It demands intact checksums and exactly five members in each
    // archive.
    std::vector<std::string> args = {"/usr/bin/python3", "-c",
                                     "import sys, zipfile\n"
                                     "for p in sys.argv[1:]:\n"
                                     "    z = zipfile.ZipFile(p)\n"
                                     "    assert z.testzip() is None, p\n"
                                     "    assert len(z.namelist()) == 5, p\n"
                                     "print('ok')\n"};
    for (const auto& page : pages()) {
        const qb::OutputFile zip = buildZip(page.article, BuildOptions{}, page.images);
        const auto path = (dir / (page.name + ".zip")).string();
        qbtest::writeAll(path, zip.data);
        args.push_back(path);
        std::string out;
        // The first of the two readers runs at once for each archive, so a failure names its page.
        EXPECT_EQ(qbtest::runMerged({"unzip", "-tq", path}, out), 0) << page.name << out;

        const Article back = qb::articleFromJson(nlohmann::json::parse(qbtest::zipMember(zip.data, "article.json")));
        EXPECT_EQ(back.title, page.article.title) << page.name;
        EXPECT_EQ(back.bodyHtml, page.article.bodyHtml) << page.name;
        // For the contents list and the images only the number of entries is compared; title, body
        // and word count must match exactly.
        EXPECT_EQ(back.toc.size(), page.article.toc.size()) << page.name;
        EXPECT_EQ(back.images.size(), page.article.images.size()) << page.name;
        EXPECT_EQ(back.wordCount, page.article.wordCount) << page.name;
    }
    std::string out;
    EXPECT_EQ(qbtest::runMerged(args, out), 0) << out;
    // The exact text shows that the script reached its last line and printed nothing else.
    EXPECT_EQ(out, "ok\n");
}
