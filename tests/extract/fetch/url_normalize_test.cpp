/*
 * Pins down the URL helpers: normalizeUrl, which turns user text into a canonical web URL or
 * refuses it, isWikipediaArticleUrl, which answers yes or no, and parseWikipediaUrl, which
 * extracts language, title and host. The tests are mostly tables in which a null expectation means
 * that the input must be refused. All three functions take raw text, so the Wikipedia tables also
 * contain inputs without a scheme. The final test feeds very long inputs to normalizeUrl.
 */
#include "extract/fetch/url_normalize.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using qb::extract::isWikipediaArticleUrl;
using qb::extract::normalizeUrl;
using qb::extract::parseWikipediaUrl;

// Plain C strings let a null pointer stand for refusal, distinct from any string result.
struct NormalizeCase {
    // Must not be null, because expectNormalized builds a std::string from it for the trace.
    const char* input;
    const char* expected;  // nullptr: refused
};

void expectNormalized(const NormalizeCase& c) {
    SCOPED_TRACE(std::string("input: ") + c.input);
    auto result = normalizeUrl(c.input);
    if (c.expected == nullptr) {
        // The streamed dereference is evaluated only when the check fails, which is exactly when a
        // value exists.
        EXPECT_FALSE(result.has_value()) << *result;
    } else {
        // ASSERT leaves this helper before the dereference below, but the caller's loop still goes
        // on to the next row.
        ASSERT_TRUE(result.has_value());
        // Compares text, not pointers, since one side is a std::string.
        EXPECT_EQ(*result, c.expected);
    }
}

// A missing scheme becomes https, and a missing path becomes a slash. Scheme and host are
// lowercased, while path, query and fragment keep their case. A port is dropped only if it is the
// default of its scheme, so 80 goes for http and 8443 stays. The literal with "cher" is split
// because a hex escape takes in every hex digit that follows, and c is one.
TEST(NormalizeUrl, CompletesAndCanonicalisesUserText) {
    const NormalizeCase cases[] = {
        {"  https://example.com/a  ", "https://example.com/a"},
        {"\t\nexample.com/page\r\n", "https://example.com/page"},
        {"example.com", "https://example.com/"},
        {"//example.com/x", "https://example.com/x"},
        {"HTTP://Example.COM:80/A?B#C", "http://example.com/A?B#C"},
        {"HtTpS://example.com:443", "https://example.com/"},
        {"https://example.com:8443/", "https://example.com:8443/"},
        {"localhost:8080", "https://localhost:8080/"},
        {"http://localhost/", "http://localhost/"},
        {"http://[::1]:8080/x", "http://[::1]:8080/x"},
        {"http://example.com./", "http://example.com./"},
        {"http://b\xC3\xBC" "cher.example/", "http://b\xC3\xBC" "cher.example/"},
        {"1.5", "https://1.5/"},
        {"https://user:pw@example.com/", "https://user:pw@example.com/"},
    };
    for (const auto& c : cases) expectNormalized(c);
}

// Whitespace inside the text is refused, including the UTF-8 no-break and ideographic spaces.
// Schemes other than http and https are refused with or without slashes. A host needs a dot, with
// localhost and the bracketed IPv6 address of the previous test as exceptions, and may have no
// empty label before a dot and no percent escape. Port 99999 exceeds the 65535 maximum.
TEST(NormalizeUrl, RefusesWhatIsNotAWebUrl) {
    const NormalizeCase cases[] = {
        {"", nullptr},
        {"   \t ", nullptr},
        {"https://example.com/a b", nullptr},
        {"https://example.com/a\tb", nullptr},
        {"https://example.com/a\xC2\xA0"
         "b",
         nullptr},
        {"https://example.com/\xE3\x80\x80", nullptr},
        {"example.com another", nullptr},
        {"javascript:alert(1)", nullptr},
        {"JavaScript:alert(1)", nullptr},
        {"data:text/html,abc", nullptr},
        {"mailto:me@example.com", nullptr},
        {"file:/etc/passwd", nullptr},
        {"about:blank", nullptr},
        {"blob:https://x", nullptr},
        {"VBScript:x", nullptr},
        {"ftp:x", nullptr},
        {"tel:+123", nullptr},
        {"ftp://files.example.com/", nullptr},
        {"file:///etc/passwd", nullptr},
        {"chrome://settings", nullptr},
        {"intranet", nullptr},
        {"https://intranet/", nullptr},
        {"https://.example.com/", nullptr},
        {"https://a..example.com/", nullptr},
        {"https:///path", nullptr},
        {"https://ex ample.com", nullptr},
        {"https://ex%61mple.com/", nullptr},
        {"https://example.com:99999/", nullptr},
    };
    for (const auto& c : cases) expectNormalized(c);
}

