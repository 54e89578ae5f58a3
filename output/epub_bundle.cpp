/*
 * Builds one EPUB from several articles, giving each a chapter file of its own and using the
 * picture, link, byline and navigation helpers of the single-article book. Two things span the
 * articles: the decode budget with its pictures, and the map of stored sources, through which a
 * later article reuses a picture. The prepared tree, the id map and the copy callbacks last for
 * one turn of the loop, so a "#" link resolves only within its own article. Navigation, cover and
 * metadata follow once the chapters are done.
 */
#include "output/epub_bundle.h"

#include <algorithm>

#include "core/output_text.h"
#include "output/body_document.h"
#include "output/book_pictures.h"
#include "output/doc_helpers.h"
#include "output/file_names.h"
#include "output/output_file.h"
#include "output/reading_estimate.h"
#include "output/stylesheet.h"

namespace qb::output {

namespace {

// k counts from 1, so a third article with a blank title is "Article 3". The chapter and the cover
// list both take their titles from here and so agree.
std::string chapterTitle(const Article& article, size_t k) {
    std::string title = normalizeSpace(article.title);
    return title.empty() ? "Article " + std::to_string(k) : title;
}

// Keeps the order of first appearance, and drops empty values.
void addOnce(std::vector<std::string>& list, std::string value) {
    if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

}  // namespace

OutputFile buildBundleEpub(const std::vector<Article>& articles, const std::string& title, const std::string& author,
                           const BuildOptions& options, const ImageBytes& images, const BookClock& clock) {
    // A shared_ptr with no owner that points at the caller's map: it is not null, yet it never
    // deletes the map. The map only has to last for this call.
    const std::shared_ptr<const ImageBytes> all(std::shared_ptr<const ImageBytes>(), &images);
    return buildBundleEpub(articles, title, author, options, ArticleImages([&all](std::size_t) { return all; }), clock);
}

OutputFile buildBundleEpub(const std::vector<Article>& articles, const std::string& title, const std::string& author,
                           const BuildOptions& options, const ArticleImages& imagesOf, const BookClock& clock) {
    std::string bookTitle = normalizeSpace(title);
    if (bookTitle.empty()) bookTitle = "Articles";
    // The first article gives the book its language and direction; each chapter keeps its own.
    const std::string language = articles.empty() ? "en" : outputLanguage(articles.front());
    const bool rtl = !articles.empty() && isRightToLeft(articles.front());
    const auto rtlCount = std::count_if(articles.begin(), articles.end(), [](const Article& a) { return isRightToLeft(a); });
    // The stylesheet's direction depends on all the articles, unlike rtl, which follows the first:
    // one right-to-left article among three gives mixed. The zero test must come first, since with
    // no articles the count also equals the size, and the result has to be ltr.
    const BookDirection direction = rtlCount == 0                                           ? BookDirection::ltr
                                    : rtlCount == static_cast<std::ptrdiff_t>(articles.size()) ? BookDirection::rtl
                                                                                            : BookDirection::mixed;

    Book book;
    std::vector<NavItem> items;
    std::int32_t pageTotal = 0;
    std::vector<LeftOutImage> leftOut;
    detail::DecodeBudget decodeBudget;
    detail::BookPictures pictures(detail::pictureStyle(options.style), decodeBudget);
    std::map<std::string, std::string> stored;  // the book's pictures, by source
    static const ImageBytes kNone;

    for (size_t k = 1; k <= articles.size(); ++k) {
        const Article& article = articles[k - 1];
        const std::string file = chapterFileName(static_cast<int>(k));
        const std::string heading = chapterTitle(article, k);
        const detail::BodyDocument prepared = detail::prepareBody(article, options.style);
        // Picture numbers restart at 1 in each article, so the article's number keeps the ids
        // apart: the third new picture of article 2 is img-a02-003.
        const std::string prefix = "img-a" + zeroPad(static_cast<std::int32_t>(k), 2) + "-";
        // Held until the end of this turn, when the loop lets go of its share of the bytes.
        const std::shared_ptr<const ImageBytes> images = options.includeImages ? imagesOf(k - 1) : nullptr;
        // A null result from the loader counts as no bytes, yet pictures stored by earlier
        // articles can still be used. Both branches are const lvalues, so the map is not copied.
        CollectedImages collected =
            collectImages(prepared.root, options, images ? *images : kNone,
                          [&prefix](int n) { return prefix + zeroPad(n, 3); }, pictures, stored);
        for (auto& image : collected.images) book.images.push_back(std::move(image));
        for (auto& image : collected.leftOut) leftOut.push_back(std::move(image));

        const std::vector<xmlNode*> nodes = detail::childNodes(prepared.root);
        std::map<std::string, std::string> idMap;
        // The whole article lies in one file, so its "#" links stay as they are. A new map for
        // each article keeps equal ids in two articles from clashing.
        for (const auto& id : idsIn(nodes)) idMap[id] = file;

        // Level 0 is above any heading level, so the article's headings nest under its entry.
        items.push_back({0, heading, file});
        for (xmlNode* h : headingsIn(nodes, kNavHeadingLevel)) {
            std::string text = normalizeSpace(detail::textContent(h));
            if (text.empty()) text = "Section";
            items.push_back({detail::headingLevel(h), std::move(text), file + "#" + detail::attr(h, "id")});
        }

        XhtmlPage page = newXhtmlPage(heading, outputLanguage(article), isRightToLeft(article));
        // Written in each chapter even when there is a cover, because the cover carries the
        // bundle's title and not the article's heading block.
        detail::appendTitleBlock(page.body, page.ns, heading, {});
        appendByline(page.body, page.ns, article);
        const detail::CopyContext ctx = makeCopyContext(collected.hrefBySource, idMap, file, options.includeImages);
        detail::convertNodes(nodes, page.body, page.ns, ctx);
        if (options.includeSourceNote)
            detail::appendSourceNote(page.body, page.ns, detail::bookSourceNote(article, clock));
        book.chapters.push_back({file, "chapter-" + zeroPad(static_cast<std::int32_t>(k), 3), xhtmlPageText(page.html)});
        pageTotal += readingEstimate(article, options.style).pages;
    }

    // An empty selection still gives a book with one chapter, one navigation entry and one page.
    if (articles.empty()) {
        XhtmlPage page = newXhtmlPage(bookTitle, language);
        detail::appendTitleBlock(page.body, page.ns, bookTitle, {});
        detail::appendText(detail::appendElement(page.body, page.ns, "p", nullptr), "This bundle has no articles.");
        book.chapters.push_back({chapterFileName(1), "chapter-001", xhtmlPageText(page.html)});
        items.push_back({0, bookTitle, chapterFileName(1)});
        pageTotal = 1;
    }

    book.nav = buildTree(items);
    const std::string bookAuthor = normalizeSpace(author);
    // Read once, so the cover and the metadata show the same day even if midnight passes during
    // the build.
    const std::string created = detail::bookToday(clock);
    if (options.includeCover) {
        book.coverXhtml = coverPage(bookTitle, language, [&](xmlNode* box, xmlNs* ns) {
            std::vector<std::pair<std::string, std::string>> rows;
            if (!bookAuthor.empty()) rows.emplace_back("Author", bookAuthor);
            rows.emplace_back("Articles", std::to_string(articles.size()));
            rows.emplace_back("Created", created);
            detail::appendTitleBlock(box, ns, bookTitle, rows);
            // Without articles the cover ends after its rows, with a count of 0, and gets no empty
            // list.
            if (articles.empty()) return;
            xmlNode* list = detail::appendElement(box, ns, "ol", nullptr);
            for (size_t i = 1; i <= articles.size(); ++i)
                detail::appendText(detail::appendElement(list, ns, "li", nullptr), chapterTitle(articles[i - 1], i));
        }, rtl);
        book.nav.insert(book.nav.begin(), NavNode{"Title page", "cover.xhtml", {}});
    }

    book.identifier = "urn:uuid:" + clock.newUuid();
    book.title = bookTitle;
    book.author = bookAuthor;
    book.language = language;
    book.rightToLeft = rtl;
    book.date = created;
    for (const auto& article : articles) addOnce(book.sources, article.sourceUrl);
    for (const auto& article : articles)
        for (const auto& tag : article.tags) addOnce(book.subjects, normalizeSpace(tag));
    book.css = buildStylesheet(options.style, direction);

    std::string bytes = writeEpubPackage(book, clock);
    // The lower bound of 1 holds even if the estimates add up to 0.
    OutputFile file = makeOutputFile(sanitizeFilename(bookTitle, FilenameSettings{}) + ".epub", "application/epub+zip",
                                     std::move(bytes), OutputFormat::epub, std::max<std::int32_t>(1, pageTotal));
    // A picture shared by several articles counts once, as stored has one entry for each source.
    file.imageCount = static_cast<std::int32_t>(stored.size());
    // A source refused in one article may have been stored from another, as each article has
    // bounds of its own. The test passed here tells which sources the finished book does hold, so
    // it must run after the last chapter.
    file.leftOutImages = detail::leftOutOfBook(std::move(leftOut),
                                               [&stored](const std::string& source) { return stored.count(source) != 0; });
    return file;
}

}  // namespace qb::output
