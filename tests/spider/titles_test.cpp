/*
 * Checks the steps between a raw Wikipedia link and a clean article title: decoding, normalising,
 * following a redirect, ruling out pages that are not articles, and building the address again.
 * Most tests are tables of input and expected output. The redirect table is shared by the whole
 * process, so the tests that write to it use made-up language codes to keep their entries apart
 * from others.
 */
#include "spider/redirects.h"
#include "spider/titles.h"
#include "spider/utf8.h"
#include "spider/wiki_link.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace sp = qb::spider;

TEST(Utf8, EncodeAndLenientDecode) {
    // One code point for each encoded length, from one byte to four.
    EXPECT_EQ(sp::utf8Encode(0x41), "A");
    EXPECT_EQ(sp::utf8Encode(0xFC), "\xC3\xBC");
    EXPECT_EQ(sp::utf8Encode(0x20AC), "\xE2\x82\xAC");
    EXPECT_EQ(sp::utf8Encode(0x1F600), "\xF0\x9F\x98\x80");
    EXPECT_EQ(sp::utf8Decode("Z\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"), (std::u32string{U'Z', 0xFC, 0x20AC, 0x1F600}));
    // Stray continuation bytes, bytes F8 to FF and cut-off sequences are skipped one byte at a time.
    EXPECT_EQ(sp::utf8Decode("a\x80\xFF" "b\xC3"), (std::u32string{U'a', U'b'}));
    // The lead byte lacks its third byte and is skipped, then 82 is a stray continuation byte and
    // is skipped as well.
    EXPECT_EQ(sp::utf8Decode("\xE2\x82"), U"");
    // The decoder does not require the following bytes to be continuation bytes; it takes their
    // low six bits. E2 gives 2, "A" (41) gives 1 and "B" (42) gives 2, which makes 2 * 4096 + 1 *
    // 64 + 2 = 0x2042.
    EXPECT_EQ(sp::utf8Decode("\xE2" "AB"), (std::u32string{0x2042}));
}

TEST(NormalizeTitle, Table) {
    // Runs of underscores and white space become one space, the ends are trimmed, and the first
    // letter is raised. The distance to the capital differs by range: é to É is 0x20 down, ž to Ž
    // is one down, and ÿ (U+00FF) jumps up to Ÿ (U+0178). Greek letters are left as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"  foo__bar \t baz_ ", "Foo bar baz"},
        {"", ""},
        {"___", ""},
        {" \t ", ""},
        {"iPhone", "IPhone"},
        {"foo Bar", "Foo Bar"},
        {"\xC3\xA9" "clair", "\xC3\x89" "clair"},          // éclair -> Éclair
        {"\xC3\xBF", "\xC5\xB8"},                          // ÿ -> Ÿ
        {"\xC5\xBE", "\xC5\xBD"},                          // ž -> Ž
        {"\xC4\xBA", "\xC4\xB9"},                          // ĺ -> Ĺ
        {"\xC4\xB1", "\xC4\xB1"},                          // ı stays
        {"\xC3\x9F", "\xC3\x9F"},                          // ß stays
        {"\xC3\xB7", "\xC3\xB7"},                          // ÷ stays
        {"\xCE\xB1", "\xCE\xB1"},                          // α stays
        {"\xC2\xA0" "a", "\xC2\xA0" "a"},                  // no-break space is kept
        {"\x80" "abc", "\x80" "abc"},                      // no whole first sequence: bytes kept
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sp::normalizeTitle(in), out) << in;
}

