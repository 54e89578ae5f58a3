// Each step of building an output that runs long on a large article asks the work's cancel
// test as it goes: with a test that says stop it ends with WorkCancelled, without one it does
// its work.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/output_text.h"
#include "core/work_cancel.h"
#include "output/body_document.h"
#include "output/epub_package.h"
#include "output/markdown_render.h"
#include "output/text_render.h"
#include "output/zip_writer.h"
#include "support/book_clock.h"

namespace {

using namespace qb::output;

TEST(OutputLongStepsStop, EachStepStopsOnceTheWorkIsCancelled) {
    const std::string body = qb::repeatString("<h2 id=\"h\">Boat</h2><p>Boats leave <em>at</em> dawn.</p>\n", 20000);
    // Text that compresses little, so that the archive takes a while.
    std::string noise;
    std::uint32_t state = 12345;
    for (int i = 0; i < (1 << 22); ++i) {
        state = state * 1103515245u + 12345u;
        noise += static_cast<char>('a' + (state >> 16) % 26);
    }
    Book book;
    book.identifier = "urn:uuid:3f2a9c10-aaaa-4bbb-8ccc-123456789abc";
    book.title = "Boats";
    book.language = "en";
    book.chapters.push_back({"chapter-001.xhtml", "chapter-001", "<html/>"});
    for (int i = 0; i < 20000; ++i) book.nav.push_back({"Boat " + std::to_string(i), "chapter-001.xhtml#h", {}});
    // Parsed again before each run, outside the cancel scope.
    detail::XmlDocPtr parsed;
    xmlNode* root = nullptr;
    const struct {
        const char* name;
        std::function<void()> step;
    } steps[] = {
        {"parsing the body", [&] {
             xmlNode* own = nullptr;
             EXPECT_NE(detail::parseBodyDocument(body, own), nullptr);
         }},
        {"plain text", [&] { EXPECT_FALSE(detail::renderTxt(root, true, true).empty()); }},
        {"Markdown", [&] { EXPECT_FALSE(detail::renderMarkdown(root).empty()); }},
        {"the table of contents", [&] { EXPECT_FALSE(ncxXml(book).empty()); }},
        {"the archive", [&] {
             const std::vector<ZipEntry> entries = {{"noise.txt", &noise, false}};
             EXPECT_FALSE(zipFiles(entries).empty());
         }},
        {"the book", [&] { EXPECT_FALSE(writeEpubPackage(book, qbtest::fixedBookClock()).empty()); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        parsed = detail::parseBodyDocument(body, root);
        {
            const std::function<bool()> no = [] { return false; };
            const qb::WorkCancelScope scope(no);
            s.step();
        }
        parsed = detail::parseBodyDocument(body, root);
        const std::function<bool()> yes = [] { return true; };
        const qb::WorkCancelScope scope(yes);
        EXPECT_THROW(s.step(), qb::WorkCancelled);
    }
}

}  // namespace
