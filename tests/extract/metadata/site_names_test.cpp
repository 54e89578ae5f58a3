// A site's names as its address and the page give them, compared loosely, and cut from titles.
#include "extract/metadata/site_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/metadata/address_site_names.h"
#include "extract/metadata/title_site_cut.h"

namespace {

using namespace qb::extract::detail;

TEST(SiteNames, AreComparedWithoutCaseSpacesPunctuationLegalOrShortForms) {
    struct Case {
        const char* name;
        const char* text;
        bool same;
    };
    const Case cases[] = {
        {"Pastebin", "PASTEBIN", true},
        {"pastebin.com", "Pastebin.com", true},
        {"BOOK☆WALKER", "bookwalker", true},
        {"Radio-Canada.ca", "radio canada ca", true},
        {"ＮＨＫ", "NHK", true},  // fullwidth Latin
        {"特定非営利活動法人 日本ネットワークセキュリティ協会（JNSA）", "NPO日本ネットワークセキュリティ協会", true},
        {"サンワサプライ株式会社", "サンワサプライ", true},
        {"サンワサプライ", "(株)サンワサプライ", true},
        {"Sanwa Supply", "Sanwa Supply Co., Ltd.", true},
        {"Wikipedia (en)", "Wikipedia", true},
        {"Harbour", "Harbour Inc.", true},
        // The nearest texts that are not the name.
        {"Pastebin", "Pastebin.com", false},
        {"Harbour Weekly", "Harbour Weekly's best of 2019", false},
        {"Apple", "Apple Pencil", false},
        {"Z", "Zinc", false},  // "inc" only as a word of its own
        {"Fast", "Fast Company", false},
        {"日本", "日本法人", false},  // "法人" goes only in front
        {"株式会社", "株式会社", true},  // a legal form alone stays what it is
        {"(en)", "en", true},
        {"CNN", "CNN Politics", false},
        {"Libération", "Liberation", false},
    };
    for (const Case& c : cases) {
        SiteNameSet site;
        site.add(c.name);
        EXPECT_EQ(site.names(c.text), c.same) << c.name << " / " << c.text;
    }
    SiteNameSet site;
    site.add("!!! ---");
    EXPECT_TRUE(site.empty()) << "a name without letters names nothing";
    EXPECT_FALSE(site.names(""));
    site.add(std::string(kMaxSiteNameBytes + 1, 'a'));
    EXPECT_TRUE(site.empty()) << "too long for a name";
}

// A legal form as companies write it; a surname that a short form spells is none. In a text all
// in capitals, capitals tell nothing: there only a form that no one is named reads as one.
TEST(SiteNames, ACompanyCarriesALegalForm) {
    struct Case {
        const char* text;
        bool company;
    };
    const Case cases[] = {
        {"Harbour Media Inc.", true}, {"Hafen Medien GmbH", true}, {"Harbour Media SAS", true},
        {"Harbour NGO", true},        {"株式会社ハーバー", true},    {"HARBOUR MEDIA INC.", true},
        {"HAFEN MEDIEN GMBH", true},  {"HARBOUR CO., LTD.", true},
        {"Thanh Ngo", false},         {"Ágnes Sas", false},         {"THANH NGO", false},
        {"ÁGNES SAS", false},         {"JANE DOE", false},          {"Jane Doe", false},
    };
    for (const Case& c : cases) EXPECT_EQ(hasLegalForm(c.text), c.company) << c.text;
}

TEST(SiteNames, OfAnAddress) {
    struct Case {
        const char* url;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"https://pastebin.com/Af0yDAW4", {"pastebin", "pastebin.com"}},
        {"http://www.asahi.com/articles/x.html", {"asahi", "asahi.com"}},
        {"https://www.sanwa.co.jp/news/index.html", {"sanwa", "sanwa.co.jp"}},
        {"https://sect.iij.ad.jp/d/2019/02/134052.html", {"iij", "iij.ad.jp", "sect.iij.ad.jp"}},
        {"http://ici.radio-canada.ca/nouvelle/1", {"radio-canada", "radio-canada.ca", "ici.radio-canada.ca"}},
        {"http://siliconexposed.blogspot.com/2016/05/x.html",
         {"siliconexposed", "siliconexposed.blogspot.com"}},
        {"https://github.com/steventroughtonsmith/marzipanify", {"github", "github.com"}},
        {"https://en.wikipedia.org/wiki/New_Zealand", {"wikipedia", "wikipedia.org", "en.wikipedia.org"}},
        {"https://ma.ttias.be/cronweekly/issue-130/", {"ttias", "ttias.be", "ma.ttias.be"}},
        {"http://fakehost/test/page.html", {"fakehost"}},
        {"http://127.0.0.1:8080/page", {}},
        {"http://[::1]/page", {}},
        {"/relative/page.html", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(addressSiteNames(c.url), c.names) << c.url;
}

TEST(SiteNames, AreCutFromTitlesWhereASeparatorSetsThemApart) {
    SiteNameSet site;
    for (const char* name : {"Pastebin.com", "朝日新聞デジタル", "サンワサプライ株式会社", "phpspot開発日誌", "Silicon Exposed",
                             "BOOK☆WALKER", "الجزيرة نت", "Медуза"}) {
        site.add(name);
    }
    struct Case {
        const char* title;
        const char* cut;
    };
    const Case cases[] = {
        {"atg 1700 - Pastebin.com", "atg 1700"},
        {"atg 1700 -Pastebin.com", "atg 1700"},
        {"atg 1700 | Pastebin.com", "atg 1700"},
        {"Pastebin.com — atg 1700", "atg 1700"},
        {"受賞：朝日新聞デジタル", "受賞"},
        {"受賞 ： 朝日新聞デジタル", "受賞"},
        {"発売。｜サンワサプライ株式会社", "発売。"},
        {"発売 ・ サンワサプライ", "発売"},
        {"発売、サンワサプライ株式会社", "発売"},
        {"「Treeviz」:phpspot開発日誌", "「Treeviz」"},
        {"Silicon Exposed: Open Verilog flow", "Open Verilog flow"},
        {"Silicon Exposed » Open Verilog flow", "Open Verilog flow"},
        {"食堂 - 電子書籍 - BOOK☆WALKER -", "食堂 - 電子書籍"},  // a separator at the very end
        {"atg - Pastebin.com | 朝日新聞デジタル", "atg"},  // two names, one after the other
        {"عنوان المقال | الجزيرة نت", "عنوان المقال"},  // right to left
        {"Новости недели — МЕДУЗА", "Новости недели"},
        // What is not the site's name stays.
        {"atg 1700 - Pastebin.com - Archive", "atg 1700 - Pastebin.com - Archive"},  // not at an end
        {"atg 1700 Pastebin.com", "atg 1700 Pastebin.com"},  // no separator
        {"Silicon-Exposed", "Silicon-Exposed"},  // a hyphen inside a word
        {"Silicon Exposed's best posts", "Silicon Exposed's best posts"},
        {"Pastebin.com", "Pastebin.com"},  // only the name: nothing is left to be the title
        {"Pastebin.com - ", "Pastebin.com - "},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cutSiteName(c.title, site), c.cut) << c.title;
    EXPECT_EQ(cutSiteName("atg 1700 - Pastebin.com", SiteNameSet{}), "atg 1700 - Pastebin.com");
}

// A hostile title of millions of separators costs no more than a short one, and the name at its
// end still goes.
TEST(SiteNames, LongTitlesAreCutInBoundedWork) {
    SiteNameSet site;
    site.add("Pastebin.com");
    std::string title;
    for (int i = 0; i < 500000; ++i) title += "a | ";
    title += "Pastebin.com";
    const std::string cut = cutSiteName(title, site);
    EXPECT_EQ(cut.size(), title.size() - std::string(" | Pastebin.com").size());
    const std::string names = std::string(200000, 'x') + " | " + std::string(200000, 'y');
    EXPECT_EQ(cutSiteName(names, site), names);
}

}  // namespace
