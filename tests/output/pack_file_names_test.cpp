/*
 * Checks how assignPageFileNames settles the output file name of a pack's pages, using small packs
 * built in memory. Each test fills a Pack, calls the function and reads three parts of its result:
 * the pages with their final names in pack order, the map from replaced stored names to new ones,
 * and the external links without repeats. The cases cover stored names that are kept or replaced,
 * pages that are left out, and a pack with an unnamed finished page, where the links in the page
 * bodies change too.
 */
#include "output/pack_file_names.h"

#include <gtest/gtest.h>

#include "support/pack_samples.h"

using qb::output::assignPageFileNames;

namespace {

// Defaults to a finished page with a short body, so a test spells out only what differs. An empty
// fileName stands for a page that has not been named yet.
qb::PackPage stored(const std::string& key, const std::string& fileName, const std::string& body = "<p>x</p>",
                    qb::PackPageState state = qb::PackPageState::done) {
    qb::PackPage page = qbtest::articlePage(key, key, "https://en.wikipedia.org/wiki/" + key, body);
    page.state = state;
    page.fileName = fileName;
    return page;
}

std::vector<std::string> names(const qb::output::PackFileNames& r) {
    std::vector<std::string> out;
    for (const auto& p : r.pages) out.push_back(p.fileName);
    return out;
}

}  // namespace

TEST(PackFileNames, StoredNamesKeptUnsafeOrReservedOnesReplaced) {
    qb::Pack pack;
    pack.pages = {stored("Alan Turing", "alan_turing.xhtml"), stored("Enigma", "enigma_machine.xhtml")};
    auto r = assignPageFileNames(pack);
    EXPECT_EQ(names(r), (std::vector<std::string>{"alan_turing.xhtml", "enigma_machine.xhtml"}));
    EXPECT_TRUE(r.newFileNames.empty());

    // Pages are named in pack order, so the order here matters. Both index names end up as the
    // reserved index.xhtml once the extension is lower case: the first becomes index-page.xhtml,
    // the second finds that taken and gets -2. Case counts in the rest of the name: Enigma.xhtml
    // and enigma.xhtml stand side by side.
    pack.pages = {stored("Index", "index.xhtml"),
                  stored("Index two", "index.XHTML"),
                  stored("My page", "my page.xhtml"),
                  stored("Notes", "Notes"),
                  stored("Enigma", "Enigma.XHTML"),
                  stored("Caf\xC3\xA9", "caf\xC3\xA9.xhtml"),
                  stored("Dot", ".xhtml"),
                  stored("Dash", "-x.xhtml"),
                  stored("Again", "enigma.xhtml"),
                  stored("Again2", "Enigma.xhtml"),
                  stored("Nav", "nav.xhtml")};
    r = assignPageFileNames(pack);
    EXPECT_EQ(names(r), (std::vector<std::string>{"index-page.xhtml", "index-page-2.xhtml", "my_page.xhtml",
                                                  "Notes.xhtml", "Enigma.xhtml", "cafe.xhtml", "dot.xhtml",
                                                  "dash.xhtml", "enigma.xhtml", "Enigma-page.xhtml", "nav-page.xhtml"}));
    // Nine entries for eleven pages: enigma.xhtml kept its name, and Enigma.xhtml has no entry
    // although its page was renamed.
    const std::map<std::string, std::string> expected = {
        {"index.xhtml", "index-page.xhtml"}, {"index.XHTML", "index-page-2.xhtml"}, {"my page.xhtml", "my_page.xhtml"},
        {"Notes", "Notes.xhtml"},           {"Enigma.XHTML", "Enigma.xhtml"},       {"caf\xC3\xA9.xhtml", "cafe.xhtml"},
        {".xhtml", "dot.xhtml"},             {"-x.xhtml", "dash.xhtml"},             {"nav.xhtml", "nav-page.xhtml"}};
    // Enigma.xhtml is now the name of the page stored as Enigma.XHTML: links to it stay there.
    EXPECT_EQ(r.newFileNames, expected);
}

TEST(PackFileNames, OnlyDonePagesWithArticlesAndOneEntryPerOldName) {
    qb::Pack pack;
    qb::PackPage noArticle = stored("Empty", "empty.xhtml");
    // The state stays done, so only the lack of an article can keep this page out.
    noArticle.article.reset();
    pack.pages = {stored("Failed", "failed.xhtml", "", qb::PackPageState::failed),
                  stored("Skipped", "skipped.xhtml", "", qb::PackPageState::skipped),
                  stored("Queued", "", "", qb::PackPageState::queued),
                  noArticle,
                  stored("A", "same.xhtml"),
                  stored("B", "same.xhtml")};
    const auto r = assignPageFileNames(pack);
    EXPECT_EQ(names(r), (std::vector<std::string>{"same.xhtml", "same-page.xhtml"}));
    // The second page's old name is the first one's final name: no entry that would redirect links to it.
    EXPECT_TRUE(r.newFileNames.empty());

    // With no page left to name, the external links are still returned, and the two equal ones
    // become one.
    pack.pages = {stored("F", "", "", qb::PackPageState::failed)};
    pack.externalLinks = {{"x", "X", "https://x.org/", "A"}, {"x", "X", "https://x.org/", "A"}};
    const auto none = assignPageFileNames(pack);
    EXPECT_TRUE(none.pages.empty());
    EXPECT_TRUE(none.newFileNames.empty());
    EXPECT_EQ(none.externalLinks.size(), 1u);
}

TEST(PackFileNames, AnUnnamedPageRewritesThePackFirst) {
    qb::Pack pack;
    pack.kind = qb::PackKind::wikipedia;
    pack.pages = {stored("Home", "", "<p><a href=\"/wiki/Away\">away</a> <a href=\"/wiki/Outside\">out</a></p>"),
                  stored("Away", "", "<p><a href=\"/wiki/Home\">home</a></p>"),
                  stored("Index", "", "<p>i</p>"),
                  stored("Gone", "", "", qb::PackPageState::failed)};
    // Away's body does not link to Outside, so its entry in the result can only come from this
    // stored list.
    pack.externalLinks = {{"Outside", "Outside", "https://en.wikipedia.org/wiki/Outside", "Home"},
                          {"Outside", "Outside", "https://en.wikipedia.org/wiki/Outside", "Away"}};
    const auto r = assignPageFileNames(pack);
    // Names come from the pages here, and the clash with index.xhtml is solved by _2, not by the
    // -page ending that stored names get.
    EXPECT_EQ(names(r), (std::vector<std::string>{"home.xhtml", "away.xhtml", "index_2.xhtml"}));
    EXPECT_TRUE(r.newFileNames.empty());
    EXPECT_NE(r.pages[0].article->bodyHtml.find("href=\"away.xhtml\""), std::string::npos);
    EXPECT_NE(r.pages[1].article->bodyHtml.find("href=\"home.xhtml\""), std::string::npos);
    // Stored (Home, Outside) and the rewriting's own (Home, Outside) are one link; (Away, Outside) stays.
    ASSERT_EQ(r.externalLinks.size(), 2u);
    EXPECT_EQ(r.externalLinks[0].fromKey, "Home");
    EXPECT_EQ(r.externalLinks[1].fromKey, "Away");
    // The pack itself is not changed.
    EXPECT_TRUE(pack.pages[0].fileName.empty());
}
