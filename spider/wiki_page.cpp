/*
 * Fetches one article and wraps it as a page with its address. The URL supplies language, host and
 * title, and the parse API returns the rendered text. The title in the answer wins over the
 * requested one, so after a redirect both the page and its URL carry the target's name.
 */
#include "spider/wiki_page.h"

#include "extract/fetch/url_normalize.h"
#include "extract/wiki/wiki_fetch.h"

#include <optional>
#include <stdexcept>

namespace qb::spider {

WikiPage fetchWikiPage(const std::string& url, const CancelFlag* cancel, const WaitCallback& onWait) {
    const std::optional<qb::extract::WikiPageRef> ref = qb::extract::parseWikipediaUrl(url);
    if (!ref) throw std::runtime_error("This is not a Wikipedia article URL: " + url);

    nlohmann::json answer;
    try {
        answer = wikiApi(ref->lang,
                         {{"action", "parse"},
                          {"page", ref->title},
                          {"prop", "text|displaytitle"},
                          {"redirects", "1"},
                          {"disableeditsection", "1"}},
                         cancel, onWait);
    } catch (const CancelledError&) {
        // Caught ahead of the next handler, so a cancel is never reworded as a missing article.
        throw;
    } catch (const std::runtime_error& e) {
        static const std::string prefix = "Wikipedia API error: ";
        const std::string text = e.what();
        // This prefix must match the one wikiApi puts before API errors. HTTP and transfer errors
        // lack it and pass through unchanged.
        if (text.compare(0, prefix.size(), prefix) == 0)
            throw std::runtime_error("Wikipedia could not find this article: " + text.substr(prefix.size()));
        throw;
    }

    const nlohmann::json* text = nullptr;
    const nlohmann::json* parse = nullptr;
    auto p = answer.find("parse");
    if (p != answer.end() && p->is_object()) {
        parse = &*p;
        auto t = parse->find("text");
        if (t != parse->end() && t->is_string()) text = &*t;
    }
    // text is set only when parse is an object, so this test also guards the use of parse below.
    if (!text) throw std::runtime_error("Wikipedia could not find this article: No article text in the API response.");

    std::string title = ref->title;
    auto named = parse->find("title");
    if (named != parse->end() && named->is_string()) title = named->get<std::string>();

    return WikiPage{qb::extract::detail::wikiArticlePage(ref->lang, title, text->get_ref<const std::string&>()),
                    qb::extract::detail::wikiCanonicalUrl(ref->host, title)};
}

}  // namespace qb::spider
