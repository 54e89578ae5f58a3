#include "app/core/pack/pack_images.h"

#include <algorithm>
#include <set>
#include <string>

namespace qb::app {

extract::ImageFetch fetchPackImages(const Pack& pack, const extract::CancelTest* cancel,
                                    const PackImagePageFn& beforePage, const extract::ImageLimits& limits) {
    std::vector<const PackPage*> pages;
    for (const PackPage& page : pack.pages)
        if (page.state == PackPageState::done && page.article && !page.article->images.empty()) pages.push_back(&page);
    const int n = static_cast<int>(pages.size());
    const auto max = static_cast<std::size_t>(std::max(0, pack.limits.maxImagesPerArticle));
    extract::ImageFetch all;
    extract::BookImageBudget budget(limits);  // the pack is one book
    std::set<std::string> tried;              // sources an earlier page brought, or could not
    for (int k = 0; k < n && !(cancel && *cancel && (*cancel)()); ++k) {
        Article article = *pages[k]->article;
        if (article.images.size() > max) article.images.resize(max);
        if (beforePage) beforePage(k, n, article);
        Article fresh;  // only the image list matters to the fetch
        for (const ArticleImage& image : article.images)
            if (tried.insert(image.src).second) fresh.images.push_back(image);
        if (fresh.images.empty()) continue;
        extract::ImageFetch page = extract::fetchImagesWithReasons(fresh, cancel, &budget);
        all.images.merge(page.images);
        for (auto& failure : page.failures) all.failures.push_back(std::move(failure));
    }
    return all;
}

std::vector<const Article*> donePageArticles(const Pack& pack) {
    std::vector<const Article*> articles;
    for (const PackPage& page : pack.pages)
        if (page.state == PackPageState::done && page.article) articles.push_back(&*page.article);
    return articles;
}

}  // namespace qb::app