// Parameter names are percent-decoded and compared without case, so UTM%5Fsource matches as
// utm_source. The utm_ prefix covers unknown endings such as utm_x, but a bare utm stays. Kept
// parameters retain their original spelling, as x=%41 shows. Empty parts vanish, and so does the
// question mark when nothing is left: the first row shrinks to a=1&b. The fragment is never
// filtered.
TEST(NormalizeUrl, RemovesTrackingParameters) {
    const NormalizeCase cases[] = {
        {"https://e.com/p?a=1&utm_source=x&&FBCLID=2&b", "https://e.com/p?a=1&b"},
        {"https://e.com/p?UTM%5Fsource=x&keep=1", "https://e.com/p?keep=1"},
        {"https://e.com/p?utm=1", "https://e.com/p?utm=1"},
        {"https://e.com/p?fb+clid=1", "https://e.com/p?fb+clid=1"},
        {"https://e.com/p?utm_source=a&utm_medium=b&gclid=c", "https://e.com/p"},
        {"https://e.com/p?utm_source=a#frag", "https://e.com/p#frag"},
        {"https://e.com/p?", "https://e.com/p"},
        {"https://e.com/p?&&", "https://e.com/p"},
        {"https://e.com/p?x=%41&y=a+b#utm_source=z", "https://e.com/p?x=%41&y=a+b#utm_source=z"},
        {"https://e.com/?__s=1&_hsenc=2&_hsmi=3&mc_cid=4&mc_eid=5&mkt_tok=6&oly_anon_id=7&oly_enc_id=8",
         "https://e.com/"},
        {"https://e.com/?dclid=1&gbraid=2&wbraid=3&msclkid=4&yclid=5&twclid=6&igshid=7&vero_id=8",
         "https://e.com/"},
        {"https://e.com/?wickedid=1&ref_src=2&spm=3&s_cid=4&cmpid=5&ncid=6&sr_share=7&utm_x", "https://e.com/"},
        {"https://e.com/?ref=1&spm2=2&s=3", "https://e.com/?ref=1&spm2=2&s=3"},
        {"https://e.com/?Gclid=1=2&q=%C3%A9", "https://e.com/?q=%C3%A9"},
    };
    for (const auto& c : cases) expectNormalized(c);
}

struct WikiCase {
    const char* input;
    bool article;
};

