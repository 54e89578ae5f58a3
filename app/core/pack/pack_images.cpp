/*
 * Carries a pack's pictures from its pages through a disk spool to the book builder. Inline
 * pictures are taken out of the pages first, fetchPackImages then fills the spool under one budget
 * for the whole pack, packImageBytes lets the builder read from it, and spooledImages returns the
 * contents by original source. The same InlinePictures object has to serve from taking out to
 * putting back.
 */
#include "app/core/pack/pack_images.h"

#include <algorithm>
#include <set>
#include <string>

namespace qb::app {

namespace {

// Downloads a pack may take for each picture it asks for, beyond the bound of a book: a phone
// photograph and more.
constexpr std::uint64_t kFetchedBytesPerPicture = 4ull << 20;

}  // namespace

extract::ImageLimits packImageLimits(const Pack& pack) {
    extract::ImageLimits limits;
    limits.images = askedPictures(pack);
    // At 4 MiB a picture, 100 pictures raise the bound to 400 MiB, unless the default is already
    // higher.
    limits.fetchedBytes = std::max<std::uint64_t>(limits.fetchedBytes, limits.images * kFetchedBytesPerPicture);
    return limits;
}

std::vector<LeftOutImage> fetchPackImages(const Pack& pack, extract::PictureSpool& spool,
                                          const extract::CancelTest* cancel, const PackImagePageFn& beforePage,
                                          const extract::ImageLimits& limits,
                                          const extract::InlinePictures* inlinePictures) {
    std::vector<const PackPage*> pages;
    for (const PackPage& page : pack.pages)
        if (page.state == PackPageState::done && page.article && !page.article->images.empty()) pages.push_back(&page);
    const int n = static_cast<int>(pages.size());
    // A negative limit becomes 0 before the cast; as an unsigned size it would turn into a huge
    // number.
    const auto max = static_cast<std::size_t>(std::max(0, pack.limits.maxImagesPerArticle));
    std::vector<LeftOutImage> failures;
    extract::BookImageBudget budget(limits);  // the pack is one book
    std::set<std::string> tried;              // sources an earlier page brought, or could not
    // Cancelling is tested before each page; both a null pointer and an empty function mean that
    // nobody can cancel.
    for (int k = 0; k < n && !(cancel && *cancel && (*cancel)()); ++k) {
        // A copy, so cutting the image list to the limit does not touch the pack.
        Article article = *pages[k]->article;
        if (article.images.size() > max) article.images.resize(max);
        if (beforePage) beforePage(k, n, article);
        Article fresh;  // only the image list matters to the fetch
        // If page 1 has a and b, and page 2 has b and c, page 2 asks only for c, even when b
        // failed before.
        for (const ArticleImage& image : article.images)
            if (tried.insert(image.src).second) fresh.images.push_back(image);
        if (fresh.images.empty()) continue;
        extract::ImageFetch page = extract::fetchImagesWithReasons(fresh, cancel, &budget, {}, inlinePictures);
        for (const auto& [source, bytes] : page.images) {
            // The bytes return to the budget as the picture moves on to the spool. One that the
            // spool does not take gives back its place as well and is listed as left out.
            budget.giveBytes(bytes.size());
            if (spool.put(source, bytes)) continue;
            budget.givePlace();
            failures.push_back({source, "The picture could not be kept on disk until the book is made."});
        }
        for (auto& failure : page.failures) failures.push_back(std::move(failure));
    }
    return failures;
}

std::vector<LeftOutImage> fetchPackImages(const Pack& pack, extract::PictureSpool& spool,
                                          const extract::CancelTest* cancel, const PackImagePageFn& beforePage,
                                          const extract::InlinePictures* inlinePictures) {
    return fetchPackImages(pack, spool, cancel, beforePage, packImageLimits(pack), inlinePictures);
}

void takeOutInlinePictures(Pack& pack, extract::InlinePictures& pictures) {
    for (PackPage& page : pack.pages) {
        if (!page.article) continue;
        pictures.takeOut(*page.article);
        // The fetched HTML goes along with the article. putBackInlinePictures must cover the same
        // fields, or replaced sources would stay in the pack.
        pictures.takeOut(page.fetchedBodyHtml);
    }
}

void putBackInlinePictures(Pack& pack, const extract::InlinePictures& pictures) {
    for (PackPage& page : pack.pages) {
        if (!page.article) continue;
        pictures.putBack(*page.article);
        pictures.putBack(page.fetchedBodyHtml);
    }
}

output::PackImageBytes packImageBytes(const extract::PictureSpool& spool) {
    if (spool.empty()) return {};
    // Holds the spool by reference, so the spool must outlive the returned reader.
    return output::PackImageBytes([&spool](const std::string& source) { return spool.load(source); });
}

std::map<std::string, std::string> spooledImages(const extract::PictureSpool& spool,
                                                 const extract::InlinePictures* inlinePictures) {
    std::map<std::string, std::string> images = spool.loadAll();
    if (inlinePictures == nullptr || inlinePictures->count() == 0) return images;
    std::map<std::string, std::string> bySource;
    while (!images.empty()) {
        // Moving one entry at a time keeps the pictures' bytes from being held twice while the
        // keys change.
        auto picture = images.extract(images.begin());
        bySource.emplace(inlinePictures->original(picture.key()), std::move(picture.mapped()));
    }
    return bySource;
}

std::vector<const Article*> donePageArticles(const Pack& pack) {
    std::vector<const Article*> articles;
    for (const PackPage& page : pack.pages)
        if (page.state == PackPageState::done && page.article) articles.push_back(&*page.article);
    return articles;
}

}  // namespace qb::app
