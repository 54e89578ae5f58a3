#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/article.h"
#include "core/settings.h"
#include "output/body_render.h"
#include "output/book_pictures.h"
#include "output/epub_package.h"
#include "output/nav_tree.h"

// The single-article book and the transfer test book, with the helpers the bundle shares.
namespace qb::output {

// Fetched image bytes by image URL, exactly as the body's img src attributes write it.
using ImageBytes = std::map<std::string, std::string>;

// One chapter before it is written: its opening h1/h2 (or none) and its top-level body nodes.
struct ChapterPart {
    xmlNode* heading = nullptr;
    std::vector<xmlNode*> nodes;
};

struct CollectedImages {
    std::map<std::string, std::string> hrefBySource;  // image source -> "images/<id>.jpg"
    std::vector<BookImage> images;                     // the ones stored anew, in numbering order
    std::vector<LeftOutImage> leftOut;                 // sources with bytes that did not encode
};

// The pictures of every distinct img source under root that has bytes (or that the book stores
// already), re-encoded through the book's pictures within one article's bounds. stored maps the
// sources the book stores to their hrefs: a source stored by an earlier article keeps its href,
// the others are stored anew with ids from idFor(1, 2, ...) and added. Empty without images or root.
CollectedImages collectImages(xmlNode* root, const BuildOptions& options, const ImageBytes& images,
                              const std::function<std::string(int)>& idFor, detail::BookPictures& pictures,
                              std::map<std::string, std::string>& stored);

// The copy callbacks of one chapter page: images by hrefBySource, "#" links through idMap
// (element id -> chapter file), other links through safeHref. Both maps must outlive the copy.
detail::CopyContext makeCopyContext(const std::map<std::string, std::string>& hrefBySource,
                                    const std::map<std::string, std::string>& idMap, const std::string& currentFile,
                                    bool includeImages);

// p.byline "author · site · published date" of the parts that are not empty; nothing when none.
void appendByline(xmlNode* parent, xmlNs* ns, const Article& article);

using detail::idsIn;
// The deepest heading level a book's navigation lists (h1 to h4).
inline constexpr int kNavHeadingLevel = 4;
using detail::headingsIn;
// Any visible text, image, rule or table among the nodes.
bool hasContent(const std::vector<xmlNode*>& nodes);
// Nests the flat list: each entry under the nearest earlier entry of a smaller level.
std::vector<NavNode> buildTree(const std::vector<NavItem>& items);

// The article's book as an output file named after its title.
OutputFile buildEpub(const Article& article, const BuildOptions& options, const ImageBytes& images,
                     const BookClock& clock = systemBookClock());
// "quillbeam-test.epub": a one-paragraph book the transfer test sends.
OutputFile makeTestEpub(const BookClock& clock = systemBookClock());

namespace detail {

// The article's book with its reading estimate's pages and its pictures; no file name yet.
OutputFile buildEpubFile(const Article& article, const BuildOptions& options, const ImageBytes& images,
                         const BookClock& clock = systemBookClock());
// Its bytes alone; *pages (when given) receives the pages.
std::string buildEpubBytes(const Article& article, const BuildOptions& options, const ImageBytes& images,
                           std::int32_t* pages, const BookClock& clock = systemBookClock());

// The most chapter files one article's book has.
inline constexpr std::size_t kMaxChapters = 1000;
// Splits the prepared body at its top-level h1/h2 when there are at least two of them; when
// there are more than kMaxChapters - 1, at evenly spaced ones, so that at most kMaxChapters
// parts are made.
std::vector<ChapterPart> splitChapters(xmlNode* root);

// "urn:uuid:" + the article's id when it is a UUID, else a new one from the clock.
std::string bookIdentifier(const Article& article, const BookClock& clock);
// The source note, dated from the clock when the article has no capture date.
std::string bookSourceNote(const Article& article, const BookClock& clock);
// YYYY-MM-DD of the clock's now.
std::string bookToday(const BookClock& clock);

}  // namespace detail
}  // namespace qb::output
