#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qb {

// What kind of input an article was made from; stored by its key.
enum class InputKind : std::int32_t {
    url = 0,
    wikipedia = 1,
    html = 2,
    text = 3,
    markdown = 4,
    bookmarklet = 5,
};

// One heading of the body, the target of a table-of-contents entry.
struct TocEntry {
    std::string id;
    std::int32_t level = 0;
    std::string text;
};

// One image the body refers to; src is also the key of its fetched bytes.
struct ArticleImage {
    std::string src;
    std::string alt;
};

// An image of an article that an output file does not hold, and why, as a sentence.
struct LeftOutImage {
    std::string source;
    std::string reason;
};

// A clean, extracted article with its metadata.
struct Article {
    std::string id;
    std::string title;
    std::string author;
    std::string publishedAt;
    std::string capturedAt;
    std::string sourceUrl;
    std::string siteName;
    std::string excerpt;
    std::string language = "en";
    // "rtl" or "ltr" when the page declared a direction (or, declaring nothing, its letters
    // showed one) that its language does not imply; empty: the direction follows the language.
    std::string direction;
    std::vector<std::string> tags;
    std::string bodyHtml;
    std::vector<TocEntry> toc;
    std::vector<ArticleImage> images;
    std::int32_t wordCount = 0;
    InputKind inputKind = InputKind::html;
};

// What the user handed over, before extraction.
struct RawInput {
    InputKind kind = InputKind::html;
    std::string content;
    std::optional<std::string> sourceUrl;
    std::optional<std::string> fileName;
};

// Which parts of a page extraction keeps.
struct ExtractOptions {
    bool keepInfobox = false;
    bool keepReferences = false;
    bool keepLinks = true;
    bool keepImages = true;
    bool keepTables = true;
};

// "url", "wikipedia", "html", "text", "markdown" or "bookmarklet"; "html" for any other value.
std::string inputKindName(InputKind kind);

// The list without the later entries of each source.
std::vector<LeftOutImage> eachSourceOnce(std::vector<LeftOutImage> list);

}  // namespace qb
