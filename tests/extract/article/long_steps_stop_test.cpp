// Each step of an extraction that runs long on a large input asks the work's cancel test as it
// goes: with a test that says stop it ends with WorkCancelled, without one it does its work.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/article.h"
#include "core/output_text.h"
#include "core/work_cancel.h"
#include "extract/article/sanitize_body.h"
#include "extract/document/attribute_limit.h"
#include "extract/document/dom.h"
#include "extract/document/node_text.h"
#include "extract/markdown/markdown_limit.h"
#include "extract/markdown/text_to_html.h"

namespace {

using namespace qb::extract::detail;

TEST(LongStepsStop, EachStepStopsOnceTheWorkIsCancelled) {
    const std::string text = qb::repeatString("Boats leave the harbour at dawn\n", 20000) + "\n\n" + qb::repeatString("a\n\n", 20000);
    const std::string markdown = qb::repeatString("Boat\n====\n", 20000);
    const std::string fragment = qb::repeatString("<h2 id=\"h\">Boat</h2><p>Leave <em>at</em> dawn.</p>\n", 20000);
    const std::string page = "<html><body><article>" + fragment + "</article></body></html>";
    // Parsed again before each run, outside the cancel scope.
    std::unique_ptr<Dom> parsed;
    const struct {
        const char* name;
        std::function<void()> step;
    } steps[] = {
        {"plain text as paragraphs", [&] { EXPECT_FALSE(textToHtml(text).empty()); }},
        {"the bounds of Markdown", [&] { EXPECT_EQ(boundMarkdown(markdown).warning, nullptr); }},
        {"the bounds of markup", [&] { EXPECT_TRUE(boundAttributes(qb::repeatString(fragment, 13)).has_value()); }},
        {"parsing a fragment", [&] { EXPECT_NE(parseHtmlFragment(fragment)->body(), nullptr); }},
        {"parsing a page", [&] { EXPECT_NE(parseHtmlDocument(page)->body(), nullptr); }},
        {"sanitising", [&] { sanitizeTree(*parsed, parsed->body(), qb::ExtractOptions{}, ""); }},
        {"writing a body out", [&] { EXPECT_FALSE(innerXml(parsed->body()).empty()); }},
        {"counting words", [&] { EXPECT_GT(countWords(parsed->body()), 0); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        parsed = parseHtmlFragment(fragment);
        {
            const std::function<bool()> no = [] { return false; };
            const qb::WorkCancelScope scope(no);
            s.step();
        }
        parsed = parseHtmlFragment(fragment);
        const std::function<bool()> yes = [] { return true; };
        const qb::WorkCancelScope scope(yes);
        EXPECT_THROW(s.step(), qb::WorkCancelled);
    }
}

}  // namespace
