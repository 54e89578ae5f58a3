/*
 * Builds pack pages from plain values: packPage fills the candidate and the state, and articlePage
 * starts from its result and adds an article.
 */
#include "support/pack_samples.h"

namespace qbtest {

qb::PackPage packPage(const std::string& key, const std::string& title, const std::string& url,
                      qb::PackPageState state) {
    qb::PackPage page;
    page.candidate.key = key;
    page.candidate.title = title;
    page.candidate.url = url;
    page.state = state;
    return page;
}

qb::PackPage articlePage(const std::string& key, const std::string& title, const std::string& url,
                         const std::string& bodyHtml) {
    qb::PackPage page = packPage(key, title, url, qb::PackPageState::done);
    qb::Article article;
    // Title and URL go into both the candidate and the article, so the two agree.
    article.title = title;
    article.sourceUrl = url;
    article.bodyHtml = bodyHtml;
    page.article = std::move(article);
    return page;
}

}  // namespace qbtest
