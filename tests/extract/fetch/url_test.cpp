#include "extract/fetch/url.h"
#include "extract/fetch/url_query.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using qb::extract::detail::escapeUrlChars;
using qb::extract::detail::formatUrl;
using qb::extract::detail::parseUrl;
using qb::extract::detail::ParsedUrl;
using qb::extract::detail::resolveHttpUrl;
using qb::extract::detail::resolveUrl;
using qb::extract::detail::urlHost;
using qb::extract::detail::urlScheme;

struct ParseCase {
    const char* input;
    ParsedUrl expected;
    const char* formatted;
};

TEST(ParseUrl, SplitsIntoCanonicalParts) {
    const ParseCase cases[] = {
        {"HTTP://Example.COM:080", {"http", "", "example.com", "", "/", "", "", false, false}, "http://example.com/"},
        {"https://example.com:443/a", {"https", "", "example.com", "", "/a", "", "", false, false},
         "https://example.com/a"},
        {"http://example.com:443/", {"http", "", "example.com", "443", "/", "", "", false, false},
         "http://example.com:443/"},
        {"http://h:0000/", {"http", "", "h", "0", "/", "", "", false, false}, "http://h:0/"},
        {"http://h:65535/", {"http", "", "h", "65535", "/", "", "", false, false}, "http://h:65535/"},
        {"http://h:/x", {"http", "", "h", "", "/x", "", "", false, false}, "http://h/x"},
        {"http://h:000000000081/", {"http", "", "h", "81", "/", "", "", false, false}, "http://h:81/"},
        // Path, query, fragment and userinfo keep their case and their escapes.
        {"HTTPS://User:PW@Host.Example/A%2fB?Q=1#Frag",
         {"https", "User:PW", "host.example", "", "/A%2fB", "Q=1", "Frag", true, true},
         "https://User:PW@host.example/A%2fB?Q=1#Frag"},
        // Userinfo runs to the last "@".
        {"http://a@b@host/", {"http", "a@b", "host", "", "/", "", "", false, false}, "http://a@b@host/"},
        {"http://host/p?a#b?c", {"http", "", "host", "", "/p", "a", "b?c", true, true}, "http://host/p?a#b?c"},
        {"http://host?", {"http", "", "host", "", "/", "", "", true, false}, "http://host/?"},
        {"http://host#", {"http", "", "host", "", "/", "", "", false, true}, "http://host/#"},
        {"http://host/a b?c d#e f", {"http", "", "host", "", "/a b", "c d", "e f", true, true},
         "http://host/a b?c d#e f"},
        {"http://host/a/../b/./c", {"http", "", "host", "", "/a/../b/./c", "", "", false, false},
         "http://host/a/../b/./c"},
        {"ftp://files.example", {"ftp", "", "files.example", "", "", "", "", false, false}, "ftp://files.example"},
        {"ftp://files.example:80", {"ftp", "", "files.example", "80", "", "", "", false, false},
         "ftp://files.example:80"},
        {"svn+ssh.x-y://host", {"svn+ssh.x-y", "", "host", "", "", "", "", false, false}, "svn+ssh.x-y://host"},
        {"http://[::1]:8080/x", {"http", "", "[::1]", "8080", "/x", "", "", false, false}, "http://[::1]:8080/x"},
        {"http://[FE80::1]", {"http", "", "[fe80::1]", "", "/", "", "", false, false}, "http://[fe80::1]/"},
        {"http://fe80::1/", {"http", "", "fe80:", "1", "/", "", "", false, false}, "http://fe80::1/"},
        {"http:///path", {"http", "", "", "", "/path", "", "", false, false}, "http:///path"},
        {"http://h\xC3\xA9.example/", {"http", "", "h\xC3\xA9.example", "", "/", "", "", false, false},
         "http://h\xC3\xA9.example/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto parsed = parseUrl(c.input);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->scheme, c.expected.scheme);
        EXPECT_EQ(parsed->userinfo, c.expected.userinfo);
        EXPECT_EQ(parsed->host, c.expected.host);
        EXPECT_EQ(parsed->port, c.expected.port);
        EXPECT_EQ(parsed->path, c.expected.path);
        EXPECT_EQ(parsed->query, c.expected.query);
        EXPECT_EQ(parsed->fragment, c.expected.fragment);
        EXPECT_EQ(parsed->hasQuery, c.expected.hasQuery);
        EXPECT_EQ(parsed->hasFragment, c.expected.hasFragment);
        EXPECT_EQ(formatUrl(*parsed), c.formatted);
        // The canonical form is stable.
        auto again = parseUrl(formatUrl(*parsed));
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(formatUrl(*again), c.formatted);
    }
}

TEST(ParseUrl, RejectsWhatIsNotAnAbsoluteUrl) {
    const char* cases[] = {
        "",
        "example.com",
        "mailto:someone@example.com",
        "javascript:alert(1)",
        "://example.com",
        " http://example.com",  // nothing is trimmed
        "1http://example.com",
        "ht_tp://example.com",
        "http://h:65536/",
        "http://h:1000000/",
        "http://h:8o/",
        "http://h:-1/",
        "http://ho%73t/",
        "http://ho^st/",
        "http://ho|st/",
        "http://ho st/",
        "http://ho\tst/",
        "http://ho<st/",
        "http://ho\\st/",
        "http://[::1/",
        "http://[::1]x/",
        "http://[::1]x:80/",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(parseUrl(c).has_value());
    }
    EXPECT_FALSE(parseUrl(std::string("http://ho\0st/", 13)).has_value());
}

TEST(UrlHost, GivesLowerCaseHostOrEmpty) {
    EXPECT_EQ(urlHost("https://WWW.Example.org:8443/x"), "www.example.org");
    EXPECT_EQ(urlHost("http://[::1]/"), "[::1]");
    EXPECT_EQ(urlHost("/relative/path"), "");
    EXPECT_EQ(urlHost("mailto:a@b.c"), "");
}

TEST(EscapeUrlChars, EncodesOnlyWhatAUriMayNotHold) {
    EXPECT_EQ(escapeUrlChars("a b"), "a%20b");
    EXPECT_EQ(escapeUrlChars("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(escapeUrlChars(std::string("\x00\x1F\x7F", 3)), "%00%1F%7F");
    EXPECT_EQ(escapeUrlChars("\"<>\\^`{|}"), "%22%3C%3E%5C%5E%60%7B%7C%7D");
    EXPECT_EQ(escapeUrlChars("/a%20b?c=d&e#f~!$'()*+,;=:@[]"), "/a%20b?c=d&e#f~!$'()*+,;=:@[]");
}

struct ResolveCase {
    const char* reference;
    const char* base;
    const char* expected;
};

TEST(ResolveUrl, ResolvesReferencesAgainstTheBase) {
    const ResolveCase cases[] = {
        {"", "http://a/b", ""},
        {"#top", "http://a/b", "#top"},
        {"x/y", "", "x/y"},
        {"c", "http://a/b/", "http://a/b/c"},
        {"../../../x", "http://a/b/c/d", "http://a/x"},
        {"./p/../q", "http://a/b/c", "http://a/b/q"},
        {"/root", "http://a/b/c?q#f", "http://a/root"},
        {"?q2", "http://a/b?q#f", "http://a/b?q2"},
        {"//cdn.example/i.png", "http://a/b", "http://cdn.example/i.png"},
        {"//cdn.example/i.png", "https://a/b", "https://cdn.example/i.png"},
        {"//cdn.example/i.png", "not a url", "https://cdn.example/i.png"},
        {"HTTP://Other.Example:80", "https://a/", "http://other.example/"},
        {"https://Other.Example:443/p", "http://a/", "https://other.example/p"},
        {"a b.html", "http://a/dir/", "http://a/dir/a%20b.html"},
        {"caf\xC3\xA9", "http://a/", "http://a/caf%C3%A9"},
        {"x", "http://A.Example:80/dir/page", "http://a.example/dir/x"},
        {"mailto:me@example.com", "http://a/", "mailto:me@example.com"},
        {"javascript:alert(1)", "http://a/", "javascript:alert(1)"},
        // A base with a blank, "|" or non-ASCII letters still resolves (a page at /wiki/Käse).
        {"b.png", "http://a/my dir/page", "http://a/my%20dir/b.png"},
        {"x", "http://a/p|q/r", "http://a/p%7Cq/x"},
        {"/static/Kase.jpg", "https://de.wikipedia.org/wiki/K\xC3\xA4se", "https://de.wikipedia.org/static/Kase.jpg"},
        {"Milch", "https://de.wikipedia.org/wiki/K\xC3\xA4se", "https://de.wikipedia.org/wiki/Milch"},
        {"?action=edit", "https://de.wikipedia.org/wiki/K\xC3\xA4se", "https://de.wikipedia.org/wiki/K%C3%A4se?action=edit"},
        // Non-web results come back as the resolver wrote them.
        {"x", "relative/base", "relative/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reference) + " against " + c.base);
        EXPECT_EQ(resolveUrl(c.reference, c.base), c.expected);
    }
}

TEST(ResolveUrl, RefusedReferenceComesBackUnescaped) {
    // A relative reference whose first segment holds a colon cannot be resolved.
    EXPECT_EQ(resolveUrl(" javascript:alert(1)", "http://a/"), " javascript:alert(1)");
}

TEST(UrlScheme, ReadsTheSchemeLikeABrowser) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://a/", "http"},
        {"HTTPS://a/", "https"},
        {"JavaScript:alert(1)", "javascript"},
        {" \x01javascript:alert(1)", "javascript"},
        {"java\tscr\nipt:alert(1)", "javascript"},
        {"data:text/html,x", "data"},
        {"vbscript:x", "vbscript"},
        {"relative/path", ""},
        {"/abs:path", ""},
        {"?a:b", ""},
        {"#x:y", ""},
        {"1abc:x", ""},
        {"", ""},
        {":x", ""},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(urlScheme(input), expected);
    }
}

TEST(ResolveHttpUrl, NeverYieldsAnythingButWebUrls) {
    // Relative links on a page whose base is not a web URL must not become script or file URLs.
    const ResolveCase refused[] = {
        {"x", "javascript:alert(1)", nullptr},
        {"x", "data:text/html,abc", nullptr},
        {"x", "file:///etc/", nullptr},
        {"x", "vbscript:foo", nullptr},
        {"//evil.example/x", "file:///etc/", nullptr},
        {"x", "", nullptr},
        {"x", "relative/base", nullptr},
        {"javascript:alert(1)", "http://a/", nullptr},
        {" javascript:alert(1)", "http://a/", nullptr},
        {"java\tscript:alert(1)", "http://a/", nullptr},
        {"data:text/html,x", "https://a/", nullptr},
        {"file:///etc/passwd", "https://a/", nullptr},
        {"mailto:me@example.com", "https://a/", nullptr},
        {"#anchor", "https://a/", nullptr},
        {"", "https://a/", nullptr},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.reference) + " against " + c.base);
        EXPECT_FALSE(resolveHttpUrl(c.reference, c.base).has_value());
    }
    const ResolveCase accepted[] = {
        {"x", "http://a/b/", "http://a/b/x"},
        {"//cdn.example/i", "https://a/", "https://cdn.example/i"},
        {"HTTPS://B.example:443", "http://a/", "https://b.example/"},
        {"a b", "https://a/", "https://a/a%20b"},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(std::string(c.reference) + " against " + c.base);
        auto resolved = resolveHttpUrl(c.reference, c.base);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(*resolved, c.expected);
    }
}

