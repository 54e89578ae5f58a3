/*
 * Turns one article into an EPUB: its body becomes an XML tree, the pictures are re-encoded and
 * named, the tree is cut into chapters and each chapter is copied into a page of its own. Links
 * and image sources are rewritten during that copy, so the picture hrefs and the map from element
 * id to chapter file must be complete before the first page is made. Chapters are lists of
 * pointers into the prepared tree, which therefore has to outlive the last page. Navigation and
 * metadata are gathered beside the pages and handed to the package writer at the end.
 */
#include "output/epub_article.h"

#include <algorithm>

#include "core/helpers.h"
#include "core/output_text.h"
#include "core/work_cancel.h"
#include "output/body_document.h"
#include "output/doc_helpers.h"
#include "output/book_pictures.h"
#include "output/epaper_image.h"
#include "output/file_names.h"
#include "output/nav_tree.h"
#include "output/output_file.h"
#include "output/packparts/page_links.h"
#include "output/reading_estimate.h"
#include "output/stylesheet.h"

namespace qb::output {

namespace {

bool isImageRuleOrTable(const xmlNode* node) {
    const std::string name = detail::tagName(node);
    return name == "img" || name == "hr" || name == "table";
}

}  // namespace

// Works in two passes: the distinct trimmed sources are listed in document order, then each is
// encoded or taken from the book. A source used by several img elements is therefore handled once.
CollectedImages collectImages(xmlNode* root, const BuildOptions& options, const ImageBytes& images,
                              const std::function<std::string(int)>& idFor, detail::BookPictures& pictures,
                              std::map<std::string, std::string>& stored) {
    CollectedImages out;
    // Empty images alone do not end the work, because stored may already hold pictures this
    // article uses too.
    if (!options.includeImages || root == nullptr || (images.empty() && stored.empty())) return out;
    std::vector<std::string> sources;
    for (xmlNode* img : detail::findAll(root, [](xmlNode* n) { return detail::tagName(n) == "img"; })) {
        std::string src = trim(detail::attr(img, "src"));
        if (!src.empty() && std::find(sources.begin(), sources.end(), src) == sources.end())
            sources.push_back(std::move(src));
    }
    // One object for the whole loop, so that the article's pictures draw on the same bounds.
    detail::ArticleDecode article(pictures.budget());
    static const std::string kNoBytes;
    int counter = 0;
    for (const auto& source : sources) {
        // A source with neither bytes nor a stored copy is passed over without an entry in
        // leftOut, which lists only pictures that were tried and refused.
        const auto it = images.find(source);
        // A picture the book stores already needs no bytes of this article.
        if (it == images.end() && stored.count(source) == 0) continue;
        detail::ImageRefusal refusal{};
        const auto picture =
            pictures.picture(source, it != images.end() ? it->second : kNoBytes, article, &refusal);
        if (!picture) {
            out.leftOut.push_back({source, detail::imageRefusalText(refusal, pictures.budget().limits())});
            continue;
        }
        // Reached only with an encoded picture, so stored never names a file the book lacks. The
        // counter moves only for a new source: when the second of three new pictures is refused,
        // the others still get numbers 1 and 2.
        auto [href, fresh] = stored.try_emplace(source);
        if (fresh) {
            const std::string id = idFor(++counter);
            href->second = "images/" + id + ".jpg";
            out.images.push_back({href->second, id, picture->mimeType, picture->data});
        }
        // Recorded for reused pictures as well, since the chapter's copy looks up hrefs here and
        // not in stored.
        out.hrefBySource[source] = href->second;
    }
    return out;
}

detail::CopyContext makeCopyContext(const std::map<std::string, std::string>& hrefBySource,
                                    const std::map<std::string, std::string>& idMap, const std::string& currentFile,
                                    bool includeImages) {
    detail::CopyContext ctx;
    // The map is captured by reference, while currentFile in the link callback is copied and may
    // go out of scope earlier.
    ctx.image = [&hrefBySource, includeImages](const std::string& source,
                                                const std::string&) -> std::optional<std::string> {
        if (!includeImages) return std::nullopt;
        auto it = hrefBySource.find(source);
        if (it == hrefBySource.end()) return std::nullopt;
        return it->second;
    };
    // With n1 mapped to chapter B, "#n1" stays as it is on page B and becomes B's file name plus
    // "#n1" on any other page.
    ctx.link = [&idMap, currentFile](const std::string& href) -> std::optional<std::string> {
        auto safe = detail::safeHref(href);
        if (!safe) return std::nullopt;
        // Pages hold links a book may not: a stray "%", brackets in the path.
        if (safe->empty() || (*safe)[0] != '#') return detail::packparts::uriSafe(*safe);
        auto it = idMap.find(safe->substr(1));
        // A fragment whose target is in no chapter gets no href, so the book holds no link to a
        // missing id.
        if (it == idMap.end()) return std::nullopt;
        if (it->second == currentFile) return safe;
        return it->second + *safe;
    };
    return ctx;
}

void appendByline(xmlNode* parent, xmlNs* ns, const Article& article) {
    std::string line;
    for (const auto& part : {article.author, article.siteName, isoDatePart(article.publishedAt)}) {
        const std::string text = normalizeSpace(part);
        if (text.empty()) continue;
        // A middle dot in UTF-8, added only once the line has text, so a missing author or site
        // leaves no stray separator.
        if (!line.empty()) line += " \xC2\xB7 ";
        line += text;
    }
    if (line.empty()) return;
    detail::appendText(detail::appendElement(parent, ns, "p", "byline"), line);
}

// Whitespace alone does not count, and nodes that are neither text nor elements are ignored. An
// element without text still counts when it is, or holds, an image, rule or table.
bool hasContent(const std::vector<xmlNode*>& nodes) {
    for (xmlNode* node : nodes) {
        if (detail::isTextNode(node)) {
            if (!trim(detail::textContent(node)).empty()) return true;
        } else if (detail::isElement(node)) {
            if (!trim(detail::textContent(node)).empty() || isImageRuleOrTable(node)) return true;
            if (!detail::findAll(node, isImageRuleOrTable).empty()) return true;
        }
    }
    return false;
}

// Levels 1, 3, 2 give one top entry with two children: the 2 does not go under the 3 before it.
std::vector<NavNode> buildTree(const std::vector<NavItem>& items) {
    return detail::nestByLevel<NavNode>(items, [](const NavItem& item) { return NavNode{item.title, item.href, {}}; });
}

namespace detail {

// The URN is kept only if it equals the article's own id in lower case, so such an article has the
// same identifier in every build.
std::string bookIdentifier(const Article& article, const BookClock& clock) {
    const std::string urn = urnUuid(article);
    if (urn == "urn:uuid:" + toLowerAscii(article.id)) return urn;
    return "urn:uuid:" + clock.newUuid();
}

std::string bookToday(const BookClock& clock) { return isoDatePart(formatIso8601(clock.now())); }

std::string bookSourceNote(const Article& article, const BookClock& clock) {
    // Tests the date part, not the raw field, so a capturedAt that yields no date is replaced by
    // the clock's time too.
    if (!isoDatePart(article.capturedAt).empty()) return sourceNote(article);
    Article dated;  // sourceNote reads only these three fields
    dated.sourceUrl = article.sourceUrl;
    dated.inputKind = article.inputKind;
    dated.capturedAt = formatIso8601(clock.now());
    return sourceNote(dated);
}

// Never returns an empty list: without a root there is one part with no nodes. Headings nested
// inside other elements do not split, as only the root's direct children are looked at.
std::vector<ChapterPart> splitChapters(xmlNode* root) {
    if (root == nullptr) return {ChapterPart{}};
    const std::vector<xmlNode*> top = childNodes(root);
    auto opensChapter = [](const xmlNode* n) {
        const int level = headingLevel(n);
        return level == 1 || level == 2;
    };
    const auto headings = static_cast<std::size_t>(std::count_if(top.begin(), top.end(), opensChapter));
    // A lone heading opens nothing; the whole body is one part with a null heading and goes by the
    // article's title.
    if (headings < 2) return {ChapterPart{nullptr, top}};
    // Past the bound only every step-th heading opens a chapter (one part is kept for a lead);
    // the others stay inside the chapter before them.
    const std::size_t step = headings < kMaxChapters ? 1 : (headings + kMaxChapters - 2) / (kMaxChapters - 1);

    std::vector<ChapterPart> parts;
    ChapterPart current;
    std::size_t seen = 0;
    for (xmlNode* node : top) {
        // The short circuit makes seen count headings only, and the first one always opens a
        // chapter. With 2500 headings the step is (2500 + 998) / 999 = 3, so the 1st, 4th, 7th and
        // so on open one, 834 in all.
        if (!opensChapter(node) || seen++ % step != 0) {
            current.nodes.push_back(node);
            continue;
        }
        // Nodes before the first heading become a part only if they show something; otherwise the
        // assignment below discards them. A part with a heading is kept even when nothing follows
        // it.
        if (current.heading != nullptr || hasContent(current.nodes)) parts.push_back(std::move(current));
        current = ChapterPart{node, {node}};
    }
    // At least two headings were counted, so current has a heading here and needs no content
    // check.
    parts.push_back(std::move(current));
    return parts;
}

OutputFile buildEpubFile(const Article& article, const BuildOptions& options, const ImageBytes& images,
                         const BookClock& clock) {
    const std::string lang = outputLanguage(article);
    const bool rtl = isRightToLeft(article);
    std::string title = normalizeSpace(article.title);
    if (title.empty()) title = "Untitled";

    const BodyDocument prepared = prepareBody(article, options.style);
    DecodeBudget decodeBudget;
    BookPictures pictures(pictureStyle(options.style), decodeBudget);
    std::map<std::string, std::string> stored;
    CollectedImages collected = collectImages(
        prepared.root, options, images, [](int n) { return "img-" + zeroPad(n, 3); }, pictures, stored);

    const std::vector<ChapterPart> parts = splitChapters(prepared.root);
    const bool multi = parts.size() > 1;
    std::vector<std::string> files;
    for (size_t k = 0; k < parts.size(); ++k) files.push_back(chapterFileName(static_cast<int>(k) + 1));

    std::map<std::string, std::string> idMap;
    // emplace keeps the first entry, so an id found in two chapters leads to the earlier one.
    for (size_t k = 0; k < parts.size(); ++k)
        for (const auto& id : idsIn(parts[k].nodes)) idMap.emplace(id, files[k]);

    // The level of the entry for a part without a heading. In a split book it is the smallest
    // heading level listed, which puts the lead beside the chapters: with h2 chapters it is 2. In
    // an unsplit book it stays 0, so the title is the parent of every heading.
    std::int32_t base = 0;
    if (multi) {
        base = 6;
        for (const auto& part : parts)
            for (xmlNode* h : headingsIn(part.nodes, kNavHeadingLevel)) base = std::min(base, headingLevel(h));
    }
    std::vector<NavItem> items;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (parts[k].heading == nullptr) items.push_back({base, title, files[k]});
        for (xmlNode* h : headingsIn(parts[k].nodes, kNavHeadingLevel)) {
            std::string text = normalizeSpace(textContent(h));
            if (text.empty()) text = "Section";
            // A chapter's opening heading links to the top of its file; the others depend on their
            // id attribute for the fragment.
            const std::string href = h == parts[k].heading ? files[k] : files[k] + "#" + attr(h, "id");
            items.push_back({headingLevel(h), std::move(text), href});
        }
    }

