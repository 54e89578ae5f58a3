/*
 * Turns a prepared book into the bytes of an EPUB archive. Article texts are rendered, or taken
 * from the cache, in book order; pictures are gathered from the pages that keep theirs; the
 * package document is then made from the full lists, and everything is zipped. The zip members
 * only point at their contents, so the strings behind them must stay in place until zipFiles
 * returns.
 */
#include "core/helpers.h"
#include "core/output_text.h"
#include "output/pack_book.h"
#include "output/packparts/page_links.h"
#include "output/packparts/page_skeleton.h"
#include "output/zip_writer.h"

namespace qb::output {

namespace {

namespace pp = detail::packparts;

// The EPUB container format wants exactly these bytes, without a line feed at the end.
const std::string kMimetype = "application/epub+zip";
// The full-path here must match the name under which the package document is stored below.
const std::string kContainerXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "  <rootfiles>\n"
    "    <rootfile full-path=\"EPUB/package.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "  </rootfiles>\n"
    "</container>\n";

// The site falls back from its name to the host of the article's address, or of the candidate's
// when that is empty, and then to "the web". Without a capture date the current date is used.
std::string sourceLine(const qb::PackPage& packPage) {
    const qb::Article& article = *packPage.article;
    std::string site = normalizeSpace(article.siteName);
    if (site.empty()) site = pp::urlHost(article.sourceUrl.empty() ? packPage.candidate.url : article.sourceUrl);
    if (site.empty()) site = "the web";
    std::string date = isoDatePart(article.capturedAt);
    if (date.empty()) date = isoDatePart(nowIso8601());
    return "Source: " + site + ", captured " + date;
}

}  // namespace

namespace detail {

std::string packArticlePageText(const PackBook& book, const PreparedPage& page, bool withoutImages) {
    // Each page keeps the language and direction of its own article.
    const qb::Article& article = *page.page->article;
    pp::XhtmlPage doc = pp::newPage(page.title, outputLanguage(article), pp::kPageStylesheet, isRightToLeft(article));
    xmlNode* section = appendElement(doc.body, doc.ns, "section", nullptr);
    pp::appendTextElement(section, doc.ns, "h1", page.title, nullptr);
    pp::appendTextElement(section, doc.ns, "p", sourceLine(*page.page), "source");
    std::map<std::string, std::string> imageHrefs;
    if (!withoutImages) {
        // Article pages are stored in EPUB/articles, so images/Moon_01.jpg is reached as
        // ../images/Moon_01.jpg. When images are left out the map stays empty and no source finds
        // a target.
        for (const PackImage& image : page.images) imageHrefs.emplace(image.src, "../" + image.href);
    }
    const CopyContext context = articleCopyContext(page, imageHrefs, book.idsByFile, book.names.newFileNames);
    // The context refers to the local imageHrefs, so it is used up here and must not leave this
    // function.
    convertNodes(page.nodes, section, doc.ns, context);
    return pp::xhtmlPageText(doc);
}

std::string writePackEpub(const PackBook& book, const std::set<const PreparedPage*>& withoutImages,
                          PackPageTexts& texts) {
    std::vector<pp::PageEntry> entries;
    entries.reserve(book.pages.size() + 4);
    entries.push_back(book.indexEntry);
    std::vector<pp::ImageItem> imageItems;
    std::vector<const PackImage*> imageMembers;
    std::set<std::string> stored;  // a picture several pages show is one member
    for (std::size_t i = 0; i < book.pages.size(); ++i) {
        const PreparedPage& page = *book.pages[i];
        const bool noImages = withoutImages.count(&page) != 0;
        // The key is the page's address and the flag, so a cached text fits only while the same
        // prepared pages are alive and unchanged.
        auto cached = texts.find({&page, noImages});
        if (cached == texts.end()) {
            cached = texts.emplace(std::make_pair(&page, noImages), packArticlePageText(book, page, noImages)).first;
        }
        entries.push_back({page.fileName, "art-" + zeroPad(static_cast<std::int32_t>(i + 1), 3), cached->second});
        // Pictures of this page can still enter the archive through another page that keeps its
        // images.
        if (noImages) continue;
        for (const PackImage& image : page.images) {
            if (!stored.insert(image.href).second) continue;
            imageItems.push_back({image.id, image.href, image.mediaType});
            imageMembers.push_back(&image);
        }
    }
    entries.insert(entries.end(), book.extraEntries.begin(), book.extraEntries.end());
    // The package document lists the pages and pictures, so it can be made only after both lists
    // are complete.
    const std::string opf = pp::packageOpf(book.meta, entries, imageItems);

    // The container format requires mimetype as the first member, stored without compression.
    std::vector<ZipEntry> members = {
        {"mimetype", &kMimetype, true},
        {"META-INF/container.xml", &kContainerXml, false},
        {"EPUB/package.opf", &opf, false},
        {"EPUB/nav.xhtml", &book.navXhtml, false},
        {"EPUB/toc.ncx", &book.ncx, false},
        {"EPUB/css/quillbeam.css", &book.css, false},
    };
    // The members point into entries, which must not grow or be reordered after this.
    for (const pp::PageEntry& entry : entries) members.push_back({"EPUB/articles/" + entry.fileName, &entry.content, false});
    for (const PackImage* image : imageMembers) members.push_back({"EPUB/" + image->href, image->data.get(), false});
    return zipFiles(members);
}

}  // namespace detail

std::string writePackEpub(const PackBook& book, const std::set<const PreparedPage*>& withoutImages) {
    detail::PackPageTexts texts;
    return detail::writePackEpub(book, withoutImages, texts);
}

}  // namespace qb::output
