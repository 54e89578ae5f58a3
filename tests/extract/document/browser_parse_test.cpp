// Pages parsed as browsers parse them, in a worker process: the tree browsers build reaches the
// program; a worker that fails, passes a bound or is not there costs only that parse, which falls
// back to libxml2's; a stop ends the worker at once; and markup shaped to make the parser's work
// grow with its square goes to libxml2's parser unasked.
#include "extract/document/browser_parse.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "core/output_text.h"
#include "core/work_cancel.h"
#include "core/worker_process.h"
#include "extract/document/attribute_limit.h"
#include "extract/document/dom.h"
#include "extract/document/nesting_limit.h"
#include "extract/document/selector.h"
#include "extract/document/parse_worker.h"
#include "support/process_tree.h"
#include "support/temp_dir.h"
#include "support/tree_dump.h"
#include "support/wait_until.h"
#include "support/web_pages.h"

namespace {

using namespace qb::extract::detail;
using namespace std::chrono_literals;

// The parse workers of this test program that live.
std::vector<int> liveWorkers() {
    std::vector<int> workers;
    for (const qbtest::TreeProcess& process : qbtest::processesBelow(::getpid()))
        if (!process.ended) workers.push_back(process.pid);
    return workers;
}

// The page of the harbour's news: its header's end tag leaves a division open.
const std::string kHarbourPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>The quay reopens</title></head>\n"
    "<body><header><div class=\"top\"><a href=\"/\">Harbour News</a> <a href=\"/local\">Local</a></header>\n"
    "<main><article><h1>The quay reopens</h1><p>The old quay opened again on Monday.</p></article></main>\n"
    "<footer>Harbour News, 2024</footer></body></html>";

// True when the page's main element stands beside its header, as browsers build it; false when it
// is inside the header, as libxml2's parser builds it.
bool mainBesideHeader(Dom& dom) {
    const xmlNode* main = selectFirst(dom.root(), "main");
    return main != nullptr && selectFirst(dom.root(), "header main") == nullptr && hasTag(parentElement(main), "body");
}

std::string bodyDump(const std::string& page) { return qbtest::treeDump(parseHtmlDocument(page)->body()); }

// A page that the worker's parser takes seconds over: divisions nested ever deeper.
std::string slowPage() { return "<body>" + qb::repeatString("<div>", 60000) + "x"; }

TEST(BrowserParse, TheTreeIsTheOneBrowsersBuild) {
    const struct {
        const char* name;
        std::string page;
        std::string body;
    } cases[] = {
        {"an end tag closes what is open inside its element",
         "<header><div><a href=\"/\">News</a></header><main><p>Text</p></main>",
         "<header><div><a href=[/]>T[News]</></></><main><p>T[Text]</></>"},
        {"misnested formatting", "<p><b>1<i>2</b>3</i></p>", "<p><b>T[1]<i>T[2]</></><i>T[3]</></>"},
        {"a block inside a link", "<a href=\"/x\"><div>Card</div></a>", "<a href=[/x]><div>T[Card]</></>"},
        {"text in a table goes before it, rows into a body",
         "<table><tr><td>a</td></tr>b</table>", "T[b]<table><tbody><tr><td>T[a]</></></></>"},
        {"source and picture elements are void", "<picture><source srcset=\"a.jpg\"><img src=\"a.jpg\"></picture>",
         "<picture><source srcset=[a.jpg]></><img src=[a.jpg]></></>"},
        // Its text is CDATA (shown as ?4), as libxml2's parser gives it.
        {"a script ends only at its own end tag", "<body><script>var a = '</div>';</script><p>x</p>",
         "<script>?4</><p>T[x]</>"},
        {"foreign names in lower case", "<svg viewBox=\"0 0 1 1\"><foreignObject><p>t</p></foreignObject></svg>",
         "<svg viewbox=[0 0 1 1]><foreignobject><p>T[t]</></></>"},
        {"an element's prefix dropped, an attribute's kept", "<o:p xml:lang=\"de\">x</o:p>",
         "<p xml:lang=[de]>T[x]</>"},
        {"CR LF and a lone CR are LF, a reference to CR stays", "<pre>a\r\nb\rc&#13;</pre><p title=\"t\r\nu\">x</p>",
         "<pre>T[a\nb\nc\r]</><p title=[t\nu]>T[x]</>"},
        {"a byte-order mark is no text", "\xEF\xBB\xBF<p>x</p>", "<p>T[x]</>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bodyDump(c.page), c.body);
    }
    EXPECT_EQ(textContent(selectFirst(parseHtmlDocument("<body><script>var a = '</div>';</script>")->root(), "script")),
              "var a = '</div>';");
    auto dom = parseHtmlDocument(kHarbourPage);
    EXPECT_TRUE(mainBesideHeader(*dom));
    EXPECT_FALSE(mainBesideHeader(*parseHtmlDocument(kHarbourPage, PageParse::libxml2)));
}

// A link left open, which the parser opens again in every later block, is a link only where the
// page wrote it: the later blocks hold its text without it. A link the page closes with its own
// end tag, around blocks that the parser opens it again in, and other formatting opened again
// (which a reader sees), stay as browsers build them.
TEST(BrowserParse, ALinkOpenedAgainIsNoLinkThere) {
    const struct {
        const char* name;
        std::string page;
        std::string body;
    } cases[] = {
        {"a link left open in the first paragraph", "<p>One <a href=\"/x\">two<p>Three<p>Four",
         "<p>T[One ]<a href=[/x]>T[two]</></><p>T[Three]</><p>T[Four]</>"},
        {"in the second, into a division and a list",
         "<p>One</p><p>Two <a href=\"/x\">three</p><div>Four</div><ul><li>Five</li></ul>",
         "<p>T[One]</><p>T[Two ]<a href=[/x]>T[three]</></><div>T[Four]</><ul><li>T[Five]</></>"},
        {"in a standfirst, into the body's division",
         "<p class=\"standfirst\">Lead <a href=\"/x\">more</p><div class=\"body\"><p>Body text</p></div>",
         "<p class=[standfirst]>T[Lead ]<a href=[/x]>T[more]</></><div class=[body]><p>T[Body text]</></>"},
        {"a named anchor left open", "<p><a name=\"top\">One<p>Two", "<p><a name=[top]>T[One]</></><p>T[Two]</>"},
        {"XHTML's self-closed anchors in headings",
         "<h2><a name=\"s1\"/>Part 1</h2><p>Text one</p><h2><a name=\"s2\"/>Part 2</h2><p>Text two</p>",
         "<h2><a name=[s1]>T[Part 1]</></><p>T[Text one]</><h2><a name=[s2]>T[Part 2]</></><p>T[Text two]</>"},
        {"the next link closes one left open", "<p><a href=\"/x\">One<p>Two <a href=\"/y\">three</a><p>Four",
         "<p><a href=[/x]>T[One]</></><p>T[Two ]<a href=[/y]>T[three]</></><p>T[Four]</>"},
        {"a link the page closes in a later block stays one up to its end tag",
         "<p><a href=\"/x\">One</p><div>Two</a> three</div>",
         "<p><a href=[/x]>T[One]</></><div><a href=[/x]>T[Two]</>T[ three]</>"},
        {"and so does a card of divisions inside a paragraph",
         "<p><a href=\"/x\"><div>Title</div><div>Teaser</div></a></p>",
         "<p><a href=[/x]></></><div><a href=[/x]>T[Title]</></><div><a href=[/x]>T[Teaser]</></><p></>"},
        {"a link the page wrote around a paragraph stays", "<a href=\"/x\"><p>Card</a> after</p>",
         "<a href=[/x]></><p><a href=[/x]>T[Card]</>T[ after]</>"},
        {"bold opened again stays", "<p><b>One<p>Two", "<p><b>T[One]</></><p><b>T[Two]</></>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bodyDump(c.page), c.body);
    }
}

// Formatting left open in every paragraph is opened again in each later one, but never more than
// three of one name (browsers keep three alike): pages of thousands of such paragraphs build
// elements in proportion to their markup, each paragraph its own with its text whole, and so does
// misnested formatting whose parse would build hundreds of thousands of elements from a few
// thousand tags.
TEST(BrowserParse, FormattingLeftOpenOpensAgainAtMostThreeOfAName) {
    const auto entry = [](int i) { return "Entry " + std::to_string(i) + " of the harbour log."; };
    const struct {
        const char* name;
        std::string piece;  // %N is the paragraph's number
        int paragraphs;
    } cases[] = {
        {"font of its own colour in each paragraph", "<p><font color=\"#%N\">", 3000},
        {"the same bold in each paragraph", "<p><b>", 3000},
        {"a link of its own in each paragraph", "<p><a href=\"/%N\">", 3000},
        {"italics of their own before each item", "<i id=\"i%N\"><li>", 1300},
        {"misnested bold and italics", "<b class=\"b%N\"><i><p></b>", 1300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page = "<!doctype html><body><main>";
        for (int i = 1; i <= c.paragraphs; ++i) {
            std::string opening = c.piece;
            const std::size_t n = opening.find("%N");
            if (n != std::string::npos) opening.replace(n, 2, std::to_string(i));
            page += opening + entry(i) + "\n";
        }
        auto dom = parseHtmlDocument(page);
        const NodeList blocks = selectAll(dom->root(), "main p, main li");
        ASSERT_EQ(blocks.size(), static_cast<std::size_t>(c.paragraphs));
        for (int i = 1; i <= c.paragraphs; ++i) ASSERT_EQ(collapsedText(blocks[i - 1]), entry(i));
        EXPECT_LE(selectAll(dom->root(), "*").size(), static_cast<std::size_t>(8 * c.paragraphs));
        EXPECT_FALSE(dom->flattened());
    }
}

// Formatting left open whose end tags the scan reads where the parser reads text (in a textarea)
// is not left out before the parse; the parser's nodes then pass their bound, set from the page's
// size, long before the 800,000 elements it would build, and the page is read by libxml2's parser
// with every entry a paragraph of its own.
TEST(BrowserParse, FormattingTheScanCannotSeeEndsOnTheBoundOnNodes) {
    const auto entry = [](int i) { return "Entry " + std::to_string(i) + " of the harbour log."; };
    std::string page = "<!doctype html><body><main>";
    for (int i = 1; i <= 1265; ++i)
        page += "<i class=\"i" + std::to_string(i) + "\"><textarea></i></textarea><p>" + entry(i) + "\n";
    const BrowserParseLimits limits = browserParseLimits(page.size());
    EXPECT_LT(limits.parserNodes, 200000u);
    ASSERT_NE(parseAsBrowsersDo(kHarbourPage, 1000000, limits), nullptr);
    const std::vector<int> before = liveWorkers();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(parseAsBrowsersDo(page, 1000000, limits), nullptr);
    EXPECT_TRUE(qbtest::processEnded(before.front())) << "the worker was let go";
    auto dom = parseHtmlDocument(page);
    const NodeList paragraphs = selectAll(dom->root(), "main p");
    ASSERT_EQ(paragraphs.size(), 1265u);
    for (int i = 1; i <= 1265; ++i) ASSERT_EQ(collapsedText(paragraphs[i - 1]), entry(i));
}

// A noscript element shows nothing, as in browsers that run scripts: a division left open in it
// does not take in the page, and text in one in the head does not start the body, in either parse.
TEST(BrowserParse, ANoscriptElementShowsNothing) {
    const std::string page = "<head><noscript><style>.a { color: red }</style></noscript></head>"
                             "<body><noscript><div id=\"no-js\"></noscript><main><p>The quay reopens.</p></main>";
    for (const PageParse parse : {PageParse::asBrowsers, PageParse::libxml2}) {
        auto dom = parseHtmlDocument(page, parse);
        EXPECT_EQ(selectFirst(dom->root(), "noscript *"), nullptr);
        EXPECT_TRUE(hasTag(parentElement(selectFirst(dom->root(), "main")), "body"));
        EXPECT_EQ(textContent(dom->body()), "The quay reopens.");
    }
}

// Libxml2's parse reads CR LF as LF too, so that no page of either parse keeps a CR it did not name.
TEST(BrowserParse, LibxmlsParseReadsLineEndsAsBrowsersDo) {
    auto dom = parseHtmlDocument("<pre>a\r\nb\rc&#13;</pre>", PageParse::libxml2);
    EXPECT_EQ(textContent(selectFirst(dom->root(), "pre")), "a\nb\nc\r");
}

// One worker serves the thread's pages; one that died is replaced at the next page. The same
// page parsed again is built from the records it gave, without the worker.
TEST(BrowserParse, AWorkerServesManyPagesAndADeadOneIsReplaced) {
    const auto page = [](int n) { return kHarbourPage + "<p>" + std::to_string(n) + "</p>"; };
    ASSERT_TRUE(mainBesideHeader(*parseHtmlDocument(page(1))));
    const std::vector<int> workers = liveWorkers();
    ASSERT_EQ(workers.size(), 1u);
    ASSERT_TRUE(mainBesideHeader(*parseHtmlDocument(page(2))));
    EXPECT_EQ(liveWorkers(), workers);
    ::kill(workers.front(), SIGKILL);
    ASSERT_TRUE(qbtest::waitUntil([&] { return qbtest::processEnded(workers.front()); }));
    // The parse does not wait for the worker it starts.
    EXPECT_TRUE(mainBesideHeader(*parseHtmlDocument(page(2))));
    EXPECT_TRUE(mainBesideHeader(*parseHtmlDocument(page(3))));
    const std::vector<int> next = liveWorkers();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_NE(next.front(), workers.front());
    // A worker killed while the last page is parsed again is not asked.
    ::kill(next.front(), SIGSTOP);
    EXPECT_TRUE(mainBesideHeader(*parseHtmlDocument(page(3))));
    ::kill(next.front(), SIGKILL);
}

// A page that passes one of the worker's bounds costs that worker and that parse only: the call
// answers null (and the page is parsed by libxml2's parser), and the next page has a new worker.
TEST(BrowserParse, ABoundPassedEndsTheWorkerAndOnlyThatParse) {
    const std::string page = "<body>" + qb::repeatString("<p>Some text of the page, and more of it.</p>", 8000);
    const BrowserParseLimits usual = browserParseLimits(page.size());
    BrowserParseLimits time = browserParseLimits(slowPage().size());
    time.cpuTime = 200ms;
    BrowserParseLimits memory = usual;
    memory.parserBytes = 1u << 20;
    BrowserParseLimits tree = usual;
    tree.treeBytes = page.size() / 2;
    BrowserParseLimits nodes = usual;
    nodes.parserNodes = 8000;
    const struct {
        const char* name;
        std::function<bool()> parses;
    } cases[] = {
        {"processor time", [&] { return parseAsBrowsersDo(slowPage(), 1000000, time) != nullptr; }},
        {"the parser's memory", [&] { return parseAsBrowsersDo(page, 1000000, memory) != nullptr; }},
        {"the tree's bytes", [&] { return parseAsBrowsersDo(page, 1000000, tree) != nullptr; }},
        {"the tree's elements", [&] { return parseAsBrowsersDo(page, 1000, usual) != nullptr; }},
        {"the parser's nodes", [&] { return parseAsBrowsersDo(page, 1000000, nodes) != nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(parseAsBrowsersDo(page, 1000000, usual), nullptr);
        const std::vector<int> before = liveWorkers();
        ASSERT_EQ(before.size(), 1u);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(c.parses());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_TRUE(qbtest::processEnded(before.front())) << "the worker was let go";
        EXPECT_NE(parseAsBrowsersDo(page, 1000000, usual), nullptr);
    }
}

// A stop while the worker parses ends it at once, and the caller hears of the stop.
TEST(BrowserParse, AStopEndsTheWorkerAtOnce) {
    ASSERT_TRUE(parseHtmlDocument("<p>x</p>"));
    const std::vector<int> workers = liveWorkers();
    ASSERT_EQ(workers.size(), 1u);
    std::atomic<bool> stop{false};
    const std::function<bool()> test = [&] { return stop.load(); };
    BrowserParseLimits limits = browserParseLimits(slowPage().size());
    limits.cpuTime = 600s;
    auto outcome = std::async(std::launch::async, [&] {
        // This thread's own worker: the one the thread starts for the slow page.
        const qb::WorkCancelScope scope(test);
        try {
            parseAsBrowsersDo(slowPage(), 1000000, limits);
        } catch (const qb::WorkCancelled&) {
            return std::chrono::steady_clock::now();
        }
        ADD_FAILURE() << "the parse was not stopped";
        return std::chrono::steady_clock::now();
    });
    // Busy: the second worker (the other thread's) has used processor time.
    int busy = 0;
    ASSERT_TRUE(qbtest::waitUntil([&] {
        for (const int pid : liveWorkers())
            if (pid != workers.front() && qbtest::cpuSecondsOf(pid) >= 0.2) busy = pid;
        return busy != 0;
    }));
    const auto asked = std::chrono::steady_clock::now();
    stop = true;
    EXPECT_LT(outcome.get() - asked, 1s);
    EXPECT_TRUE(qbtest::processEnded(busy));
}

// A program that does not answer as a worker is not asked again by the thread; the pages are
// parsed by libxml2's parser meanwhile, and a program that answers is used again once named.
TEST(BrowserParse, WithoutAWorkerPagesAreStillParsed) {
    const char* const saved = std::getenv(qb::kWorkerProgramEnv);
    const std::string program = saved != nullptr ? saved : "";
    const std::vector<int> before = liveWorkers();
    // A thread of its own: this one keeps the worker it has.
    std::async(std::launch::async, [&] {
        ::setenv(qb::kWorkerProgramEnv, "/bin/echo", 1);
        EXPECT_FALSE(mainBesideHeader(*parseHtmlDocument(kHarbourPage)));
        EXPECT_FALSE(mainBesideHeader(*parseHtmlDocument(kHarbourPage)));
        EXPECT_EQ(liveWorkers(), before);
        ::setenv(qb::kWorkerProgramEnv, "/nonexistent/program", 1);
        EXPECT_FALSE(mainBesideHeader(*parseHtmlDocument(kHarbourPage)));
        ::setenv(qb::kWorkerProgramEnv, program.c_str(), 1);
        EXPECT_TRUE(mainBesideHeader(*parseHtmlDocument(kHarbourPage)));
    }).get();
}

// Where the worker's own executable is not beside the program, the program is its own worker.
TEST(BrowserParse, AProgramAloneIsItsOwnWorker) {
    const char* const saved = std::getenv(qb::kWorkerProgramEnv);
    ASSERT_NE(saved, nullptr);
    const std::string program = saved;
    ASSERT_FALSE(qb::workerHelper(qb::extract::kParseWorkerHelper).empty());
    const qbtest::TempDir alone;
    const std::string link = (alone / "quillbeam_voduzi").string();
    ASSERT_EQ(::symlink(program.c_str(), link.c_str()), 0);
    std::async(std::launch::async, [&] {
        ::setenv(qb::kWorkerProgramEnv, link.c_str(), 1);
        EXPECT_TRUE(qb::workerHelper(qb::extract::kParseWorkerHelper).empty());
        EXPECT_TRUE(mainBesideHeader(*parseHtmlDocument(kHarbourPage)));
        ::setenv(qb::kWorkerProgramEnv, program.c_str(), 1);
    }).get();
}

// The text of scripts and styles set aside before the parse and put back gives the tree the
// whole markup gives: for the saved pages, and for markup where the parser does not read such an
// element as the scan does (a style tag a select ignores), whose parse is done again whole.
TEST(BrowserParse, TextSetAsideGivesTheTreeOfTheWholeMarkup) {
    std::vector<std::string> pages = qbtest::webPageSources();
    const std::string code = qb::repeatString("a { color: red; } ", 8);
    pages.push_back("<body><select><style>" + code + "</style></select><style>" + code + "</style>");
    for (const std::string& page : pages) {
        BrowserParseLimits aside = browserParseLimits(page.size());
        BrowserParseLimits whole = aside;
        whole.setAsideRawText = false;
        const XmlDocPtr a = parseAsBrowsersDo(page, 1000000, aside);
        const XmlDocPtr b = parseAsBrowsersDo(page, 1000000, whole);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(qbtest::treeDump(xmlDocGetRootElement(a.get())), qbtest::treeDump(xmlDocGetRootElement(b.get())));
    }
}

// Markup whose open elements the parser would look through at most tags, past the bound on
// that work, is parsed by libxml2's parser: from both sides of the bound. Links and paragraphs,
// which a browser's parse closes by itself, are never counted.
TEST(BrowserParse, MarkupOfSquaredWorkGoesToLibxml2sParse) {
    const auto nested = [](int divs) { return kHarbourPage + qb::repeatString("<div>", divs) + "deep"; };
    const auto work = [](const std::string& page) {
        MarkupShape shape;
        boundAttributes(page, &shape);
        return shape.openElementWork;
    };
    int below = 1;
    int above = 20000;
    while (above - below > 1) {
        const int middle = (below + above) / 2;
        (work(nested(middle)) <= static_cast<std::uint64_t>(kMaxNestingWork) ? below : above) = middle;
    }
    EXPECT_TRUE(mainBesideHeader(*parseHtmlDocument(nested(below))));
    EXPECT_FALSE(mainBesideHeader(*parseHtmlDocument(nested(above))));

    const struct {
        const char* what;
        std::string markup;
        std::uint64_t work;
    } cases[] = {
        {"nested divisions", qb::repeatString("<div>", 100), 100 * 99 / 2},
        {"closed divisions", qb::repeatString("<div></div>", 100), 0},
        {"unclosed spans", qb::repeatString("<span>x", 100), 100 * 99 / 2},
        // Past the third, a bold start tag is left out (formatting_list.h).
        {"unclosed bold", qb::repeatString("<b>x", 100), 0 + 1 + 2},
        {"unclosed links and paragraphs", qb::repeatString("<a>x<p>y<li>z", 1000), 0},
        {"void elements, also written closed", qb::repeatString("<br><img src=x><div/>", 10), 9 * 10 / 2},
        {"closed inside svg", "<svg>" + qb::repeatString("<path/>", 100) + "</svg><div><div>", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(work(c.markup), c.work) << c.what;
}

// Shapes known to make the parser fail or take long give a tree with their text at once.
TEST(BrowserParse, HostileShapesGiveATree) {
    const struct {
        const char* what;
        std::string page;
    } cases[] = {
        {"misnested formatting that stops the parser", qb::repeatString("<b><nobr><r><d><r><ol></b><nobr>", 200) + "end"},
        {"unclosed links", qb::repeatString("<a href=\"/x\">x ", 20000) + "end"},
        {"unclosed bold", qb::repeatString("<b>x ", 20000) + "end"},
        {"nested divisions", qb::repeatString("<div>", 20000) + "end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dom = parseHtmlDocument("<body>" + c.page);
        const std::string text = collapsedText(dom->body());
        EXPECT_EQ(text.substr(text.size() - 3), "end");
    }
}

}  // namespace