    Book book;
    for (size_t j = 0; j < parts.size(); ++j) {
        checkWorkCancel();
        std::string pageTitle = title;
        if (parts[j].heading != nullptr) {
            pageTitle = normalizeSpace(textContent(parts[j].heading));
            if (pageTitle.empty()) pageTitle = title;
        }
        XhtmlPage page = newXhtmlPage(pageTitle, lang, rtl);
        // With a cover, the title stands there, so the first chapter does not repeat it.
        if (j == 0 && !options.includeCover) {
            appendTitleBlock(page.body, page.ns, title, {});
            appendByline(page.body, page.ns, article);
        }
        const CopyContext ctx = makeCopyContext(collected.hrefBySource, idMap, files[j], options.includeImages);
        convertNodes(parts[j].nodes, page.body, page.ns, ctx);
        if (j + 1 == parts.size() && options.includeSourceNote)
            appendSourceNote(page.body, page.ns, bookSourceNote(article, clock));
        // Keeps the body from being empty, as when an article without content has its cover on and
        // its source note off.
        if (page.body->children == nullptr) appendElement(page.body, page.ns, "p", nullptr);
        book.chapters.push_back({files[j], "chapter-" + zeroPad(static_cast<std::int32_t>(j) + 1, 3),
                                 xhtmlPageText(page.html)});
    }

