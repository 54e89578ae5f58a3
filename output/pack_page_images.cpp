#include <algorithm>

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
                                         const qb::BuildOptions& options,
                                         const std::map<std::string, std::string>& images,
                                         detail::DecodeBudget* budget, std::vector<LeftOutImage>* leftOut) {
    std::vector<PackImage> chosen;
    if (!options.includeImages || images.empty() || maxImages <= 0) return chosen;
    const int configured = options.style.imageMaxWidthPx;
    const int width = configured > 0 ? std::min(configured, 2000) : 480;
    for (const std::string& src : distinctSources(nodes)) {
        if (static_cast<int>(chosen.size()) >= maxImages) break;
        const auto bytes = images.find(src);
        if (bytes == images.end()) continue;
        detail::ImageRefusal refusal{};
        auto jpeg = detail::transcodeJpeg(bytes->second, width, options.style.grayscaleImages,
                                          options.style.imageQuality, budget, &refusal);
        if (!jpeg) {
            if (leftOut != nullptr) leftOut->push_back({src, detail::imageRefusalText(refusal, budget)});
            continue;
        }
        const std::string base = stem + "_" + zeroPad(static_cast<std::int32_t>(chosen.size() + 1), 2);
        chosen.push_back({src, "images/" + base + ".jpg", detail::packparts::makeId("img", base),
                          std::move(jpeg->mimeType), std::move(jpeg->data)});
    }
    return chosen;
}

}  // namespace qb::output
