#pragma once
#include <libxml/tree.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/pack.h"
#include "core/settings.h"
#include "output/body_document.h"
#include "output/body_render.h"
#include "output/book_pictures.h"
#include "output/pack_file_names.h"
#include "output/pack_image_bytes.h"
#include "output/packparts/package_documents.h"

namespace qb::output {

// One image of a pack page, chosen and re-encoded.
struct PackImage {
    std::string src;   // the trimmed src as written in the page: the key of its fetched bytes
    std::string href;  // "images/" + stem + "_NN.jpg", relative to the EPUB folder
    std::string id;
    std::string mediaType;
    std::shared_ptr<const std::string> data;  // shared by every page that shows the picture
};

// A fetched page made ready for the book once; every write reads it without changing it.
struct PreparedPage {
    const qb::PackPage* page = nullptr;  // done, with an article
    std::string title;
    std::string fileName;
    std::string stem;
    detail::BodyDocument body;
    std::vector<xmlNode*> nodes;  // children of body.root
    std::set<std::string> ids;
    std::vector<PackImage> images;
    std::uint64_t imageBytes = 0;
    std::vector<LeftOutImage> leftOutImages;  // fetched, but they did not re-encode
};

// Everything of a pack book that stays the same from one write to the next.
struct PackBook {
    detail::packparts::PageEntry indexEntry;
    std::vector<std::unique_ptr<PreparedPage>> pages;  // book order
    std::string language;  // the root page's, as its direction
    bool rightToLeft = false;
    std::map<std::string, std::set<std::string>> idsByFile;
    PackFileNames names;
    std::vector<detail::packparts::PageEntry> extraEntries;  // external links, missing, attribution
    detail::packparts::BookMeta meta;
    std::string navXhtml;
    std::string ncx;
    std::string css;
};

// The page's images: distinct sources in order, at most maxImages that re-encode, named as
// namePackImages names them alone. Empty when images are off, none were fetched or maxImages is
// 0. The pictures come from the book's pictures when given (a book of its own otherwise), within
// the bounds of one article; the fetched sources that did not re-encode go to *leftOut when given.
std::vector<PackImage> collectPageImages(const std::vector<xmlNode*>& nodes, const std::string& stem, int maxImages,
                                         const qb::BuildOptions& options, const PackImageBytes& images,
                                         detail::BookPictures* pictures = nullptr,
                                         std::vector<LeftOutImage>* leftOut = nullptr);

// Names a page's images in a book where named holds the pictures earlier pages named, by source:
// a picture named there keeps its href and id (the book stores it once), the page's others are
// numbered stem_01, stem_02, ... without gaps and added to named. The images must outlive named.
void namePackImages(std::vector<PackImage>& images, const std::string& stem,
                    std::map<std::string, const PackImage*>& named);

// How a page's body is copied: images by imageHrefs, links to book pages kept (renamed pages
// followed, missing ids dropped), web links made absolute, everything else unlinked.
// The page and the maps must outlive the context.
detail::CopyContext articleCopyContext(const PreparedPage& page, const std::map<std::string, std::string>& imageHrefs,
                                       const std::map<std::string, std::set<std::string>>& idsByFile,
                                       const std::map<std::string, std::string>& newFileNames);

// The whole EPUB archive, with the images of the pages in withoutImages left out.
std::string writePackEpub(const PackBook& book, const std::set<const PreparedPage*>& withoutImages);

namespace detail {

// Article page texts of earlier writes, by page and by whether its images were left out.
using PackPageTexts = std::map<std::pair<const PreparedPage*, bool>, std::string>;

// writePackEpub that reuses (and fills) the page texts of earlier writes of the same book.
std::string writePackEpub(const PackBook& book, const std::set<const PreparedPage*>& withoutImages,
                          PackPageTexts& texts);

// The text of one article page.
std::string packArticlePageText(const PackBook& book, const PreparedPage& page, bool withoutImages);

}  // namespace detail

}  // namespace qb::output