    book.nav = buildTree(items);
    if (options.includeCover) {
        const auto rows = metadataRows(article);
        book.coverXhtml =
            coverPage(title, lang, [&](xmlNode* box, xmlNs* ns) { appendTitleBlock(box, ns, title, rows); }, rtl);
        // Added after nesting: as a level 0 item in the flat list it would have become the parent
        // of the headings.
        book.nav.insert(book.nav.begin(), NavNode{"Title page", "cover.xhtml", {}});
    }

    book.identifier = bookIdentifier(article, clock);
    book.title = title;
    book.author = normalizeSpace(article.author);
    book.language = lang;
    book.rightToLeft = rtl;
    book.date = isoDatePart(article.publishedAt);
    if (book.date.empty()) book.date = isoDatePart(article.capturedAt);
    if (book.date.empty()) book.date = bookToday(clock);
    if (!article.sourceUrl.empty()) book.sources.push_back(article.sourceUrl);
    for (const auto& tag : article.tags)
        if (std::string s = normalizeSpace(tag); !s.empty()) book.subjects.push_back(std::move(s));
    book.description = normalizeSpace(article.excerpt);
    book.publisher = normalizeSpace(article.siteName);
    book.css = buildStylesheet(options.style, rtl ? BookDirection::rtl : BookDirection::ltr);
    book.images = std::move(collected.images);

