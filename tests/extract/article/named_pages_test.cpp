// Real saved pages extracted as the program extracts a fetched page: the forty whose titles and
// authors people checked, and the twenty-six with a reference body. No page may keep fewer words
// than the floors below, and the titles, authors and bodies must agree with the references at
// least as often as the floors say.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/article.h"
#include "core/same_words.h"
#include "core/settings.h"
#include "extract/article/extract_input.h"
#include "extract/document/dom.h"
#include "extract/document/node_text.h"
#include "extract/document/selector.h"
#include "extract/text/text_utils.h"
#include "output/file_names.h"
#include "support/named_pages.h"
#include "support/temp_dir.h"
#include "support/web_pages.h"

namespace {

using namespace qb::extract::detail;

// The words each book keeps; no book may keep fewer.
const std::map<std::string, int> kNamedWordFloors = {
    {"bookwalker.jp", 421}, {"clinicaltrials.gov", 2770}, {"deadline.com", 354}, {"forward.com", 497},
    {"github.com", 145}, {"ici.radio-canada.ca", 815}, {"ma.ttias.be", 1100}, {"mashable.com", 496},
    {"obamawhitehouse.archives.gov", 1566}, {"observer.com", 372}, {"otrs.com", 1275},
    {"pastebin.com", 2661}, {"phpspot.org", 588}, {"sect.iij.ad.jp", 3591}, {"www.al.com", 432},
    {"www.asahi.com", 204}, {"www.broadwayworld.com", 1053}, {"www.buzzfeed.com", 287},
    {"www.cnet.com", 1240}, {"www.cnn.com", 1519}, {"www.dmagazine.com", 168}, {"www.engadget.com", 245},
    {"www.fastcompany.com", 1047}, {"www.fool.com", 961}, {"www.fortinet.com", 1679}, {"www.jnsa.org", 1646},
    {"www.ladbible.com", 462}, {"www.littlethings.com", 592}, {"www.macrumors.com", 924},
    {"www.mentalfloss.com", 3858}, {"www.nationalgeographic.com", 205}, {"www.ndtv.com", 1463},
    {"www.nydailynews.com", 427}, {"www.opposingviews.com", 309}, {"www.refinery29.com", 919},
    {"www.sanwa.co.jp", 1070}, {"www.theatlantic.com", 987}, {"www.thepoliticalinsider.com", 485},
    {"www.usmagazine.com", 469}, {"www.youtube.com", 573},
};

const std::map<std::string, int> kWebWordFloors = {
    {"001", 560}, {"aclu", 1870}, {"base-url-base-element-relative", 139}, {"blogger", 2412},
    {"clean-links", 14325}, {"daringfireball-1", 202}, {"ehow-1", 450}, {"folha", 338}, {"heise", 254},
    {"ietf-1", 5139}, {"la-nacion", 1161}, {"liberation-1", 283}, {"mathjax", 385}, {"mercurial", 4348},
    {"msn", 631}, {"nytimes-4", 1768}, {"qq", 572}, {"remove-script-tags", 129}, {"rtl-1", 133},
    {"schema-org-context-object", 1168}, {"style-tags-removal", 129}, {"title-and-h1-discrepancy", 151},
    {"tumblr", 501}, {"wapo-1", 1232}, {"wikipedia-2", 17948}, {"yahoo-1", 819},
};

// How many of the checked titles and authors the books carry, at least.
constexpr int kTitleMatchFloor = 29;
constexpr int kAuthorMatchFloor = 26;
// The mean word F1 of the bodies against the reference bodies, at least.
constexpr double kMeanF1Floor = 0.968;

// The address the reference bodies resolve links against.
const char* const kWebPageUrl = "http://fakehost/test/page.html";

qb::Article extractPage(const std::string& html, const std::string& url) {
    qb::RawInput input;
    input.kind = qb::InputKind::url;
    input.content = html;
    input.sourceUrl = url;
    return qb::extract::extractInput(input, qb::ExtractOptions{});
}

struct NamedArticle {
    qbtest::NamedPage page;
    qb::Article article;
};

// Each page is extracted once per test program.
const std::vector<NamedArticle>& namedArticles() {
    static const std::vector<NamedArticle> articles = [] {
        std::vector<NamedArticle> list;
        for (qbtest::NamedPage& page : qbtest::namedPages()) {
            qb::Article article = extractPage(qbtest::namedPageSource(page), page.url);
            list.push_back({std::move(page), std::move(article)});
        }
        return list;
    }();
    return articles;
}

std::vector<std::string> wordsOf(const std::string& html) {
    auto dom = parseHtmlFragment(html);
    std::string text;
    nodeText(dom->body(), text);
    return splitWords(text);
}

// The harmonic mean of the share of our words that the reference has and the share of its words
// that we kept, each word counted as often as it occurs.
double wordF1(const std::vector<std::string>& ours, const std::vector<std::string>& reference) {
    if (ours.empty() || reference.empty()) return 0.0;
    std::map<std::string, int> counts;
    for (const std::string& w : reference) ++counts[w];
    std::size_t common = 0;
    for (const std::string& w : ours) {
        auto it = counts.find(w);
        if (it != counts.end() && it->second > 0) {
            --it->second;
            ++common;
        }
    }
    if (common == 0) return 0.0;
    const double precision = static_cast<double>(common) / static_cast<double>(ours.size());
    const double recall = static_cast<double>(common) / static_cast<double>(reference.size());
    return 2 * precision * recall / (precision + recall);
}

// Equal but for white space and quotation marks, which pages and their checkers write either way.
bool sameName(const std::string& a, const std::string& b) {
    auto folded = [](const std::string& text) {
        std::string out;
        for (const std::string& word : splitWords(text)) {
            std::string kept;
            for (std::size_t i = 0; i < word.size();) {
                static const char* const kQuotes[] = {"'", "\"", "\u2018", "\u2019", "\u201c", "\u201d",
                                                      "\u00ab", "\u00bb", "\u2039", "\u203a", "\u201e"};
                bool quote = false;
                for (const char* q : kQuotes) {
                    const std::string_view mark(q);
                    if (std::string_view(word).substr(i, mark.size()) == mark) {
                        i += mark.size();
                        quote = true;
                        break;
                    }
                }
                if (!quote) kept += word[i++];
            }
            if (!kept.empty()) out += (out.empty() ? "" : " ") + kept;
        }
        return out;
    };
    return folded(a) == folded(b);
}

TEST(NamedPages, KeepAtLeastTheWordsTheyKeptBefore) {
    for (const NamedArticle& n : namedArticles()) {
        const auto floor = kNamedWordFloors.find(n.page.page);
        ASSERT_NE(floor, kNamedWordFloors.end()) << n.page.page << " has no floor";
        EXPECT_GE(n.article.wordCount, floor->second) << n.page.page;
    }
    EXPECT_EQ(namedArticles().size(), kNamedWordFloors.size());
}

TEST(NamedPages, CarryTheCheckedTitlesAndAuthorsOnMostPages) {
    int titleMatches = 0, authorMatches = 0;
    for (const NamedArticle& n : namedArticles()) {
        const bool title = n.page.title && sameName(n.article.title, *n.page.title);
        const bool author = n.page.author && sameName(n.article.author, *n.page.author);
        titleMatches += title ? 1 : 0;
        authorMatches += author ? 1 : 0;
        if (n.page.title && !title) std::printf("title  %-30s %s\n", n.page.page.c_str(), n.article.title.c_str());
        if (n.page.author && !author) std::printf("author %-30s %s\n", n.page.page.c_str(), n.article.author.c_str());
    }
    std::printf("titles %d, authors %d as checked\n", titleMatches, authorMatches);
    EXPECT_GE(titleMatches, kTitleMatchFloor);
    EXPECT_GE(authorMatches, kAuthorMatchFloor);
}

// What an author that is a name never holds, or "": a digit (of a date, a time or a count), a
// handle's or an address's mark, a leading "By", a word of a job title or of a link's label.
std::string authorFault(const std::string& author) {
    static const std::set<std::string> kWords = {
        "editor", "editors", "reporter", "writer", "correspondent", "columnist", "contributor", "technologist",
        "journalist", "view", "views", "posts", "bio", "profile", "follow", "read", "min", "ago", "am", "pm"};
    for (std::size_t i = 0; i < author.size(); ++i) {
        const auto next = i + 2 < author.size() ? static_cast<unsigned char>(author[i + 2]) : 0;
        const bool fullwidth = author.compare(i, 2, "\xEF\xBC") == 0 && next >= 0x90 && next <= 0x99;
        if ((author[i] >= '0' && author[i] <= '9') || fullwidth) {
            return "a digit";
        }
    }
    // "著者", the label of a Japanese book's author.
    for (const char* mark : {"@", "://", "www.", "\xE8\x91\x97\xE8\x80\x85"}) {
        if (author.find(mark) != std::string::npos) return mark;
    }
    std::vector<std::string> words;  // runs of ASCII letters, small
    std::string word;
    for (const char c : author + " ") {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            word += static_cast<char>(c | 0x20);
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    const bool leadsWithWord = !author.empty() && std::isalpha(static_cast<unsigned char>(author[0]));
    if (leadsWithWord && (words[0] == "by" || words[0] == "byby")) return "a leading By";
    for (const std::string& w : words) {
        if (kWords.count(w) > 0) return w;
    }
    return "";
}

TEST(NamedPages, AuthorsAreNamesWithoutDatesCountsHandlesRolesOrLabels) {
    for (const NamedArticle& n : namedArticles()) {
        EXPECT_EQ(authorFault(n.article.author), "") << n.page.page << ": " << n.article.author;
    }
    for (const std::string& name : qbtest::webPageNames()) {
        const qb::Article a = extractPage(qbtest::readAll(qbtest::webPagesDir() / name / "source.html"), kWebPageUrl);
        EXPECT_EQ(authorFault(a.author), "") << name << ": " << a.author;
    }
}

// Each site's names as its pages show them: in the title element, the site name metas, the logo.
const std::map<std::string, std::vector<std::string>> kSiteNames = {
    {"bookwalker.jp", {"BOOK☆WALKER"}},
    {"clinicaltrials.gov", {"ClinicalTrials.gov"}},
    {"deadline.com", {"Deadline"}},
    {"forward.com", {"The Forward", "Forward"}},
    {"github.com", {"GitHub"}},
    {"ici.radio-canada.ca", {"Radio-Canada.ca", "ICI.Radio-Canada.ca", "Radio-Canada"}},
    {"ma.ttias.be", {"ma.ttias.be"}},
    {"mashable.com", {"Mashable", "Mashable.com"}},
    {"obamawhitehouse.archives.gov", {"whitehouse.gov", "Whitehouse", "The White House"}},
    {"observer.com", {"Observer"}},
    {"otrs.com", {"OTRSmag", "OTRS"}},
    {"pastebin.com", {"Pastebin.com", "Pastebin"}},
    {"phpspot.org", {"phpspot開発日誌", "phpspot"}},
    {"sect.iij.ad.jp", {"IIJ Security Diary", "IIJ"}},
    {"www.al.com", {"al.com", "AL.com"}},
    {"www.asahi.com", {"朝日新聞デジタル", "朝日新聞", "asahi.com"}},
    {"www.broadwayworld.com", {"BroadwayWorld.com", "BroadwayWorld"}},
    {"www.buzzfeed.com", {"BuzzFeed"}},
    {"www.cnet.com", {"CNET"}},
    {"www.cnn.com", {"CNN", "CNN Politics"}},
    {"www.dmagazine.com", {"D Magazine"}},
    {"www.engadget.com", {"Engadget"}},
    {"www.fastcompany.com", {"Fast Company"}},
    {"www.fool.com", {"The Motley Fool", "Motley Fool"}},
    {"www.fortinet.com", {"Fortinet Blog", "Fortinet"}},
    {"www.jnsa.org", {"NPO日本ネットワークセキュリティ協会", "日本ネットワークセキュリティ協会", "JNSA",
                      "特定非営利活動法人 日本ネットワークセキュリティ協会（JNSA）"}},
    {"www.ladbible.com", {"LADbible"}},
    {"www.littlethings.com", {"LittleThings.com", "LittleThings"}},
    {"www.macrumors.com", {"MacRumors", "Mac Rumors"}},
    {"www.mentalfloss.com", {"Mental Floss"}},
    {"www.nationalgeographic.com", {"National Geographic"}},
    {"www.ndtv.com", {"NDTV.com", "NDTV"}},
    {"www.nydailynews.com", {"New York Daily News", "NY Daily News"}},
    {"www.opposingviews.com", {"Opposing Views"}},
    {"www.refinery29.com", {"Refinery29"}},
    {"www.sanwa.co.jp", {"サンワサプライ株式会社", "サンワサプライ"}},
    {"www.theatlantic.com", {"The Atlantic"}},
    {"www.thepoliticalinsider.com", {"The Political Insider"}},
    {"www.usmagazine.com", {"Us Weekly", "Us Magazine"}},
    {"www.youtube.com", {"YouTube"}},
};

// The text without white space and without the separators titles set a site's name apart with,
// ASCII letters in lower case.
std::string bareTitle(const std::string& text) {
    std::string out;
    for (const std::string& word : splitWords(text)) out += word;
    for (const char* separator : {"|", "-", ":", "\u2013", "\u2014", "\uff5c", "\uff1a", "_", "\u30fb", "\u3001"}) {
        for (std::size_t at = out.find(separator); at != std::string::npos; at = out.find(separator)) {
            out.erase(at, std::string_view(separator).size());
        }
    }
    return qb::toLowerAscii(out);
}

// No book's title is its site's name, nor starts or ends with it; so no two articles of one site
// share a file name because of the site's name.
TEST(NamedPages, NoTitleIsOrKeepsTheSitesName) {
    std::map<std::string, std::string> fileNames;
    for (const NamedArticle& n : namedArticles()) {
        const auto names = kSiteNames.find(n.page.page);
        ASSERT_NE(names, kSiteNames.end()) << n.page.page << " has no site names";
        const std::string title = bareTitle(n.article.title);
        const std::string fileName =
            qb::output::expandFilenameTemplate(n.article, qb::OutputFormat::epub, qb::FilenameSettings{});
        for (const std::string& name : names->second) {
            const std::string bare = bareTitle(name);
            EXPECT_FALSE(qb::saysSameWords(n.article.title, name)) << n.page.page << ": " << n.article.title;
            EXPECT_FALSE(title.size() > bare.size() && (title.starts_with(bare) || title.ends_with(bare)))
                << n.page.page << ": " << n.article.title << " keeps " << name;
            qb::Article named = n.article;
            named.title = name;
            EXPECT_NE(fileName, qb::output::expandFilenameTemplate(named, qb::OutputFormat::epub, qb::FilenameSettings{}))
                << n.page.page;
        }
        EXPECT_TRUE(fileNames.emplace(fileName, n.page.page).second) << fileName;
    }
    EXPECT_EQ(kSiteNames.size(), namedArticles().size());
}

TEST(SavedWebPages, KeepTheirWordsAndAgreeWithTheReferenceBodies) {
    double sum = 0;
    for (const std::string& name : qbtest::webPageNames()) {
        const auto dir = qbtest::webPagesDir() / name;
        const qb::Article a = extractPage(qbtest::readAll(dir / "source.html"), kWebPageUrl);
        const double f1 = wordF1(wordsOf(a.bodyHtml), wordsOf(qbtest::readAll(dir / "expected.html")));
        sum += f1;
        std::printf("%-32s F1 %.3f, %d words\n", name.c_str(), f1, a.wordCount);
        const auto floor = kWebWordFloors.find(name);
        ASSERT_NE(floor, kWebWordFloors.end()) << name << " has no floor";
        EXPECT_GE(a.wordCount, floor->second) << name;
    }
    const double mean = sum / static_cast<double>(kWebWordFloors.size());
    std::printf("mean F1 %.4f\n", mean);
    EXPECT_GE(mean, kMeanF1Floor);
}

}  // namespace
