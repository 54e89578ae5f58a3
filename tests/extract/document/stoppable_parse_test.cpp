/*
 * Checks that parses which ask a cancel test as they run give the same trees as libxml2's one-call
 * readers, and that they stop when told to. The first test reads each input twice, with
 * htmlReadMemory or xmlReadMemory and with the matching wrapper, and compares both trees as
 * serialised text. The second installs a cancel test through WorkCancelScope, first to count how
 * often a parse asks it, then to answer true on the third question and expect WorkCancelled.
 */
#include "extract/document/stoppable_parse.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>

#include <functional>
#include <string>
#include <vector>

#include "core/output_text.h"
#include "core/work_cancel.h"
#include "support/web_pages.h"

namespace {

using qb::extract::detail::readHtmlMemory;
using qb::extract::detail::readXmlMemory;
using qb::extract::detail::XmlDocPtr;

// The options a page parse and the body parse of the output use.
constexpr int kHtmlOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                             XML_PARSE_HUGE | HTML_PARSE_IGNORE_ENC;
constexpr int kXmlOptions =
    XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_HUGE;

// Turns a tree into text so that two can be compared. A null document becomes "(none)", so two
// failed parses match, while a failure never matches a tree.
std::string written(xmlDoc* doc, bool html) {
    if (doc == nullptr) return "(none)";
    xmlChar* bytes = nullptr;
    int size = 0;
    if (html) {
        htmlDocDumpMemory(doc, &bytes, &size);
    } else {
        xmlDocDumpMemory(doc, &bytes, &size);
    }
    std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    // The dump allocates the buffer and leaves it to the caller; text already holds its own copy.
    xmlFree(bytes);
    return text;
}

// A body as the output parses it: entities declared, a namespace on the root.
std::string xmlBody(const std::string& inner) {
    return "<!DOCTYPE div [\n<!ENTITY nbsp \"&#160;\"><!ENTITY mdash \"&#8212;\">]>\n"
           "<div xmlns=\"http://www.w3.org/1999/xhtml\">" + inner + "</div>";
}

TEST(StoppableParse, GivesTheDocumentsOfLibxml2sOwnReading) {
    std::vector<std::string> pages = qbtest::webPageSources();
    // Markup that needs repair: open paragraphs, a b closed by an i, a bare < in a script, and the
    // byte FF, which is invalid in UTF-8 but a letter in windows-1252.
    pages.push_back("<p>one<p>two &amp; <b>three</i> <!-- c --><script>x < y</script>\xff tail");
    pages.push_back("");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        for (const char* encoding : {"UTF-8", "windows-1252"}) {
            xmlDoc* own = htmlReadMemory(pages[i].data(), static_cast<int>(pages[i].size()), "page.html", encoding,
                                         kHtmlOptions);
            const XmlDocPtr stoppable = readHtmlMemory(pages[i], "page.html", encoding, kHtmlOptions);
            EXPECT_EQ(written(stoppable.get(), true), written(own, true));
            // libxml2 hands over a raw pointer, so the test frees it.
            if (own != nullptr) xmlFreeDoc(own);
        }
    }
    const std::vector<std::string> bodies = {
        xmlBody("<p>a&nbsp;b &mdash; <em>c</em></p>\n  <p> </p><![CDATA[x<y]]>"),
        xmlBody("<p>not closed"),
        xmlBody(""),
        "<div>no doctype<br/></div>",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        // The unclosed body is not well formed: without the recover flag it gives no document,
        // with it a repaired tree, and both outcomes must match.
        for (const int options : {kXmlOptions, kXmlOptions | XML_PARSE_RECOVER}) {
            xmlDoc* own = xmlReadMemory(body.data(), static_cast<int>(body.size()), "body.xhtml", "UTF-8", options);
            const XmlDocPtr stoppable = readXmlMemory(body, "body.xhtml", "UTF-8", options);
            EXPECT_EQ(written(stoppable.get(), false), written(own, false));
            if (own != nullptr) xmlFreeDoc(own);
        }
    }
}

TEST(StoppableParse, ACancelInTheMiddleOfAParseStopsIt) {
    const std::string page = "<html><body>" + qb::repeatString("<p>Boats <b>leave</b> at dawn.</p><!-- c -->\n", 20000);
    const std::string body = xmlBody(qb::repeatString("<p>Boats&nbsp;<b>leave</b> at dawn.</p>\n", 20000));
    const std::vector<std::pair<const char*, std::function<XmlDocPtr()>>> parses = {
        {"HTML", [&] { return readHtmlMemory(page, nullptr, "UTF-8", kHtmlOptions); }},
        {"XML", [&] { return readXmlMemory(body, "body.xhtml", "UTF-8", kXmlOptions); }},
    };
    for (const auto& [name, parse] : parses) {
        SCOPED_TRACE(name);
        int asked = 0;
        // Counts up from 0, so the answer is never true: the parse runs to its end and shows how
        // often it asks.
        const std::function<bool()> count = [&asked] { return ++asked < 0; };
        {
            const qb::WorkCancelScope scope(count);
            EXPECT_NE(parse(), nullptr);
        }
        // With more than ten questions in a whole parse, a stop at the third lands before the end.
        ASSERT_GT(asked, 10) << "the parse asks as it goes";
        const int whole = asked;
        asked = 0;
        const std::function<bool()> third = [&asked] { return ++asked >= 3; };
        const qb::WorkCancelScope scope(third);
        EXPECT_THROW(parse(), qb::WorkCancelled);
        EXPECT_EQ(asked, 3) << "of " << whole << ": asked no more once stopped";
    }
}

}  // namespace