TEST(Redirects, RememberAndLookUpOneStep) {
    // Both titles are the same once normalised, so the lookup must give the title back unchanged.
    sp::rememberRedirect("tx", "foo", "Foo");
    EXPECT_EQ(sp::lookupRedirect("tx", "Foo"), "Foo");
    sp::rememberRedirect("tx", "", "Bar");
    // The target is empty after normalising and must not replace "Bar".
    sp::rememberRedirect("tx", "Bar", " _ ");
    EXPECT_EQ(sp::lookupRedirect("tx", "Bar"), "Bar");

    sp::rememberRedirect("tx", "Old_name", "New name");
    EXPECT_EQ(sp::lookupRedirect("tx", "Old name"), "New name");
    // Entries are kept apart by language, and a title without an entry comes back as it was given.
    EXPECT_EQ(sp::lookupRedirect("ty", "Old name"), "Old name");
    // Storing normalises the title but looking up does not, so callers have to pass a normalised
    // title to find an entry.
    EXPECT_EQ(sp::lookupRedirect("tx", "Old_name"), "Old_name");
    // "old name" normalises to the same key as "Old_name", and the later target wins.
    sp::rememberRedirect("tx", "old name", "Newer name");
    EXPECT_EQ(sp::lookupRedirect("tx", "Old name"), "Newer name");

    sp::rememberRedirect("tx", "A", "B");
    sp::rememberRedirect("tx", "B", "C");
    // The chain A to B to C is followed for one step only; a caller that wants C must look up
    // again.
    EXPECT_EQ(sp::lookupRedirect("tx", "A"), "B");
}

TEST(Redirects, SharedSafelyBetweenThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                sp::rememberRedirect("tz", "From " + std::to_string(t) + " " + std::to_string(i), "To " + std::to_string(i));
                // The result is not needed. The call reads the titles that thread 0 may be writing
                // at that moment, so reads and writes overlap.
                sp::lookupRedirect("tz", "From 0 " + std::to_string(i));
            }
        });
    for (auto& t : threads) t.join();
    // Checked after the join, when the last entry of the last thread (t = 3, i = 199) is certain
    // to be stored.
    EXPECT_EQ(sp::lookupRedirect("tz", "From 3 199"), "To 199");
}

TEST(NonArticleTitle, Table) {
    // Case, underscores and spaces around the prefix do not matter. A prefix ending in the word
    // "talk" counts even when the rest is unknown, as in "Foo talk:Bar".
    for (const char* t : {"Talk:Foo", "User_talk:Foo", "Category:Birds", "WP:NPOV", " help :Contents",
                          "Gadget definition:X", "Foo talk:Bar", "FILE:x.png", "Education_program:Y"})
        EXPECT_TRUE(sp::isNonArticleTitle(t)) << t;
    // A colon alone is not enough: the prefix must be a known one. "xtalk" is one word, not
    // something followed by "talk", and ":Foo" has an empty prefix.
    for (const char* t : {"Foo:Bar", ":Foo", "Foo", "Talk", "xtalk:Y", "Star Wars: Episode I"})
        EXPECT_FALSE(sp::isNonArticleTitle(t)) << t;
}

TEST(WikiArticleUrl, KeepsSlashAndColonEncodesTheRest) {
    // Spaces become underscores. The apostrophe and the brackets stay readable too, while "&",
    // "+", "?" and "%" are encoded because they would change the meaning of the address.
    const std::pair<std::string, std::string> cases[] = {
        {"K\xC3\xB6ln", "/wiki/K%C3%B6ln"},   {"AC/DC", "/wiki/AC/DC"},   {"Help:Contents", "/wiki/Help:Contents"},
        {"Rock & roll", "/wiki/Rock_%26_roll"}, {"A+B", "/wiki/A%2BB"}, {"What?", "/wiki/What%3F"},
        {"50%", "/wiki/50%25"},               {"It's (x)", "/wiki/It's_(x)"},
    };
    for (const auto& [title, path] : cases) EXPECT_EQ(sp::wikiArticleUrl("de", title), "https://de.wikipedia.org" + path);
}

