/*
 * Wraps the pack book builder in a maker that first records, for each page with an article,
 * whether a data: address occurs in it and which picture bytes its image list leads to. The
 * builder then gets the same arguments unchanged.
 */
#include "support/pack_book_sources.h"

#include <algorithm>
#include <cctype>

namespace qbtest {

namespace {

bool mentionsData(const std::string& text) {
    // Works on a lowercased copy, so DATA: matches too; the unsigned char parameter keeps tolower
    // defined for bytes above 127.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("data:") != std::string::npos;
}

}  // namespace

qb::app::PackBookMaker watchedPackBook(PackBookSources& seen) {
    return [&seen](const qb::Pack& pack, const qb::BuildOptions& options, const qb::output::PackImageBytes& images,
                   const qb::output::PackProgressFn& progress) {
        for (const qb::PackPage& page : pack.pages) {
            if (!page.article) continue;
            bool data = mentionsData(page.article->bodyHtml);
            for (const qb::ArticleImage& image : page.article->images) {
                data = data || mentionsData(image.src);
                // A source without bytes is passed over, and the set keeps one copy of a picture
                // used twice.
                if (const auto bytes = images(image.src)) seen.pictures.insert(*bytes);
            }
            if (data) seen.pagesWithDataAddresses.push_back(page.article->title);
        }
        return qb::output::buildPackEpub(pack, options, images, progress);
    };
}

}  // namespace qbtest
