#include "spider/pack_rebuild.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

namespace sp = qb::spider;

// Four pages as the fetch leaves them: Later and Gone carry article titles other than their
// candidate titles, so their file names depend on whether they are in the book.
class PackHistory {
public:
    explicit PackHistory(qb::PackKind kind) : kind_(kind) {}

    qb::PackKind kind() const { return kind_; }

    std::string url(const std::string& name) const {
        if (kind_ == qb::PackKind::wikipedia) return "https://en.wikipedia.org/wiki/" + name;
        std::string lower;
        for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return "https://site.test/" + lower;
    }
    std::string key(const std::string& name) const { return kind_ == qb::PackKind::wikipedia ? name : url(name); }

    qb::Article fetched(const std::string& name) const {
        auto link = [&](const std::string& target, const std::string& text) {
            return "<a href=\"" + url(target) + "\">" + text + "</a> ";
        };
        qb::Article a;
        a.title = name == "Later" ? "Later on" : name == "Gone" ? "Gone away" : name;
        a.sourceUrl = url(name);
        // A web link into the pack loses its fragment, and one that an earlier program rewrote
        // twice cannot get it back; wiki links lose it either way.
        const std::string later = kind_ == qb::PackKind::wikipedia ? "Later#x" : "Later";
        if (name == "Home")
            a.bodyHtml = "<h2 id=\"s\">S</h2><p>" + link("Away", "away") + link(later, "later") +
                         link("Gone", "gone") + link("Home#s", "own") + link("Outside", "out") + "</p>";
        else if (name == "Away")
            a.bodyHtml = "<p>" + link("Later", "later") + link("Home", "home") + "</p>";
        else
            a.bodyHtml = "<p>" + link(name == "Later" ? "Away" : "Home", "back") + "</p>";
        return a;
    }

    // The pages of a first build of the selection.
    std::vector<qb::PackPage> first(const std::set<std::string>& selection, bool keepFetched = true) const {
        std::vector<qb::PackPage> pages;
        for (const char* name : {"Home", "Away", "Later", "Gone"}) {
            qb::PackPage p;
            p.candidate.key = key(name);
            p.candidate.title = name;
            p.candidate.url = url(name);
            pages.push_back(p);
        }
        return select(pages, selection, keepFetched);
    }

    // What the fetch makes of the pages for a new selection: pages that join without a done
    // article are fetched again; pages that leave are skipped and keep their article. An
    // earlier program kept no fetched body.
    std::vector<qb::PackPage> select(std::vector<qb::PackPage> pages, const std::set<std::string>& selection,
                                     bool keepFetched) const {
        for (qb::PackPage& p : pages) {
            p.candidate.selected = selection.count(p.candidate.title) > 0;
            if (!p.candidate.selected) {
                p.state = qb::PackPageState::skipped;
            } else if (!(p.state == qb::PackPageState::done && p.article)) {
                p.state = qb::PackPageState::done;
                p.article = fetched(p.candidate.title);
                p.fetchedBodyHtml = keepFetched ? p.article->bodyHtml : "";
            }
        }
        return pages;
    }

private:
    qb::PackKind kind_;
};

void expectSameBook(const sp::PackRewrite& got, const sp::PackRewrite& want, const std::string& what) {
    ASSERT_EQ(got.pages.size(), want.pages.size()) << what;
    for (std::size_t i = 0; i < got.pages.size(); ++i) {
        const qb::PackPage& g = got.pages[i];
        const qb::PackPage& w = want.pages[i];
        EXPECT_EQ(g.fileName, w.fileName) << what << " " << w.candidate.key;
        if (w.state != qb::PackPageState::done) continue;
        ASSERT_TRUE(g.article && w.article) << what << " " << w.candidate.key;
        EXPECT_EQ(g.article->bodyHtml, w.article->bodyHtml) << what << " " << w.candidate.key;
    }
    ASSERT_EQ(got.externalLinks.size(), want.externalLinks.size()) << what;
    for (std::size_t i = 0; i < got.externalLinks.size(); ++i) {
        const qb::ExternalLink& g = got.externalLinks[i];
        const qb::ExternalLink& w = want.externalLinks[i];
        EXPECT_EQ(g.key + "|" + g.title + "|" + g.url + "|" + g.fromKey,
                  w.key + "|" + w.title + "|" + w.url + "|" + w.fromKey)
            << what;
    }
}

const std::set<std::string> kA = {"Home", "Away", "Gone"};
const std::set<std::string> kB = {"Home", "Away", "Later"};

