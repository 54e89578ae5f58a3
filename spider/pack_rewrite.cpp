/*
 * Makes the pages of a pack link to each other as files of one book and collects the links that
 * lead out of it. nameFiles gives each page a file name first; the Rewriter then indexes the pages
 * with an article under their known titles or addresses and goes through the links of each body. A
 * link ends up pointing into the book, marked as external and listed, unwrapped, or left as it is.
 * limitImages stands apart and cuts an article down to its first pictures.
 */
#include "spider/pack_rewrite.h"

#include "spider/patterns.h"

#include "core/helpers.h"
#include "extract/document/selector.h"
#include "extract/fetch/url_normalize.h"
#include "extract/text/text_utils.h"
#include "spider/link_urls.h"
#include "spider/redirects.h"
#include "spider/titles.h"
#include "spider/wiki_link.h"

#include <map>
#include <set>

namespace qb::spider {
namespace {

using namespace qb::extract::detail;

constexpr const char* kArrow = "\xE2\x86\x97";  // U+2197

// Group 1 is the first host label; an "m." after it is allowed, so "de.m." hosts still give "de".
const std::regex& packLanguagePattern() {
    static const std::regex re = detail::icasePattern("^https?://([a-z-]+)\\.(m\\.)?" + detail::wikiDomainPattern());
    return re;
}

bool isExtMarker(const xmlNode* node) { return hasTag(node, "span") && hasClass(node, "ext"); }

// Walks the children in document order and leaves out marker spans, so the arrow never becomes
// part of a link's title.
void appendLinkText(const xmlNode* node, std::string& out) {
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (isText(child)) {
            if (child->content) out += reinterpret_cast<const char*>(child->content);
        } else if (isElement(child) && !isExtMarker(child)) {
            appendLinkText(child, out);
        }
    }
}

// The visible text of a link without its outside marker.
std::string linkText(const xmlNode* link) {
    std::string text;
    if (link) appendLinkText(link, text);
    return text;
}

// Unwraps a link that cannot work in the book. An id it carries stays on a span around
// its children, so table-of-contents entries and anchors that point at it still land.
void dropLink(Dom& dom, xmlNode* link) {
    const std::string id = getAttr(link, "id");
    if (!id.empty() && link->parent) {
        xmlNode* span = dom.createElement("span");
        setAttr(span, "id", id);
        // The span takes the link's place first, then the children move into it in order, so
        // removing the emptied link loses no content.
        insertChild(link->parent, span, link);
        for (xmlNode* child : childNodes(link)) insertChild(span, child, nullptr);
        dom.remove(link);
        return;
    }
    dom.unwrap(link);
}

// Judges by the first page alone, so the root should stand there. A host that starts with "m."
// yields "m", which is no language and becomes "en".
std::string packLanguage(const std::vector<qb::PackPage>& pages) {
    if (pages.empty()) return "en";
    std::smatch m;
    const std::string url = detail::urlHead(pages.front().candidate.url);
    if (!std::regex_search(url, m, packLanguagePattern())) return "en";
    const std::string lang = qb::toLowerAscii(m[1].str());
    return lang == "m" ? "en" : lang;
}

void nameFiles(std::vector<qb::PackPage>& pages) {
    std::set<std::string> taken;
    for (const char* name : {"index", "nav", "toc", "external-links", "missing", "attribution", "cover", "title"})
        taken.insert(std::string(name) + ".xhtml");
    // Existing names are reserved before any new one is given; otherwise an early page could take
    // the name a later page already has.
    for (const qb::PackPage& p : pages)
        if (!p.fileName.empty()) taken.insert(p.fileName);
    for (qb::PackPage& p : pages) {
        if (!p.fileName.empty()) continue;
        const bool articleTitle = p.article && !p.article->title.empty();
        const std::string slug = pageSlug(articleTitle ? p.article->title : p.candidate.title);
        std::string name = slug + ".xhtml";
        // The names above are reserved as well, so a page titled "Index" becomes "index_2.xhtml",
        // and a second one "index_3.xhtml".
        for (long n = 2; taken.count(name); ++n) name = slug + "_" + std::to_string(n) + ".xhtml";
        p.fileName = name;
        taken.insert(name);
    }
}

class Rewriter {
public:
    // Needs the file names to be set already. files_ holds the names of all pages, index_ only
    // those with an article, so a link to the address of a page without one counts as external.
    // When two pages share an alias, emplace keeps the earlier page.
    Rewriter(std::vector<qb::PackPage>& pages, qb::PackKind kind)
        : pages_(pages), wiki_(kind == qb::PackKind::wikipedia) {
        if (wiki_) lang_ = packLanguage(pages);
        for (const qb::PackPage& p : pages) files_.insert(p.fileName);
        for (const qb::PackPage& p : pages) {
            if (!p.article) continue;
            std::vector<std::string> aliases;
            if (wiki_) {
                aliases = {normalizeTitle(p.candidate.key), normalizeTitle(p.article->title)};
            } else {
                aliases = {normalizeLinkUrl(p.candidate.key, ""), normalizeLinkUrl(p.candidate.url, "")};
                if (!p.article->sourceUrl.empty()) aliases.push_back(normalizeLinkUrl(p.article->sourceUrl, ""));
            }
            for (const std::string& alias : aliases)
                if (!alias.empty()) index_.emplace(alias, p.fileName);
        }
    }

