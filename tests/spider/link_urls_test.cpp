/*
 * Pins the helpers that turn page titles into file name stems and raw links into one comparable
 * address. Tables pair an input with its expected output and print the input when a row fails, so
 * a new rule is pinned by adding a row.
 */
#include "spider/link_urls.h"

#include <gtest/gtest.h>

namespace {

namespace sp = qb::spider;

// Accented Latin letters fold to ASCII, runs of other characters become one underscore, and a
// combining mark vanishes without leaving one. The last row shows the limit of 48: 47 letters and
// the separator fill it, and the trailing separator is then dropped.
TEST(PageSlug, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"Z\xC3\xBCrich", "zurich"},
        {"\xC5\x92uvre", "oeuvre"},
        {"Stra\xC3\x9F" "e", "strasse"},
        {"\xC3\x9E\xC3\xB3r", "thor"},
        {"\xC3\x85ngstr\xC3\xB6m", "angstrom"},
        {"\xC4\xB0stanbul", "istanbul"},
        {"Hello, World!", "hello_world"},
        {"Foo__Bar", "foo_bar"},
        {"1984 (novel)", "1984_novel"},
        {"A+B", "a_b"},
        {"2\xC3\x97" "3", "2_3"},
        {"\xC4\xB2ssel", "ssel"},
        {"e\xCC\x81x", "ex"},
        {"", "page"},
        {"\xC3\xB7", "page"},
        {"\xE6\x9D\xB1\xE4\xBA\xAC", "page"},
        {std::string(60, 'A'), std::string(48, 'a')},
        {std::string(47, 'b') + " cdef", std::string(47, 'b')},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sp::pageSlug(in), out) << in;
}

// Tracking parameters go whatever their case, even when percent-encoded: %75 is "u", so the name
// reads utm_source. An empty result marks a link that is no web page.
TEST(NormalizeLinkUrl, WithABase) {
    const std::string base = "https://host/dir/page";
    const std::pair<std::string, std::string> cases[] = {
        {"  /a/b/?utm_source=x&id=5&FBCLID=1#top ", "https://host/a/b?id=5"},
        {"/x?q=a+b&&utm_medium=y&Ref_Src=z&k", "https://host/x?q=a+b&k"},
        {"/x?%75tm_source=1", "https://host/x"},
        {"other", "https://host/dir/other"},
        {"#top", ""},
        {"mailto:someone", ""},
        {"Tel:123", ""},
        {"ABOUT:blank", ""},
        {" javascript:x", ""},
        {"ftp://host/file", ""},
        {"", ""},
        {"https://Other.Example:443/p/?gclid=1&a=1", "https://other.example/p?a=1"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sp::normalizeLinkUrl(in, base), out) << in;
}

// With no base a relative link cannot be resolved and gives an empty string.
TEST(NormalizeLinkUrl, WithoutABase) {
    const std::pair<std::string, std::string> cases[] = {
        {"/page", ""},
        {"HTTP://HOST:80/x//", "http://host/x"},
        {"https://host", "https://host/"},
        {"https://host//", "https://host/"},
        {"https://host/a?utm_x=1#f", "https://host/a"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sp::normalizeLinkUrl(in, ""), out) << in;
}

TEST(StripWww, OnePrefixOnce) {
    EXPECT_EQ(sp::stripWww("https://WWW.Host/x"), "host");
    EXPECT_EQ(sp::stripWww("https://www2.host"), "www2.host");
    EXPECT_EQ(sp::stripWww("https://www.www.host"), "www.host");
    EXPECT_EQ(sp::stripWww("not a url"), "");
}

// Text that does not parse as an address counts as a file.
TEST(LooksLikeFileUrl, ByThePathOnly) {
    for (const char* u : {"https://h/a.PDF", "https://h/a.tar.gz", "https://h/p.jpeg", "https://h/d.json",
                          "https://h/report.pdf?download=1", "not a url"})
        EXPECT_TRUE(sp::looksLikeFileUrl(u)) << u;
    for (const char* u : {"https://h/page.html", "https://h/jpeg", "https://h/download?file=a.pdf", "https://h/"})
        EXPECT_FALSE(sp::looksLikeFileUrl(u)) << u;
}

}  // namespace
