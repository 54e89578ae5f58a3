/*
 * Chooses the pictures of one page and names them for the book. Distinct sources are gathered from
 * the page's nodes, their bytes are fetched and turned into book pictures, and those that succeed
 * are named from the page's stem. A source that gives no picture does not stop the page; the next
 * one is tried.
 */
#include <algorithm>
#include <optional>

#include "core/helpers.h"
#include "core/output_text.h"
#include "output/doc_helpers.h"
#include "output/epaper_image.h"
#include "output/pack_book.h"

namespace qb::output {

namespace {

bool isImg(xmlNode* node) { return detail::tagName(node) == "img"; }

std::vector<std::string> distinctSources(const std::vector<xmlNode*>& nodes) {
    std::vector<std::string> sources;
    auto add = [&sources](xmlNode* img) {
        std::string src = trim(detail::attr(img, "src"));
        // Trimmed before the comparison, so a picture used twice is taken once, at its first
        // place.
        if (!src.empty() && std::find(sources.begin(), sources.end(), src) == sources.end()) sources.push_back(src);
    };
    for (xmlNode* node : nodes) {
        if (!detail::isElement(node)) continue;
        if (isImg(node)) {
            add(node);
        } else {
            for (xmlNode* img : detail::findAll(node, isImg)) add(img);
        }
    }
    return sources;
}

}  // namespace

std::vector<PackImage> collectPageImages(const std::vector<xmlNode*>& nodes, const std::string& stem, int maxImages,
                                         const qb::BuildOptions& options, const PackImageBytes& images,
                                         detail::BookPictures* pictures, std::vector<LeftOutImage>* leftOut) {
    std::vector<PackImage> chosen;
    if (!options.includeImages || images.empty() || maxImages <= 0) return chosen;
    std::optional<detail::DecodeBudget> ownBudget;
    std::optional<detail::BookPictures> ownPictures;
    // A call without a shared store makes its own. The budget comes first because the store is
    // built on it, and so it is also destroyed last.
    if (pictures == nullptr) {
        ownBudget.emplace();
        pictures = &ownPictures.emplace(detail::pictureStyle(options.style), *ownBudget);
    }
    detail::ArticleDecode article(pictures->budget());
    for (const std::string& src : distinctSources(nodes)) {
        // Counts kept pictures only: with a limit of 2 and the first of three refused, the second
        // and third are both taken.
        if (static_cast<int>(chosen.size()) >= maxImages) break;
        const std::shared_ptr<const std::string> bytes = images(src);
        // A source without bytes is passed over with no entry in leftOut, unlike a refused one.
        if (!bytes) continue;
        detail::ImageRefusal refusal{};
        auto picture = pictures->picture(src, *bytes, article, &refusal);
        if (!picture) {
            if (leftOut != nullptr)
                leftOut->push_back({src, detail::imageRefusalText(refusal, pictures->budget().limits())});
            continue;
        }
        const std::string& mediaType = picture->mimeType;
        // The pointer shares ownership of the whole picture but points at its data, so the bytes
        // stay alive without a copy.
        chosen.push_back({src, "", "", mediaType, std::shared_ptr<const std::string>(picture, &picture->data)});
    }
    std::map<std::string, const PackImage*> named;
    namePackImages(chosen, stem, named);
    return chosen;
}

void namePackImages(std::vector<PackImage>& images, const std::string& stem,
                    std::map<std::string, const PackImage*>& named) {
    int number = 0;
    for (PackImage& image : images) {
        // A source already in the map takes the earlier href and id and uses up no number. The map
        // points into images, so the vector must not reallocate while the map is in use.
        const auto [at, fresh] = named.try_emplace(image.src, &image);
        if (!fresh) {
            image.href = at->second->href;
            image.id = at->second->id;
            continue;
        }
        // With the stem "cats" the first new picture gets "images/cats_01.jpg" and the id
        // "img-cats_01".
        const std::string base = stem + "_" + zeroPad(++number, 2);
        image.href = "images/" + base + ".jpg";
        image.id = detail::packparts::makeId("img", base);
    }
}

}  // namespace qb::output
