#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/pack.h"
#include "extract/pictures/image_fetch.h"
#include "extract/pictures/inline_pictures.h"
#include "extract/pictures/picture_spool.h"
#include "output/pack_image_bytes.h"

namespace qb::app {

// Told k, the page count n and the article before page k (from 0) of n is fetched.
using PackImagePageFn = std::function<void(int, int, const Article&)>;

// The bounds of a pack's pictures: as many as the pack asks for (its pages times its pictures
// per page), and downloads sized for as many.
extract::ImageLimits packImageLimits(const Pack& pack);

// The first maxImagesPerArticle images of each done page, each distinct source fetched once,
// with the first page that lists it, and counted once; one that could not be had is listed once
// with the reason, which is what the call gives back. The pictures of all pages count against
// one book's budget; each page's fetch keeps its own pace. Once its page is fetched a picture
// waits in the spool, so the bytes held count only the page's pictures on their way. cancel (may be
// null) is tested before each page and during the downloads. A source that is a stand-in of
// inlinePictures (when given) is had from its data: address and spooled under the stand-in.
std::vector<LeftOutImage> fetchPackImages(const Pack& pack, extract::PictureSpool& spool,
                                          const extract::CancelTest* cancel, const PackImagePageFn& beforePage,
                                          const extract::ImageLimits& limits,
                                          const extract::InlinePictures* inlinePictures = nullptr);
// The same within packImageLimits.
std::vector<LeftOutImage> fetchPackImages(const Pack& pack, extract::PictureSpool& spool,
                                          const extract::CancelTest* cancel, const PackImagePageFn& beforePage = {},
                                          const extract::InlinePictures* inlinePictures = nullptr);

// Takes the data: pictures of the pages with an article out of them (bodies, fetched bodies and
// image lists) into pictures, so that a pack whose pages carry their pictures inline stays small
// while its book is made. Throws what taking out throws.
void takeOutInlinePictures(Pack& pack, extract::InlinePictures& pictures);
// Puts their addresses back where takeOutInlinePictures left stand-ins.
void putBackInlinePictures(Pack& pack, const extract::InlinePictures& pictures);

// The pictures of the spool, read back as the book asks for them.
output::PackImageBytes packImageBytes(const extract::PictureSpool& spool);
// Every picture of the spool read back, by its source as the pages give it once the inline
// pictures are back in them.
std::map<std::string, std::string> spooledImages(const extract::PictureSpool& spool,
                                                 const extract::InlinePictures* inlinePictures);

// The articles of the done pages, in page order.
std::vector<const Article*> donePageArticles(const Pack& pack);

}  // namespace qb::app
