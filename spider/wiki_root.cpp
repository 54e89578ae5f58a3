/*
 * Prepares the start of a wiki pack. parseWikiRoot turns typed text, either a title or an address,
 * into a language, title and canonical URL without any request. readPageLinks then asks the API
 * for a page's text and link list in one call and hands both to collectArticleLinks, together with
 * the title the answer settled on.
 */
#include "spider/wiki_root.h"

#include "spider/patterns.h"

#include "core/helpers.h"
#include "extract/fetch/url_normalize.h"
#include "extract/wiki/wiki_api.h"
#include "spider/titles.h"

#include <stdexcept>

namespace qb::spider {
namespace {

const std::regex& schemeTest() {
    static const std::regex re = detail::icasePattern("^https?://");
    return re;
}

const std::regex& domainTest() {
    // The domain must start the text or follow a dot, and must end it or be followed by a slash,
    // so a title that merely contains the name inside a longer word is not taken for an address.
    static const std::regex re = detail::icasePattern("(^|\\.)" + detail::wikiDomainPattern() + "(/|$)");
    return re;
}

}  // namespace

std::optional<WikiRoot> parseWikiRoot(const std::string& text, const std::string& lang) {
    try {
        const std::string s = qb::trim(text);
        if (s.empty()) return std::nullopt;
        std::string l = qb::toLowerAscii(lang.empty() ? std::string("en") : lang);
        std::string title;
        const bool hasScheme = std::regex_search(s, schemeTest());
        if (!hasScheme && s.compare(0, 2, "//") != 0 && !std::regex_search(s, domainTest())) {
            // An anchor is cut off, so "Berlin#History" gives "Berlin"; without "#", find returns
            // npos and the whole text stays.
            title = normalizeTitle(s.substr(0, s.find('#')));
        } else {
            // A scheme is added where it is lacking, since the text may begin with "//" or
            // directly with the host.
            const std::string url = hasScheme ? s : s.compare(0, 2, "//") == 0 ? "https://" + s.substr(2) : "https://" + s;
            const std::optional<qb::extract::WikiPageRef> ref = qb::extract::parseWikipediaUrl(url);
            if (!ref) return std::nullopt;
            // The address's own language overrides the one passed in.
            l = ref->lang;
            title = normalizeTitle(ref->title);
        }
        // Checked after both branches, so a typed title and an address meet the same conditions.
        if (!qb::extract::isPlainLanguageCode(l) || title.empty() || isNonArticleTitle(title)) return std::nullopt;
        return WikiRoot{l, title, wikiArticleUrl(l, title)};
    } catch (const std::exception&) {
        // Exceptions, those of std::regex included, end as an empty result, leaving callers a
        // single failure case.
        return std::nullopt;
    }
}

PageLinks readPageLinks(const std::string& lang, const std::string& title, const CancelFlag* cancel,
                        const WaitCallback& onWait) {
    const nlohmann::json answer = wikiApi(lang,
                                          {{"action", "parse"},
                                           {"page", title},
                                           {"prop", "text|links"},
                                           {"redirects", "1"},
                                           {"disableeditsection", "1"}},
                                          cancel, onWait);
    auto parse = answer.find("parse");
    const nlohmann::json* text = nullptr;
    if (parse != answer.end() && parse->is_object()) {
        auto t = parse->find("text");
        if (t != parse->end() && t->is_string()) text = &*t;
    }
    // Also guards the lookups below: without an object in parse, text stays null.
    if (!text) throw std::runtime_error("Wikipedia has no text for \"" + title + "\".");

    PageLinks result;
    auto named = parse->find("title");
    const bool hasName = named != parse->end() && named->is_string() && !named->get_ref<const std::string&>().empty();
    // After a redirect this is the target's title; the requested one stands in when the answer has
    // no usable name.
    result.title = normalizeTitle(hasName ? named->get<std::string>() : title);

    std::vector<LinkInfo> infos;
    auto links = parse->find("links");
    if (links != parse->end() && links->is_array()) {
        for (const nlohmann::json& item : *links) {
            // Malformed entries are skipped one by one, so they do not cost the rest of the list.
            // A missing ns or exists leaves the default of LinkInfo in place.
            if (!item.is_object()) continue;
            auto t = item.find("title");
            if (t == item.end() || !t->is_string()) continue;
            LinkInfo info;
            info.title = t->get<std::string>();
            auto ns = item.find("ns");
            if (ns != item.end() && ns->is_number_integer()) info.ns = ns->get<std::int32_t>();
            auto exists = item.find("exists");
            if (exists != item.end() && exists->is_boolean()) info.exists = exists->get<bool>();
            infos.push_back(std::move(info));
        }
    }
    result.links = collectArticleLinks(text->get_ref<const std::string&>(), lang, result.title, infos);
    return result;
}

}  // namespace qb::spider