    std::vector<qb::ExternalLink> run() {
        for (qb::PackPage& p : pages_)
            if (p.article) rewritePage(p);
        return std::move(external_);
    }

private:
    void rewritePage(qb::PackPage& page) {
        std::unique_ptr<Dom> dom = parseHtmlFragment(page.article->bodyHtml);
        xmlNode* body = dom->body();
        // Ids are gathered before links change; dropLink keeps the id of a link it unwraps, so the
        // set stays true during the loop.
        std::set<std::string> ids;
        for (xmlNode* el : descendantElements(body))
            if (hasAttr(el, "id")) ids.insert(getAttr(el, "id"));
        const std::string base = page.article->sourceUrl.empty() ? page.candidate.url : page.article->sourceUrl;

        for (xmlNode* a : selectAll(body, "a")) {
            const std::string href = qb::trim(getAttr(a, "href"));
            if (href.empty()) {
                dropLink(*dom, a);
                continue;
            }
            // A link that already names a pack file stays untouched. For "#x" the part before the
            // hash is empty, which is no file name, so in-page links go on to the next test.
            if (files_.count(href.substr(0, href.find('#')))) continue;
            if (href[0] == '#') {
                const std::string id = href.substr(1);
                // The target may be written as it is or percent-encoded, so both forms are tried
                // before the link is given up.
                if (!ids.count(id) && !ids.count(decodeUrlTitle(id))) dropLink(*dom, a);
                continue;
            }
            if (detail::hasScriptScheme(href)) {
                dropLink(*dom, a);
                continue;
            }
            if (wiki_)
                wikiLink(*dom, a, href, page, ids);
            else
                webLink(*dom, a, href, page, base);
        }
        page.article->bodyHtml = innerXml(body);
    }

    void webLink(Dom& dom, xmlNode* a, const std::string& href, const qb::PackPage& page, const std::string& base) {
        const std::string url = normalizeLinkUrl(href, base);
        // An address that normalizeLinkUrl refuses, such as a mailto: link, stays as written and
        // is not listed.
        if (url.empty()) return;
        auto target = index_.find(url);
        if (target != index_.end()) {
            // The index knows addresses without fragments, so the link leads to the start of the
            // target file.
            setAttr(a, "href", target->second);
            return;
        }
        markExternalLink(dom, a);
        // Marking has already added the arrow, which linkText skips. A link without text, such as
        // one around a picture, is listed under its address.
        const std::string text = collapseWhitespace(linkText(a));
        addExternal(url, text.empty() ? url : text, url, page.candidate.key);
    }

