/*
 * Merges the images that could not be fetched with those the book did not use into one list of
 * readable lines, in the order the articles show them. The tally combines these lines with the
 * book's own image count.
 */
#include "app/core/article/left_out_images.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "extract/text/text_utils.h"

namespace qb::app {

std::vector<std::string> leftOutImageLines(const std::vector<const Article*>& articles,
                                           const std::vector<LeftOutImage>& notFetched,
                                           const std::vector<LeftOutImage>& notUsed,
                                           const std::function<std::string(const std::string&)>& shown) {
    std::vector<LeftOutImage> all = notFetched;
    all.insert(all.end(), notUsed.begin(), notUsed.end());
    all = eachSourceOnce(std::move(all));

    std::unordered_map<std::string_view, std::size_t> rank;
    // The first appearance sets the rank, since emplace ignores a key already there: sources a, b,
    // a, c rank a 0, b 1, c 2. The keys are views into the articles' strings, so those must not
    // change while the map is in use.
    for (const Article* article : articles)
        for (const ArticleImage& image : article->images) rank.emplace(image.src, rank.size());
    const auto rankOf = [&rank](const LeftOutImage& image) {
        const auto it = rank.find(image.source);
        // A source that no article lists sorts last; the stable sort keeps such entries in their
        // earlier order.
        return it == rank.end() ? std::numeric_limits<std::size_t>::max() : it->second;
    };
    std::stable_sort(all.begin(), all.end(),
                     [&](const LeftOutImage& a, const LeftOutImage& b) { return rankOf(a) < rankOf(b); });

    std::vector<std::string> lines;
    lines.reserve(all.size());
    for (const LeftOutImage& image : all) {
        const std::string source = extract::detail::shortened(shown ? shown(image.source) : image.source,
                                                              kShownSourceChars);
        lines.push_back("Image " + source + " left out: " + image.reason);
    }
    return lines;
}

ImageTally tallyImages(const Article& article, const std::vector<LeftOutImage>& notFetched, const OutputFile& book) {
    ImageTally tally;
    tally.held = book.imageCount;
    // Counts every entry, so a source listed twice counts twice.
    tally.listed = static_cast<std::int32_t>(article.images.size());
    tally.leftOut = leftOutImageLines({&article}, notFetched, book.leftOutImages);
    return tally;
}

}  // namespace qb::app