TEST(DecodeUrlTitle, OnlyCleanUtf8IsDecoded) {
    // If the decoded bytes are not valid UTF-8 the whole text comes back undecoded: "A%FFB" keeps
    // its escape. %C0%80 is an overlong form, which UTF-8 forbids. A plus sign stays a plus sign
    // here.
    const std::pair<std::string, std::string> cases[] = {
        {"K%C3%B6ln", "K\xC3\xB6ln"}, {"100%25", "100%"}, {"A%FFB", "A%FFB"}, {"%C3", "%C3"},
        {"a+b", "a+b"},               {"%zz", "%zz"},     {"", ""},           {"%C0%80", "%C0%80"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sp::decodeUrlTitle(in), out) << in;
}

TEST(ResolveWikiLink, Table) {
    using K = sp::WikiLinkKind;
    // Only an article fills in lang and title, and only an article or a fragment link fills in the
    // fragment. In the query form a plus sign means a space, so title=Foo+bar gives "Foo bar".
    // Hosts without a language label give "en". Links to edit forms, old revisions and differences
    // give none, even when they name an article. The host must end in wikipedia.org, so
    // wikipedia.org.evil.com is external.
    const struct {
        std::string href;
        K kind;
        std::string lang, title, fragment;
    } cases[] = {
        {"#History", K::fragment, "", "", "History"},
        {"#", K::fragment, "", "", ""},
        {"/wiki/Foo_bar#Early_life", K::article, "en", "Foo bar", "Early_life"},
        {"./Foo", K::article, "en", "Foo", ""},
        {"Foo", K::article, "en", "Foo", ""},
        {"/w/index.php?title=Foo+bar", K::article, "en", "Foo bar", ""},
        {"https://de.m.wikipedia.org/wiki/Berlin", K::article, "de", "Berlin", ""},
        {"//fr.wikipedia.org/wiki/Caf%C3%A9#Histoire_%C3%A9", K::article, "fr", "Caf\xC3\xA9", "Histoire_\xC3\xA9"},
        {"https://m.wikipedia.org/wiki/Paris", K::article, "en", "Paris", ""},
        {"https://wikipedia.org/wiki/paris", K::article, "en", "Paris", ""},
        {"HTTP://EN.WIKIPEDIA.ORG:8080/wiki/AC/DC", K::article, "en", "AC/DC", ""},
        {"/w/index.php?title=Foo&action=edit", K::none, "", "", ""},
        {"/w/index.php?title=Foo&action=edit&redlink=1", K::none, "", "", ""},
        {"/wiki/Foo?oldid=5", K::none, "", "", ""},
        {"/wiki/Foo?redlink=1", K::none, "", "", ""},
        {"/wiki/Foo?diff=7", K::none, "", "", ""},
        {"/wiki/Foo?veaction=edit", K::none, "", "", ""},
        {"/wiki/Talk:Foo", K::none, "", "", ""},
        {"/wiki/Special:Random", K::none, "", "", ""},
        {"/wiki/", K::none, "", "", ""},
        {"/w/index.php", K::none, "", "", ""},
        {" VBScript:x ", K::none, "", "", ""},
        {"data:text/html,x", K::none, "", "", ""},
        {"", K::none, "", "", ""},
        {"https://example.com/wiki/Foo", K::external, "", "", ""},
        {"https://wikipedia.org.evil.com/wiki/Foo", K::external, "", "", ""},
        {"ftp://en.wikipedia.org/wiki/Foo", K::external, "", "", ""},
    };
    for (const auto& c : cases) {
        const sp::WikiLink l = sp::resolveWikiLink(c.href, "en");
        EXPECT_EQ(l.kind, c.kind) << c.href;
        EXPECT_EQ(l.lang, c.lang) << c.href;
        EXPECT_EQ(l.title, c.title) << c.href;
        EXPECT_EQ(l.fragment, c.fragment) << c.href;
    }
    EXPECT_EQ(sp::resolveWikiLink("Foo", "de").lang, "de") << "relative links stay in the page's edition";
}

TEST(ResolveWikiLink, AHostFarLongerThanAnyNameIsOutside) {
    // A page may hold a link whose host runs to hundreds of kilobytes.
    const std::string label(300000, 'a');
    // The first host has the right ending and is still external because of its length; the second
    // does not have that ending at all.
    EXPECT_EQ(sp::resolveWikiLink("https://" + label + ".wikipedia.org/wiki/Foo", "en").kind, sp::WikiLinkKind::external);
    EXPECT_EQ(sp::resolveWikiLink("https://" + label + "/wiki/Foo", "en").kind, sp::WikiLinkKind::external);
}

}  // namespace
