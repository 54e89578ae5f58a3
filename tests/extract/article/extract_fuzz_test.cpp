// Random-input test of parse + extract + sanitise: fragments of the saved pages, cut, spliced and
// mutated with hostile markup, must extract without a crash into the stored body form.
// Each case is made from its own seed; QB_FUZZ_SECONDS lengthens the run (default 3 s).
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "core/article.h"
#include "extract/article/extract_input.h"
#include "extract/article/sanitize_body.h"
#include "extract/text/charset.h"
#include "support/body_checks.h"
#include "support/fuzz_budget.h"
#include "support/temp_dir.h"
#include "support/web_pages.h"

namespace {

// Base address for relative links; about half of the calls go without it, to cover input whose
// links have nothing to resolve against.
const char* const kPageUrl = "http://fakehost/test/page.html";

// Mostly halves of pairs, dropped in one at a time, so openers and closers go unmatched. They may
// also land inside a tag, an attribute value or a multi-byte character.
const char* const kTokens[] = {
    "<form>", "</form>", "<div>", "</div>", "<p>", "</p>", "<table><tr><td>", "</td></tr></table>", "<li>",
    "<figure><img src=a.png><figcaption>", "</figcaption></figure>", "<base href=\"javascript:alert(1)//\">",
    "<base href=\"http://other.example/dir/\">", "<a href=\"java\tscript:x\">", "<a href=\" vbscript:x\">",
    "<img src=\"data:text/html,<b>\">", "<img src=\"data:image/png;base64,AAAA\">", "<a href=\"file:///etc/passwd\">",
    "<img srcset=\"x.jpg 1x, y.jpg 2x\" data-src=blob:x>", "<svg><script>x</script></svg>", "<math><mi>x</mi></math>",
    "<!--", "-->", "<![CDATA[", "]]>", "<title>", "</title>", "<h1>", "</h1>", "<h2 id=\"a b\">", "<br><br>",
    "&#0;", "&#xD800;", "&nbsp;", "\xFF\xFE", "\xC3", "\xE2\x80\xAE", "\0", "<script type=\"application/ld+json\">",
    "{\"headline\":[[[[[[[[[[", "</script>", "<meta property=og:title content=\"T\">", "<article>", "</article>",
    "<p class=byline>By Someone</p>", "<span data-block>", "<noscript><p>x</p></noscript>", "<template>",
    "<select><option>x</select>", "<iframe src=x>", "<object data=x>", "<html lang=\"xx_YY\">", "<body>",
    "<div style=\"display:none\">", "<aside class=sidebar>", "<textarea>", "<plaintext>", "<xmp>",
};

// Takes 64 to 6063 bytes from a random place, fewer when the page ends first. The check for an
// empty page also keeps the modulo from dividing by zero.
std::string sliceOf(std::mt19937& rng, const std::string& page) {
    if (page.empty()) return "";
    const std::size_t start = rng() % page.size();
    const std::size_t length = 64 + rng() % 6000;
    return page.substr(start, length);
}

// Applies one to twelve random edits to its own copy of the text. The list of pages must not be
// empty, since its size is used as a divisor.
std::string mutate(std::mt19937& rng, std::string text, const std::vector<std::string>& pages) {
    const int steps = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < steps; ++i) {
        // May equal the size, meaning the very end. insert, erase and substr accept that position
        // and would throw for one beyond it, so this must be drawn afresh in each round, after the
        // text has changed length.
        const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
        switch (rng() % 6) {
            case 0:
                text.insert(at, kTokens[rng() % (sizeof kTokens / sizeof *kTokens)]);
                break;
            case 1:
                // Overwrites a single byte with any value, which can cut a UTF-8 sequence or plant
                // a null byte.
                if (!text.empty()) text[rng() % text.size()] = static_cast<char>(rng() % 256);
                break;
            case 2:
                text.erase(at, rng() % 200);
                break;
            case 3:
                text.insert(at, sliceOf(rng, pages[rng() % pages.size()]).substr(0, 1500));
                break;
            case 4:
                // substr makes a copy first, so the text is not read while it is being widened.
                text.insert(at, text.substr(at, rng() % 400));
                break;
            default:
                text.insert(at, std::string(1 + rng() % 40, "<>&\"'=/ \n"[rng() % 9]));
                break;
        }
    }
    return text;
}

TEST(ExtractFuzz, MutatedPageFragmentsExtractIntoTheBodyForm) {
    const std::vector<std::string> pages = qbtest::webPageSources();
    ASSERT_FALSE(pages.empty());
    const qb::InputKind kinds[] = {qb::InputKind::html, qb::InputKind::url, qb::InputKind::bookmarklet,
                                   qb::InputKind::text, qb::InputKind::markdown};

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(qbtest::fuzzSeconds());
    unsigned seed = 0;
    // The first 20 seeds run even if the time is up, so a slow machine still tests something;
    // after that the clock or the cap of 100000 ends the loop.
    for (; seed < 100000 && (seed < 20 || std::chrono::steady_clock::now() < deadline); ++seed) {
        // A fresh generator per case means a failing seed can be replayed without running those
        // before it.
        std::mt19937 rng(seed);
        const std::string input = mutate(rng, sliceOf(rng, pages[rng() % pages.size()]), pages);
        SCOPED_TRACE("seed " + std::to_string(seed));

        qb::ExtractOptions options;
        options.keepLinks = rng() % 2;
        options.keepImages = rng() % 2;
        options.keepTables = rng() % 2;
        const std::string clean = qb::extract::sanitizeBody(input, options, rng() % 2 ? kPageUrl : "");
        // The checker answers with a description of what is wrong, and an empty string means the
        // body has the stored form.
        ASSERT_EQ(qbtest::bodyFormFault(clean), "");

        qb::RawInput raw;
        raw.kind = kinds[rng() % (sizeof kinds / sizeof *kinds)];
        raw.content = input;
        if (rng() % 2) raw.sourceUrl = kPageUrl;
        // Only runtime_error is caught. An exception of another kind, such as out_of_range from a
        // bad index, escapes and fails the test.
        try {
            const qb::Article article = qb::extract::extractInput(raw, options);
            ASSERT_EQ(qbtest::bodyFormFault(article.bodyHtml), "");
            // Holds even for input without a usable title, because assembly then falls back to
            // "Untitled".
            ASSERT_FALSE(article.title.empty());
            for (const std::string* field : {&article.title, &article.author, &article.excerpt, &article.siteName,
                                             &article.language, &article.capturedAt}) {
                ASSERT_TRUE(qb::extract::detail::isValidUtf8(*field)) << *field;
            }
        } catch (const std::runtime_error& e) {
            // Only a bookmarklet payload or an empty input may be refused.
            ASSERT_TRUE(raw.kind == qb::InputKind::bookmarklet || input.find_first_not_of(" \t\n\v\f\r") == std::string::npos)
                << e.what();
        }
    }
    // After the loop the seed equals the number of cases run; a failed assertion returns before
    // this line.
    std::printf("%u random inputs\n", seed);
}

}  // namespace
