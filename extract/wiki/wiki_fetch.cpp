/*
 * Turns an article URL into an API request and the JSON answer into a small HTML page, shaped so
 * that the page cleanup finds title, language and content by id and attribute.
 * fetchWikipediaArticle parses the URL, asks the API, checks the JSON step by step and then
 * overwrites the HTTP result with the built page. Failures come back as a result with an error
 * text.
 */
#include "extract/wiki/wiki_fetch.h"

#include "extract/fetch/url_normalize.h"
#include "extract/text/text_utils.h"
#include "extract/wiki/wiki_api.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace qb::extract {
namespace detail {
namespace {

std::string underscored(std::string title) {
    for (char& c : title)
        if (c == ' ') c = '_';
    return title;
}

}  // namespace

// Language and title are plain text and are escaped for the attributes and elements they go into;
// html must already be markup.
std::string wikiArticlePage(const std::string& lang, const std::string& title, const std::string& html) {
    const std::string l = escapeHtml(lang);
    const std::string t = escapeHtml(title);
    std::string page;
    page.reserve(html.size() + 2 * t.size() + 2 * l.size() + 220);
    page += "<!DOCTYPE html><html lang=\"";
    page += l;
    page += "\"><head><meta charset=\"utf-8\"><title>";
    page += t;
    page += " - Wikipedia</title></head><body><h1 id=\"firstHeading\">";
    page += t;
    page += "</h1><div id=\"mw-content-text\" lang=\"";
    page += l;
    page += "\">";
    page += html;
    page += "</div></body></html>";
    return page;
}

// Blanks turn into "_" before the encoding, which would otherwise make them %20: "AC/DC live" ends
// as "AC%2FDC_live".
std::string wikiCanonicalUrl(const std::string& host, const std::string& title) {
    return "https://" + host + "/wiki/" + encodeUriComponent(underscored(title));
}

}  // namespace detail

HttpResult fetchWikipediaArticle(const std::string& url) {
    HttpResult result;
    try {
        const std::optional<WikiPageRef> ref = parseWikipediaUrl(url);
        const std::string api = ref ? wikiApiUrl(ref->lang) : std::string();
        // No request is sent when the URL names no article or its language code is not plain.
        if (!ref || api.empty()) {
            result.error = "This is not a Wikipedia article URL: " + url;
            return result;
        }

        // redirects=1 lets the API follow redirects between articles. formatversion=2 delivers the
        // text as a plain string, which the is_string test below relies on.
        const std::string request = api + "?action=parse&page=" + detail::encodeUriComponent(ref->title) +
                                    "&prop=text%7Cdisplaytitle&redirects=1&disableeditsection=1"
                                    "&format=json&formatversion=2";
        result = httpGetJson(request, nullptr, 20, {});
        if (!result.ok) {
            // With status 0 there is no HTTP status to report, so the error from httpGetJson is
            // kept.
            if (result.status != 0) result.error = "Wikipedia answered with HTTP " + std::to_string(result.status) + ".";
            return result;
        }

        // With exceptions turned off, malformed JSON gives a discarded value. That is no object,
        // so it ends in the branch for a missing article.
        const nlohmann::json root = nlohmann::json::parse(result.body, nullptr, false);
        const bool isObject = root.is_object();
        const nlohmann::json* parse = nullptr;
        if (isObject) {
            auto it = root.find("parse");
            if (it != root.end() && it->is_object()) parse = &*it;
        }
        const nlohmann::json* text = nullptr;
        if (parse) {
            auto it = parse->find("text");
            if (it != parse->end() && it->is_string()) text = &*it;
        }
        // An "error" member counts as failure even when text is present.
        if (!text || (isObject && root.contains("error"))) {
            std::string reason = "No article text in the API response.";
            if (isObject) {
                auto err = root.find("error");
                if (err != root.end() && err->is_object()) {
                    auto info = err->find("info");
                    if (info != err->end() && info->is_string()) reason = info->get<std::string>();
                }
            }
            // A fresh result, so that neither the body nor the success flag of the API answer
            // reaches the caller.
            HttpResult missing;
            missing.status = 404;
            missing.effectiveUrl = url;
            missing.error = "Wikipedia could not find this article: " + reason;
            return missing;
        }

        // The title in the answer is that of the article reached after redirects; the requested
        // one serves only when it is absent.
        std::string title = ref->title;
        auto named = parse->find("title");
        if (named != parse->end() && named->is_string()) title = named->get<std::string>();

        // text points into root, which owns its strings, so overwriting result.body does not
        // disturb it.
        result.body = detail::wikiArticlePage(ref->lang, title, text->get_ref<const std::string&>());
        result.ok = true;
        result.error.clear();
        result.contentType = "text/html; charset=utf-8";
        result.effectiveUrl = detail::wikiCanonicalUrl(ref->host, title);
        return result;
    } catch (const std::exception& e) {
        // The exception may come after httpGetJson has already reported success, so ok must be
        // reset.
        result.ok = false;
        result.error = std::string("The Wikipedia response cannot be read: ") + e.what();
        return result;
    }
}

}  // namespace qb::extract
