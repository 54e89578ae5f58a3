/*
 * Decides, while a page's body is copied into the book, what each image source and each link turns
 * into. The context carries both decisions as callbacks, and an empty optional from either means
 * there is no target to write. Links are sorted by form: a fragment of the same page, a page of
 * the book, or an outside address.
 */
#include "output/pack_book.h"
#include "output/packparts/page_links.h"

namespace qb::output {

namespace {

std::optional<std::string> bookLink(const std::string& href, const PreparedPage& page,
                                    const std::map<std::string, std::set<std::string>>& idsByFile,
                                    const std::map<std::string, std::string>& newFileNames, const std::string& base) {
    if (href.empty()) return std::nullopt;
    if (href[0] == '#') {
        const std::string fragment = href.substr(1);
        // A bare "#" has no target either, so it is dropped like an unknown id.
        if (fragment.empty() || page.ids.count(fragment) == 0) return std::nullopt;
        return href;
    }
    const std::size_t hash = href.find('#');
    std::string file = href.substr(0, hash);
    const std::string fragment = hash == std::string::npos ? std::string() : href.substr(hash + 1);
    if (detail::packparts::isLocalPageHref(file)) {
        // The rename comes before the lookup because idsByFile is keyed by final names. With
        // a.xhtml renamed to b.xhtml, "a.xhtml#s2" becomes "b.xhtml#s2", plain "b.xhtml" if that
        // page has no id s2, or "#s2" if b.xhtml is this page.
        if (const auto renamed = newFileNames.find(file); renamed != newFileNames.end()) file = renamed->second;
        const auto target = idsByFile.find(file);
        if (target == idsByFile.end()) return std::nullopt;
        if (!fragment.empty() && target->second.count(fragment) != 0) {
            return file == page.fileName ? "#" + fragment : file + "#" + fragment;
        }
        return file;
    }
    if (auto safe = detail::safeHref(href)) return safe;
    return detail::packparts::resolveUrl(href, base);
}

}  // namespace

detail::CopyContext articleCopyContext(const PreparedPage& page, const std::map<std::string, std::string>& imageHrefs,
                                       const std::map<std::string, std::set<std::string>>& idsByFile,
                                       const std::map<std::string, std::string>& newFileNames) {
    const qb::Article& article = *page.page->article;
    std::string base = article.sourceUrl.empty() ? page.page->candidate.url : article.sourceUrl;
    detail::CopyContext context;
    context.image = [&imageHrefs](const std::string& src, const std::string&) -> std::optional<std::string> {
        const auto found = imageHrefs.find(src);
        if (found == imageHrefs.end()) return std::nullopt;
        return found->second;
    };
    // base is a local, so the callback owns it; the page and the maps are only referenced.
    context.link = [&page, &idsByFile, &newFileNames, base = std::move(base)](const std::string& href) {
        auto target = bookLink(href, page, idsByFile, newFileNames, base);
        if (target) *target = detail::packparts::uriSafe(*target);
        return target;
    };
    return context;
}

}  // namespace qb::output
