/*
 * Builds one EPUB from a fetched pack. File names are settled first, since anchors, links and
 * navigation are keyed by them; then each page is prepared while workers re-encode its images, and
 * the fixed pages, metadata and navigation are made once. After that the book no longer changes,
 * and only the set of pages without images varies from one trial write to the next. The size
 * search picks how many pages lose their images, and the result is reported as complete or as
 * failed with an exception.
 */
#include "output/pack_epub.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/helpers.h"
#include "core/output_text.h"
#include "extract/pictures/image_budget.h"
#include "output/body_document.h"
#include "output/doc_helpers.h"
#include "output/file_names.h"
#include "output/pack_book.h"
#include "output/pack_image_workers.h"
#include "output/pack_size_limit.h"
#include "output/packparts/closing_pages.h"
#include "output/packparts/navigation.h"
#include "output/packparts/page_links.h"
#include "output/packparts/title_page.h"
#include "output/reading_estimate.h"
#include "output/stylesheet.h"

namespace qb::output {

namespace {

namespace pp = detail::packparts;

// Appended after the generated stylesheet, so at equal specificity these rules win. The source
// class is the one packArticlePageText puts on the line under the page title.
const char* const kStylesheetAdditions =
    "\n"
    "/* Spider pack additions */\n"
    ".source { font-size: 0.85em; font-style: italic; margin: 0 0 1em 0; text-indent: 0; }\n"
    ".pack-list li { margin: 0.2em 0; }\n"
    ".pack-url { font-size: 0.8em; word-wrap: break-word; }\n";

// The list is made once and goes with each progress report of the build.
std::vector<qb::PageIssue> failedPages(const qb::Pack& pack) {
    std::vector<qb::PageIssue> issues;
    for (const qb::PackPage& page : pack.pages) {
        if (page.state != qb::PackPageState::failed) continue;
        issues.push_back({page.candidate.key, page.candidate.title, page.error.empty() ? "fetch failed" : page.error});
    }
    return issues;
}

// Needs a page with an article. index counts from zero, so an untitled third page becomes "Article
// 3".
std::string pageTitle(const qb::PackPage& page, std::size_t index) {
    std::string title = normalizeSpace(page.article->title.empty() ? page.candidate.title : page.article->title);
    return title.empty() ? "Article " + std::to_string(index + 1) : title;
}

std::string bookAuthor(const qb::Pack& pack) {
    std::string author = normalizeSpace(pack.author);
    if (!author.empty()) return author;
    return pack.kind == qb::PackKind::web ? "Various" : "Wikipedia contributors";
}

// The result keeps a pointer to page, and nodes point into body's tree, so both must outlive their
// use. It lives on the heap because its address serves as a key in the sets of pages without
// images and in the text cache.
std::unique_ptr<PreparedPage> preparePage(const qb::PackPage& page, std::string title,
                                          const qb::BuildOptions& options) {
    auto prepared = std::make_unique<PreparedPage>();
    prepared->page = &page;
    prepared->title = std::move(title);
    prepared->fileName = page.fileName;
    // Six is the length of ".xhtml": "Moon.xhtml" has ten characters and leaves the stem "Moon".
    prepared->stem = page.fileName.size() >= 6 ? page.fileName.substr(0, page.fileName.size() - 6) : page.fileName;
    prepared->body = detail::prepareBody(*page.article, options.style);
    prepared->nodes = detail::childNodes(prepared->body.root);
    const auto ids = pp::idsIn(prepared->nodes);
    prepared->ids.insert(ids.begin(), ids.end());
    return prepared;
}

// Makes a flat list in reading order whose levels carry the nesting: a page has level 0, so its h2
// falls under it and an h3 under that h2. The hrefs are relative to the EPUB folder, where
// nav.xhtml and toc.ncx are stored.
std::vector<pp::NavItem> navigation(const PackBook& book) {
    std::vector<pp::NavItem> items = {{0, "Title page", "articles/index.xhtml"}};
    for (const auto& page : book.pages) {
        const std::string href = "articles/" + page->fileName;
        items.push_back({0, page->title, href});
        for (xmlNode* heading : pp::headingsIn(page->nodes, 4)) {
            items.push_back({detail::headingLevel(heading), pp::headingLabel(heading, "Section"),
                             href + "#" + detail::attr(heading, "id")});
        }
    }
    items.push_back({0, "External links", "articles/external-links.xhtml"});
    items.push_back({0, "Missing linked articles", "articles/missing.xhtml"});
    items.push_back({0, "Sources and attribution", "articles/attribution.xhtml"});
    return items;
}

// The distinct image sources the book holds, and those it leaves out: the ones that did not
// re-encode and the ones of pages that lost their images to the size limit.
void countBookImages(const PackBook& book, const std::set<const PreparedPage*>& withoutImages, qb::OutputFile& file) {
    // Filled in a pass of its own, because a source dropped with one page may still be held by a
    // later one and the predicate below needs the whole set.
    std::set<std::string> held;
    for (const auto& page : book.pages) {
        if (withoutImages.count(page.get()) != 0) continue;
        for (const PackImage& image : page->images) held.insert(image.src);
    }
    std::vector<qb::LeftOutImage> leftOut;
    for (const auto& page : book.pages) {
        leftOut.insert(leftOut.end(), page->leftOutImages.begin(), page->leftOutImages.end());
        if (withoutImages.count(page.get()) == 0) continue;
        for (const PackImage& image : page->images)
            leftOut.push_back({image.src, "Left out to keep the book under its size limit."});
    }
    file.imageCount = static_cast<std::int32_t>(held.size());
    file.leftOutImages = detail::leftOutOfBook(
        std::move(leftOut), [&held](const std::string& source) { return held.count(source) != 0; });
}

// The book's processor time for its pictures, at the share of each that a book of the most
// pictures an article takes has, for a pack that asks for more.
detail::DecodeLimits packDecodeLimits(std::size_t asked) {
    // If the default were 60000 ms for 200 pictures, each would get 300 ms: 400 asked would raise
    // the time to 120000 ms, while 100 asked would leave it at 60000 ms.
    detail::DecodeLimits limits;
    const std::chrono::milliseconds each = limits.bookTime / static_cast<long>(extract::kMaxBookImages);
    limits.bookTime = std::max(limits.bookTime, each * static_cast<long>(asked));
    return limits;
}

}  // namespace

void reportPackProgress(const PackProgressFn& progress, qb::PackPhase phase, std::int32_t done, std::int32_t total,
                        const std::string& item, const std::string& message, const std::vector<qb::PageIssue>& issues) {
    if (!progress) return;
    try {
        progress(qb::PackProgress{phase, done, total, item, message, issues});
    } catch (...) {
        // A broken progress display must not stop the build.
    }
}

// 26738688 bytes are 25.5 MiB, printed as "25.50" and cut to "25.5". For 26 MiB, "26.00" becomes
// "26." and then loses its point; the point also keeps the zero in "10.00" from being eaten beyond
// "10".
std::string megabytesText(double bytes) {
    const double rounded = std::round(bytes / 1048576.0 * 100.0) / 100.0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", rounded);
    std::string text = buffer;
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

qb::OutputFile buildPackEpub(const qb::Pack& pack, const qb::BuildOptions& options,
                             const PackImageBytes& images, const PackProgressFn& progress) {
    int writes = 0;
    return detail::buildPackEpub(pack, options, images, progress, writes);
}

qb::OutputFile detail::buildPackEpub(const qb::Pack& pack, const qb::BuildOptions& options,
                                     const PackImageBytes& images, const PackProgressFn& progress,
                                     int& writes) {
    std::string title = normalizeSpace(pack.title);
    if (title.empty()) title = "Quillbeam pack";
    const std::string date = isoDatePart(nowIso8601());
    const std::vector<qb::PageIssue> issues = failedPages(pack);

    PackBook book;
    // Each prepared page points into this list of pages, so it must not change from here on.
    book.names = assignPageFileNames(pack);
    const std::vector<qb::PackPage>& bookPages = book.names.pages;
    // The first page sets the language and direction of the book's own pages; an empty book is
    // English and left to right.
    book.language = bookPages.empty() ? "en" : outputLanguage(*bookPages.front().article);
    book.rightToLeft = !bookPages.empty() && isRightToLeft(*bookPages.front().article);
    const auto rtlPages = std::count_if(bookPages.begin(), bookPages.end(),
                                        [](const qb::PackPage& p) { return isRightToLeft(*p.article); });
    // A negative limit counts as zero, which means no images.
    const int maxImages = std::max(0, pack.limits.maxImagesPerArticle);

    // Each page's images are re-encoded while the next pages are prepared.
    const auto total = static_cast<std::int32_t>(bookPages.size());
    std::int32_t pageSum = 0;
    detail::DecodeBudget decodeBudget(packDecodeLimits(askedPictures(pack)));
    detail::BookPictures pictures(detail::pictureStyle(options.style), decodeBudget);
    // Declared after the pictures and the budget, so that on any exit, an exception included, the
    // workers are destroyed before what they use.
    PackImageWorkers imageWorkers(maxImages, options, images, pictures);
    for (std::size_t i = 0; i < bookPages.size(); ++i) {
        // The name is reported first and then moved into the prepared page, so these steps can't
        // be swapped.
        std::string pageName = pageTitle(bookPages[i], i);
        reportPackProgress(progress, qb::PackPhase::building, static_cast<std::int32_t>(i), total, pageName, "", issues);
        book.pages.push_back(preparePage(bookPages[i], std::move(pageName), options));
        // The page is passed by reference; growth of book.pages moves only the unique_ptr, not the
        // page.
        imageWorkers.add(*book.pages.back());
        pageSum += readingEstimate(*bookPages[i].article, options.style).pages;
    }
    // Naming reads and changes each page's images, so the workers must be finished first.
    imageWorkers.finish();
    // A picture shown by several pages is stored once, under the name of the first that shows it.
    std::map<std::string, const PackImage*> named;
    // If pages A and B both show one picture, A names it images/A_01.jpg and B reuses that; B's
    // first picture of its own is B_01.
    for (const auto& page : book.pages) namePackImages(page->images, page->stem, named);

    std::vector<pp::PageRef> refs;
    for (const auto& page : book.pages) {
        // The ids of all pages must be known before any article text is written, or a link to a
        // later page would be dropped.
        book.idsByFile[page->fileName] = page->ids;
        refs.push_back({page->page, page->title, page->fileName});
    }
    const auto& links = book.names.externalLinks;
    const bool rtl = book.rightToLeft;
    book.indexEntry = {"index.xhtml", "index", pp::indexPage(pack, refs, book.language, title, date, rtl)};
    book.extraEntries = {
        {"external-links.xhtml", "external-links", pp::externalLinksPage(links, refs, book.language, rtl)},
        {"missing.xhtml", "missing", pp::missingPage(pack, links, refs, book.language, rtl)},
        {"attribution.xhtml", "attribution", pp::attributionPage(pack, refs, book.language, date, rtl)},
    };

    // urnUuid takes an article, so an otherwise blank one carries the pack's id.
    qb::Article identity;
    identity.id = pack.id;
    book.meta.identifier = urnUuid(identity);
    book.meta.title = title;
    book.meta.author = bookAuthor(pack);
    book.meta.language = book.language;
    book.meta.rightToLeft = rtl;
    book.meta.date = date;
    if (!pack.rootUrl.empty()) book.meta.sources.push_back(pack.rootUrl);
    // Both navigation files below are made from this tree, so it has to be set before them.
    book.meta.nav = pp::buildTree(navigation(book));
    // With five pages, no right-to-left page gives ltr, five give rtl and two give mixed. The zero
    // test comes first, so an empty book is ltr.
    const BookDirection direction = rtlPages == 0                                               ? BookDirection::ltr
                                    : rtlPages == static_cast<std::ptrdiff_t>(bookPages.size()) ? BookDirection::rtl
                                                                                                : BookDirection::mixed;
    book.css = buildStylesheet(options.style, direction) + kStylesheetAdditions;
    book.navXhtml = pp::navXhtml(book.meta.nav, book.language, "css/quillbeam.css", rtl);
    book.ncx = pp::ncxXml(book.meta);

    // The pages with the most image bytes lose their images first; equal ones in book order.
    std::vector<const PreparedPage*> candidates;
    for (const auto& page : book.pages) {
        if (!page->images.empty()) candidates.push_back(page.get());
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const PreparedPage* a, const PreparedPage* b) { return a->imageBytes > b->imageBytes; });
    const std::int32_t limitMB = pack.limits.maxTotalEpubSizeMB;
    // The product is taken in double: 2048 MB is 2147483648 bytes, one more than a 32-bit signed
    // integer holds.
    const double limitBytes = limitMB >= 1 ? limitMB * 1048576.0 : 0.0;
    // A page's text depends only on whether its images are left out, so over all trial writes each
    // page is rendered at most twice.
    detail::PackPageTexts texts;
    // k must not exceed the number of candidates. A larger k leaves out the same pages and more.
    auto firstCandidates = [&](std::size_t k) {
        return std::set<const PreparedPage*>(candidates.begin(), candidates.begin() + static_cast<long>(k));
    };
    auto write = [&](std::size_t k) { return detail::writePackEpub(book, firstCandidates(k), texts); };
    // Image members hardly compress: leaving out a page's images saves about its image bytes.
    auto guess = [&](std::size_t firstSize) {
        // With a limit of 10 MB, a first size of 16 MB and candidates of 4, 3 and 2 MB, the size
        // falls to 12 and then 9, so k is 2. It is only an estimate: a picture that another page
        // still shows stays in the archive.
        double size = static_cast<double>(firstSize);
        std::size_t k = 0;
        while (k < candidates.size() && size > limitBytes) size -= static_cast<double>(candidates[k++]->imageBytes);
        return k;
    };
    auto search = detail::searchImageDrops(candidates.size(), limitBytes, write, guess);
    writes = search.writes;

    if (!search.fits) {
        const std::string message = "Pack is " + megabytesText(static_cast<double>(search.book.size())) +
                                    " MB; the limit is " + std::to_string(limitMB) +
                                    " MB. Lower the article count or the image limit.";
        // The failure is reported before the throw, so a progress display also learns of it.
        reportPackProgress(progress, qb::PackPhase::failed, total, total, "", message, issues);
        throw std::runtime_error(message);
    }
    const std::string message =
        search.dropped > 0 ? "Removed the images of " + std::to_string(search.dropped) +
                                 " article(s) to stay under the size limit."
                           : std::string();
    reportPackProgress(progress, qb::PackPhase::complete, total, total, "", message, issues);

    qb::OutputFile file;
    file.fileName = sanitizeFilename(title, qb::FilenameSettings{}) + ".epub";
    file.mimeType = "application/epub+zip";
    file.data = std::move(search.book);
    file.format = qb::OutputFormat::epub;
    // Even a book without articles counts as one page.
    file.pages = std::max(1, pageSum);
    countBookImages(book, firstCandidates(search.dropped), file);
    return file;
}

}  // namespace qb::output
