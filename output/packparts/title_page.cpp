/*
 * Writes the pack's index page from top to bottom: a cover block, a heading, then a list with one
 * link per article, or a sentence in its place when there are none. Elements are appended straight
 * to the page's tree, so the order of the calls is the order on the page.
 */
#include "output/packparts/title_page.h"

#include "output/doc_helpers.h"

namespace qb::output::detail::packparts {

std::string indexPage(const qb::Pack& pack, const std::vector<PageRef>& pages, const std::string& language,
                      const std::string& title, const std::string& created, bool rightToLeft) {
    XhtmlPage page = newPage(title, language, kPageStylesheet, rightToLeft);
    xmlNode* cover = appendElement(page.body, page.ns, "div", "cover");
    appendTitleBlock(cover, page.ns, title,
                     {{"Source", pack.rootUrl}, {"Articles", std::to_string(pages.size())}, {"Created", created}});
    appendTextElement(page.body, page.ns, "h2", "Included articles", nullptr);
    if (pages.empty()) {
        appendTextElement(page.body, page.ns, "p", "This pack has no articles.", nullptr);
    } else {
        xmlNode* list = appendElement(page.body, page.ns, "ol", "pack-list");
        for (const PageRef& ref : pages) {
            // A blank title shows the file name instead, through appendLink's fallback.
            appendLink(appendElement(list, page.ns, "li", nullptr), page.ns, ref.fileName, ref.title);
        }
    }
    return xhtmlPageText(page);
}

}  // namespace qb::output::detail::packparts
