#include "extract/metadata/article_title.h"

#include "core/same_words.h"
#include "extract/document/selector.h"
#include "extract/metadata/fallback_titles.h"
#include "extract/metadata/title_site_cut.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

// True when one of the page's other titles says the text, with or without the site's name.
bool saidElsewhere(const std::string& text, const PageTitles& titles) {
    const auto says = [&](const std::string& title) {
        return !title.empty() &&
               (qb::saysSameWords(text, title) || qb::saysSameWords(text, cutSiteName(title, titles.site)));
    };
    if (says(titles.element) || says(titles.meta)) return true;
    for (const std::string& heading : titles.headings) {
        if (says(heading)) return true;
    }
    return false;
}

// The linked data's title: its headline, or its name when only the name is said elsewhere.
std::string linkedDataTitle(const PageTitles& titles) {
    if (titles.name.empty() || titles.name == titles.headline || titles.site.names(titles.name)) {
        return titles.headline;
    }
    return !saidElsewhere(titles.headline, titles) && saidElsewhere(titles.name, titles) ? titles.name
                                                                                          : titles.headline;
}

// The chosen title without the site's name beside it, or another title when it is only that.
std::string withoutSiteName(const std::string& chosen, const PageTitles& titles) {
    std::string title = cutSiteName(chosen, titles.site);
    if (!titles.site.names(title)) return title;
    for (const std::string* other : {&titles.meta, &titles.name, &titles.singleHeading}) {
        if (other->empty()) continue;
        std::string named = cutSiteName(*other, titles.site);
        if (!titles.site.names(named)) return named;
    }
    return title;
}

// The first title the page states, its site's name not yet cut.
std::string firstStatedTitle(const PageTitles& page, const std::string& cleaned, const std::string& given) {
    return firstNonEmpty({linkedDataTitle(page), collapseWhitespace(cleaned), given, page.meta, page.element});
}

}  // namespace

PageTitles readPageTitles(Dom& dom, const PageMeta& meta, const std::string& elementTitle) {
    PageTitles titles;
    titles.element = elementTitle;
    titles.meta = metaContent(dom, titleMetaNames());
    titles.headline = meta.linkedData.headline;
    titles.name = meta.linkedData.name;
    static const SelectorList h1 = parseSelector("h1");
    const NodeList headings = selectAllParsed(dom.root(), h1);
    for (std::size_t i = 0; i < headings.size() && i < kMaxTitleHeadings; ++i) {
        titles.headings.push_back(collapsedText(headings[i]));
    }
    if (headings.size() == 1) titles.singleHeading = titles.headings.front();
    titles.site = meta.site;
    return titles;
}

std::string statedTitle(const PageTitles& page, const std::string& cleaned, const std::string& given) {
    const std::string title = firstStatedTitle(page, cleaned, given);
    return title.empty() ? title : withoutSiteName(title, page);
}

std::string articleTitle(const TitleSources& s) {
    std::string title = firstStatedTitle(s.page, s.cleaned, s.given);
    if (title.empty()) title = firstNonEmpty({firstHeadingText(s.cleanBody), titleFromPath(s.fileName), "Untitled"});
    return withoutSiteName(title, s.page);
}

}  // namespace qb::extract::detail
