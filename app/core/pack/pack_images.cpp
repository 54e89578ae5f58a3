#include "app/core/pack/pack_images.h"

#include <algorithm>

namespace qb::app {

extract::ImageFetch fetchPackImages(const Pack& pack, const extract::CancelTest* cancel,
                                    const PackImagePageFn& beforePage, const extract::ImageLimits& limits) {
    std::vector<const PackPage*> pages;
    for (const PackPage& page : pack.pages)
        if (page.state == PackPageState::done && page.article && !page.article->images.empty()) pages.push_back(&page);
    const int n = static_cast<int>(pages.size());
    const auto max = static_cast<std::size_t>(std::max(0, pack.limits.maxImagesPerArticle));
    extract::ImageFetch all;
    std::vector<LeftOutImage> failures;
    extract::BookImageBudget budget(limits);  // the pack is one book
    for (int k = 0; k < n && !(cancel && *cancel && (*cancel)()); ++k) {
        Article article = *pages[k]->article;
        if (article.images.size() > max) article.images.resize(max);
        if (beforePage) beforePage(k, n, article);
        extract::ImageFetch page = extract::fetchImagesWithReasons(article, cancel, &budget);
        for (auto& [url, bytes] : page.images) {
            const std::uint64_t size = bytes.size();
            if (all.images.emplace(url, std::move(bytes)).second) continue;
            budget.giveBytes(size);  // an earlier page brought it
            budget.givePlace();
        }
        for (auto& failure : page.failures) failures.push_back(std::move(failure));
    }
    for (auto& failure : eachSourceOnce(std::move(failures)))
        if (all.images.count(failure.source) == 0) all.failures.push_back(std::move(failure));
    return all;
}

std::vector<const Article*> donePageArticles(const Pack& pack) {
    std::vector<const Article*> articles;
    for (const PackPage& page : pack.pages)
        if (page.state == PackPageState::done && page.article) articles.push_back(&*page.article);
    return articles;
}

}  // namespace qb::app