TEST(IsWikipediaArticleUrl, RecognisesArticlePathsOnTheDomain) {
    const WikiCase cases[] = {
        {"https://en.wikipedia.org/wiki/Alan_Turing", true},
        {"https://wikipedia.org/wiki/Alan_Turing", true},
        {"en.m.wikipedia.org/wiki/Alan_Turing", true},
        {"https://de.wikipedia.org/w/index.php?title=Berlin", true},
        {"https://de.wikipedia.org/w/index.php?action=history", true},
        {"https://de.wikipedia.org/w/index.php", true},
        {"https://EN.Wikipedia.ORG/wiki/", true},
        {"https://en.wikipedia.org/", false},
        {"https://en.wikipedia.org/w/api.php", false},
        {"https://en.wikipedia.org/WIKI/X", false},
        {"https://wikipedia.org.evil.example/wiki/X", false},
        {"https://notwikipedia.org/wiki/X", false},
        {"https://en.wikibooks.org/wiki/X", false},
        {"javascript:alert(1)//wikipedia.org/wiki/x", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(isWikipediaArticleUrl(c.input), c.article);
    }
}

// When lang is null the row expects refusal, and title and host are not read.
struct WikiRefCase {
    const char* input;
    const char* lang;   // nullptr: refused
    const char* title;
    const char* host;
};

// A missing language label means en, and a mobile m label is dropped, so the returned host is
// always the language plus wikipedia.org. Underscores become spaces, but a title of nothing else
// is refused. A plus is literal in a path and a space in a query. An escaped hash still cuts the
// title, giving Foo for Foo%23Bar. Query titles are decoded twice: %252B becomes %2B and then a
// plus, which stays a plus. A /wiki/ title beats a title parameter.
TEST(ParseWikipediaUrl, TakesLanguageTitleAndHost) {
    const WikiRefCase cases[] = {
        {"https://wikipedia.org/wiki/Foo", "en", "Foo", "en.wikipedia.org"},
        {"https://m.wikipedia.org/wiki/Foo", "en", "Foo", "en.wikipedia.org"},
        {"https://de.m.wikipedia.org/wiki/Foo", "de", "Foo", "de.wikipedia.org"},
        {"https://DE.wikipedia.org/wiki/Foo", "de", "Foo", "de.wikipedia.org"},
        {"zh-min-nan.wikipedia.org/wiki/Foo", "zh-min-nan", "Foo", "zh-min-nan.wikipedia.org"},
        {"https://en.wikipedia.org/wiki/Alan_Turing", "en", "Alan Turing", "en.wikipedia.org"},
        {"https://en.wikipedia.org/wiki/C%2B%2B", "en", "C++", "en.wikipedia.org"},
        {"https://en.wikipedia.org/wiki/C++", "en", "C++", "en.wikipedia.org"},
        {"https://en.wikipedia.org/wiki/AC/DC", "en", "AC/DC", "en.wikipedia.org"},
        {"https://en.wikipedia.org/wiki/Foo%23Bar", "en", "Foo", "en.wikipedia.org"},
        {"https://en.wikipedia.org/wiki/Foo#History", "en", "Foo", "en.wikipedia.org"},
        {"https://en.wikipedia.org/wiki/_Foo_", "en", " Foo ", "en.wikipedia.org"},
        {"https://en.wikipedia.org/wiki/Caf%C3%A9", "en", "Caf\xC3\xA9", "en.wikipedia.org"},
        {"https://en.wikipedia.org/wiki/Foo?title=Bar", "en", "Foo", "en.wikipedia.org"},
        {"https://en.wikipedia.org/w/index.php?title=New+York&action=view", "en", "New York", "en.wikipedia.org"},
        {"https://en.wikipedia.org/w/index.php?a&title=C%252B%252B", "en", "C++", "en.wikipedia.org"},
        {"https://en.wikipedia.org/w/index.php?title=A%2BB", "en", "A+B", "en.wikipedia.org"},
        {"https://en.wikipedia.org/w/index.php?title=A+B", "en", "A B", "en.wikipedia.org"},
        {"https://en.wikipedia.org/anything?t%69tle=Foo_Bar", "en", "Foo Bar", "en.wikipedia.org"},
        {"https://en.wikipedia.org/wiki/___", nullptr, nullptr, nullptr},
        {"https://en.wikipedia.org/wiki/", nullptr, nullptr, nullptr},
        {"https://en.wikipedia.org/w/index.php", nullptr, nullptr, nullptr},
        {"https://en.wikipedia.org/w/index.php?title=", nullptr, nullptr, nullptr},
        {"https://en.wikipedia.org/w/index.php?action=edit", nullptr, nullptr, nullptr},
        {"https://a.b.wikipedia.org/wiki/Foo", nullptr, nullptr, nullptr},
        {"https://en1.wikipedia.org/wiki/Foo", nullptr, nullptr, nullptr},
        {"https://en.wikibooks.org/wiki/Foo", nullptr, nullptr, nullptr},
        {"not a url", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto ref = parseWikipediaUrl(c.input);
        if (c.lang == nullptr) {
            // Reading ref in the message is valid because the message is built only if a value was
            // returned.
            EXPECT_FALSE(ref.has_value()) << ref->lang << " / " << ref->title;
            continue;
        }
        // Here ASSERT ends the whole test, so rows after an unexpected refusal are not checked.
        ASSERT_TRUE(ref.has_value());
        EXPECT_EQ(ref->lang, c.lang);
        EXPECT_EQ(ref->title, c.title);
        EXPECT_EQ(ref->host, c.host);
    }
}

TEST(NormalizeUrl, HandlesLongInputWithoutBlowingUp) {
    std::string longHost(200000, 'a');
    auto result = normalizeUrl(longHost + ".example/" + std::string(200000, 'b'));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->size(), 8 + 200000 + 9 + 200000);
    EXPECT_FALSE(normalizeUrl("javascript:" + std::string(300000, 'x')).has_value());
    // The long run stands before "://", so it is read as an unknown scheme and refused, although
    // the host after it is valid.
    EXPECT_FALSE(normalizeUrl(std::string(300000, 'a') + "://x.example/").has_value());
}

}  // namespace