TEST(UrlQuery, PiecesKeysValuesAndDropping) {
    using qb::extract::detail::queryPieceKey;
    using qb::extract::detail::queryPieces;
    using qb::extract::detail::queryPieceValue;
    using qb::extract::detail::withoutQueryPieces;
    EXPECT_EQ(queryPieces("a=1&&b"), (std::vector<std::string>{"a=1", "", "b"}));
    EXPECT_EQ(queryPieces(""), (std::vector<std::string>{""}));
    EXPECT_EQ(queryPieces("a&"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(queryPieceKey("Utm%5Fsource=x=y"), "Utm_source");
    EXPECT_EQ(queryPieceValue("t=A+b%20c=d"), "A b c=d");
    EXPECT_EQ(queryPieceKey("flag"), "flag");
    EXPECT_EQ(queryPieceValue("flag"), "");
    const auto isSecret = [](const std::string& key) { return key == "secret"; };
    EXPECT_EQ(withoutQueryPieces("&a=1&SECRET=2&&Se%63ret&b&", isSecret), "a=1&b");
    EXPECT_EQ(withoutQueryPieces("secret=1", isSecret), "");
}

TEST(ResolveUrl, IsSafeFromSeveralThreads) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 500; ++i) {
                std::string ref = "p" + std::to_string(i);
                if (resolveUrl(ref, "http://Host" + std::to_string(t) + ".example/d/") !=
                    "http://host" + std::to_string(t) + ".example/d/" + ref) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