// Whatever builds came before, a build gives the book of a first build of its selection.
TEST(RebuildPackPages, AnyHistoryGivesTheBookOfAFirstBuild) {
    struct Case {
        const char* name;
        std::set<std::string> last;
        // The pages just before the last build.
        std::function<std::vector<qb::PackPage>(const PackHistory&)> before;
    } cases[] = {
        {"built A, then B", kB,
         [](const PackHistory& h) {
             return h.select(sp::rebuildPackPages(h.first(kA), h.kind()).pages, kB, true);
         }},
        {"built A, then B, then A", kA,
         [](const PackHistory& h) {
             auto b = sp::rebuildPackPages(h.select(sp::rebuildPackPages(h.first(kA), h.kind()).pages, kB, true),
                                           h.kind());
             return h.select(b.pages, kA, true);
         }},
        // An earlier program: no fetched bodies kept, every build a rewrite of the stored bodies.
        {"stored after A by an earlier program, then B", kB,
         [](const PackHistory& h) {
             return h.select(sp::rewritePackPages(h.first(kA, false), h.kind()).pages, kB, false);
         }},
        {"stored after A and B by an earlier program, then A", kA,
         [](const PackHistory& h) {
             auto a = sp::rewritePackPages(h.first(kA, false), h.kind());
             auto b = sp::rewritePackPages(h.select(a.pages, kB, false), h.kind());
             return h.select(b.pages, kA, false);
         }},
    };
    for (qb::PackKind kind : {qb::PackKind::wikipedia, qb::PackKind::web}) {
        const PackHistory h(kind);
        for (const Case& c : cases) {
            const std::string what = qb::packKindName(kind) + ": " + c.name;
            const sp::PackRewrite want = sp::rewritePackPages(h.first(c.last), kind);
            const sp::PackRewrite got = sp::rebuildPackPages(c.before(h), kind);
            expectSameBook(got, want, what);
            // Pages outside the book keep their fetched articles for a later build.
            for (const qb::PackPage& p : got.pages) {
                if (c.last.count(p.candidate.title)) continue;
                ASSERT_TRUE(p.article) << what << " " << p.candidate.key;
                EXPECT_EQ(p.fetchedBodyHtml, h.fetched(p.candidate.title).bodyHtml) << what;
            }
        }
        // The outside links of the first build of B: the one to Gone and the one to Outside.
        const sp::PackRewrite b = sp::rewritePackPages(h.first(kB), kind);
        ASSERT_EQ(b.externalLinks.size(), 2u) << qb::packKindName(kind);
        EXPECT_EQ(b.pages[3].fileName, "gone.xhtml");
        EXPECT_EQ(b.pages[2].fileName, "later_on.xhtml");
    }
}

TEST(UnrewrittenBody, TakesBackWhatTheRewriteAdded) {
    qb::PackPage later;
    later.candidate.url = "https://en.wikipedia.org/wiki/Later";
    later.fileName = "later_on.xhtml";
    const std::vector<qb::PackPage> pages = {later, qb::PackPage{}};
    const std::string arrow = "<span class=\"ext\">\xE2\x86\x97</span>";
    struct Case {
        std::string body;
        std::string fetched;
    } cases[] = {
        {"<a href=\"later_on.xhtml\">l</a>", "<a href=\"https://en.wikipedia.org/wiki/Later\">l</a>"},
        {"<a href=\"later_on.xhtml#x\">l</a>", "<a href=\"https://en.wikipedia.org/wiki/Later#x\">l</a>"},
        // A link that an earlier rebuild pointed inside but left marked.
        {"<a href=\"later_on.xhtml\" class=\"ext\">l" + arrow + "</a>",
         "<a href=\"https://en.wikipedia.org/wiki/Later\">l</a>"},
        {"<a href=\"https://en.wikipedia.org/wiki/Out\" class=\"ext\">o" + arrow + "</a>",
         "<a href=\"https://en.wikipedia.org/wiki/Out\">o</a>"},
        {"<a href=\"https://o.test/\" class=\"one  two ext\"><b>o</b>" + arrow + "</a>",
         "<a href=\"https://o.test/\" class=\"one  two\"><b>o</b></a>"},
        {"<p><a href=\"#s\">own</a> <a href=\"later.xhtml\">other file</a></p>",
         "<p><a href=\"#s\">own</a> <a href=\"later.xhtml\">other file</a></p>"},
        // A body never rewritten comes back byte for byte, however it is written.
        {"<p>x &amp; <a href='https://site.test/a'>a</a><br>", "<p>x &amp; <a href='https://site.test/a'>a</a><br>"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sp::unrewrittenBody(c.body, pages), c.fetched) << c.body;
}

}  // namespace