    OutputFile file = makeOutputFile("", "application/epub+zip", writeEpubPackage(book, clock), OutputFormat::epub,
                                     readingEstimate(article, options.style).pages);
    // Counts distinct sources that got an href, not img elements. The move of collected.images
    // above leaves this map intact.
    file.imageCount = static_cast<std::int32_t>(collected.hrefBySource.size());
    file.leftOutImages = std::move(collected.leftOut);
    return file;
}

std::string buildEpubBytes(const Article& article, const BuildOptions& options, const ImageBytes& images,
                           std::int32_t* pages, const BookClock& clock) {
    OutputFile file = buildEpubFile(article, options, images, clock);
    if (pages != nullptr) *pages = file.pages;
    return std::move(file.data);
}

}  // namespace detail

OutputFile buildEpub(const Article& article, const BuildOptions& options, const ImageBytes& images,
                     const BookClock& clock) {
    OutputFile file = detail::buildEpubFile(article, options, images, clock);
    // Uses the raw title, so the "Untitled" fallback inside the book does not reach the file name.
    file.fileName = sanitizeFilename(article.title, FilenameSettings{}) + ".epub";
    return file;
}

OutputFile makeTestEpub(const BookClock& clock) {
    Article article;
    article.id = clock.newUuid();
    article.title = "QuillbeamVoduzi test";
    article.author = "QuillbeamVoduzi";
    article.capturedAt = formatIso8601(clock.now());
    article.language = "en";
    article.bodyHtml =
        "<p>The transfer works. QuillbeamVoduzi sent this book to your reader. You can delete this file now.</p>";
    // The three sentences above have 3 + 7 + 6 words. Nothing here counts them, so a changed text
    // needs a new number.
    article.wordCount = 16;
    article.inputKind = InputKind::text;
    BuildOptions options;
    options.style = presetStyle(static_cast<int>(StylePreset::comfortable));
    options.includeImages = options.includeCover = options.includeSourceNote = false;
    return makeOutputFile("quillbeam-test.epub", "application/epub+zip",
                          detail::buildEpubBytes(article, options, {}, nullptr, clock), OutputFormat::epub, 1);
}

}  // namespace qb::output
