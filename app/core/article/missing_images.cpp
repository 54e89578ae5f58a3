/*
 * Works out which pictures of an article a book's map still lacks and fetches those alone. Both
 * functions use the same test, a non-empty source that is not a key of the map, so an image
 * without a source neither counts as missing nor is fetched.
 */
#include "app/core/article/missing_images.h"

#include <utility>

#include "extract/pictures/image_budget.h"

namespace qb::app {

bool hasEveryImage(const Article& article, const std::map<std::string, std::string>& images) {
    for (const ArticleImage& image : article.images) {
        if (!image.src.empty() && images.count(image.src) == 0) return false;
    }
    return true;
}

std::vector<LeftOutImage> addMissingImages(const Article& article, std::map<std::string, std::string>& images,
                                           const extract::CancelTest* cancel, const extract::ImageProgressFn& progress) {
    Article missing;  // only the image list matters to the fetch
    for (const ArticleImage& image : article.images) {
        if (!image.src.empty() && images.count(image.src) == 0) missing.images.push_back(image);
    }
    if (missing.images.empty()) return {};
    extract::BookImageBudget budget;  // the pictures at hand are the book's too
    budget.holdKnown(images);
    extract::ImageFetch fetched = extract::fetchImagesWithReasons(missing, cancel, &budget, progress);
    // merge moves over only the keys the map lacks, so a picture already held is never replaced.
    images.merge(fetched.images);
    // The list is a member of a local, which return would copy without the move.
    return std::move(fetched.failures);
}

}  // namespace qb::app