    void wikiLink(Dom& dom, xmlNode* a, const std::string& href, const qb::PackPage& page,
                  const std::set<std::string>& ids) {
        const WikiLink r = resolveWikiLink(href, lang_);
        if (r.kind == WikiLinkKind::none) {
            dropLink(dom, a);
            return;
        }
        // Links to other kinds of wiki pages and to other languages keep their href, unmarked and
        // unlisted.
        if (r.kind != WikiLinkKind::article || r.lang != lang_) return;
        const std::string canonical = lookupRedirect(lang_, r.title);
        auto target = index_.find(canonical);
        // The redirect target is tried first, then the title as the link has it, since a page may
        // be indexed under either.
        if (target == index_.end()) target = index_.find(r.title);
        if (target != index_.end()) {
            // A fragment survives only on a link from a page to itself, and only if the id exists
            // there. In "rome.xhtml", a link to Rome#History becomes "#History" when that id is
            // present, else "rome.xhtml".
            if (target->second == page.fileName && !r.fragment.empty() && ids.count(r.fragment))
                setAttr(a, "href", "#" + r.fragment);
            else
                setAttr(a, "href", target->second);
            return;
        }
        const std::string url = wikiArticleUrl(lang_, canonical);
        // The full address of the redirect target replaces the href, so the link also works
        // outside the wiki and agrees with the listed entry.
        setAttr(a, "href", url);
        markExternalLink(dom, a);
        addExternal(canonical, canonical, url, page.candidate.key);
    }

    void addExternal(const std::string& key, const std::string& title, const std::string& url,
                     const std::string& fromKey) {
        // The first link to a target decides its title and the page it is said to come from; later
        // ones add nothing. The key is the canonical title in wiki packs and the normalized
        // address in web packs.
        if (!seenExternal_.insert(key).second) return;
        external_.push_back({key, title, url, fromKey});
    }

    std::vector<qb::PackPage>& pages_;
    bool wiki_;
    std::string lang_;
    std::set<std::string> files_;
    std::map<std::string, std::string> index_;
    std::set<std::string> seenExternal_;
    std::vector<qb::ExternalLink> external_;
};

}  // namespace

// The class word and the arrow are checked separately, so a second call changes nothing and a
// half-marked link is completed. The word goes last in the class value, which unmark in
// pack_rebuild relies on.
void markExternalLink(Dom& dom, xmlNode* link) {
    if (!hasClass(link, "ext")) {
        const std::string value = qb::trim(getAttr(link, "class"));
        setAttr(link, "class", value.empty() ? "ext" : value + " ext");
    }
    if (selectFirst(link, "span.ext")) return;
    xmlNode* span = dom.createElement("span");
    setAttr(span, "class", "ext");
    insertChild(span, dom.createText(kArrow), nullptr);
    insertChild(link, span, nullptr);
}

PackRewrite rewritePackPages(const std::vector<qb::PackPage>& pages, qb::PackKind kind) {
    PackRewrite result;
    result.pages = pages;
    // Naming comes first because the Rewriter copies the file names into its index when it is
    // built.
    nameFiles(result.pages);
    result.externalLinks = Rewriter(result.pages, kind).run();
    return result;
}

qb::Article limitImages(const qb::Article& article, int max) {
    const std::size_t n = max < 0 ? 0 : static_cast<std::size_t>(max);
    // With enough room the article comes back without being parsed, so its markup stays exactly as
    // it was. A negative max counts as 0 and removes every picture.
    if (n >= article.images.size()) return article;
    std::set<std::string> keep;
    // Pictures are kept by src: a kept one that appears twice in the body stays in both places,
    // and one missing from the kept list goes.
    for (std::size_t i = 0; i < n; ++i) keep.insert(article.images[i].src);

    std::unique_ptr<Dom> dom = parseHtmlFragment(article.bodyHtml);
    xmlNode* body = dom->body();
    for (xmlNode* img : selectAll(body, "img"))
        if (!keep.count(getAttr(img, "src"))) dom->remove(img);
    // Runs after the pictures are gone and takes away each figure without one, caption included. A
    // figure nested in one already removed is no longer in the document and is passed over.
    for (xmlNode* figure : selectAll(body, "figure"))
        if (isInDocument(figure) && !selectFirst(figure, "img")) dom->remove(figure);

    qb::Article result = article;
    result.bodyHtml = innerXml(body);
    result.images.resize(n);
    return result;
}

}  // namespace qb::spider
