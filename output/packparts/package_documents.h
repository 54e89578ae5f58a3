#pragma once
#include <string>
#include <vector>

#include "output/packparts/navigation.h"

namespace qb::output::detail::packparts {

inline constexpr const char* kNcxNamespace = "http://www.daisy.org/z3986/2005/ncx/";
inline constexpr const char* kOpfNamespace = "http://www.idpf.org/2007/opf";
inline constexpr const char* kDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";

struct BookMeta {
    std::string identifier;  // dc:identifier and the NCX uid
    std::string title;
    std::string author;  // empty: no creator
    std::string language;
    bool rightToLeft = false;  // pages turn right to left
    std::string date;
    std::vector<std::string> sources;
    std::vector<NavNode> nav;
};

// One XHTML page of the book, inside the articles folder.
struct PageEntry {
    std::string fileName;
    std::string id;
    std::string content;
};

// One image of the manifest; the bytes travel separately.
struct ImageItem {
    std::string id;
    std::string href;  // relative to the EPUB folder
    std::string mediaType;
};

// prefix + "-" + the text with every run of bytes other than ASCII letters, digits, "-", "."
// and "_" written as one "-".
std::string makeId(const std::string& prefix, const std::string& text);

// The whole toc.ncx text.
std::string ncxXml(const BookMeta& meta);

// The whole package.opf text; the spine follows the page list.
std::string packageOpf(const BookMeta& meta, const std::vector<PageEntry>& pages, const std::vector<ImageItem>& images);

}  // namespace qb::output::detail::packparts
