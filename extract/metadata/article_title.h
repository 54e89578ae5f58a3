#pragma once
// The article's own title among the titles a page states: not the site's name, nor a
// description, nor either beside the article's title. The book takes the first of these that is
// not empty:
//  1. the linked data's headline; its name instead when no other title of the page says the
//     headline and one says the name (the headline then describes the subject), unless the name
//     is the site's;
//  2. the title element as the content scorer cleans it (cleanTitle): the part after the last
//     spaced separator goes when more than four words are left before it, so "How we halved our
//     build times - Part 2" loses "Part 2";
//  3. the title a bookmarklet sent;
//  4. the meta title (og:title, twitter:title, ...);
//  5. the title element whole;
//  6. the first heading of the article's body, the title of the file's name, "Untitled".
// Then the site's name goes: a part at either end that a separator (titleSeparators) or a symbol
// between blanks sets apart and that is one of the site's names (cutSiteName). A title that is
// only the site's name gives way to the meta title, the linked data's name or the page's single
// h1, the first that says something else once cut the same way.
#include <string>
#include <vector>

#include "extract/document/dom.h"
#include "extract/metadata/page_meta.h"
#include "extract/metadata/site_names.h"

namespace qb::extract::detail {

// The titles a page states and the names of its site, read before the page is cleaned.
struct PageTitles {
    std::string element;                // the title element's collapsed text
    std::string meta;                   // the meta title (og:title, twitter:title, ...)
    std::string headline;               // the JSON-LD headline, else its name
    std::string name;                   // the JSON-LD name
    std::vector<std::string> headings;  // the texts of the page's first h1 elements
    std::string singleHeading;          // the text of the page's h1 when it has exactly one
    SiteNameSet site;
};

// The most h1 texts PageTitles keeps.
inline constexpr std::size_t kMaxTitleHeadings = 16;

PageTitles readPageTitles(Dom& dom, const PageMeta& meta, const std::string& elementTitle);

// What else the article offers as its title, besides the page's own titles.
struct TitleSources {
    const PageTitles& page;
    const std::string& cleaned;    // cleanTitle of the page
    const std::string& given;      // a bookmarklet's title, or ""
    const xmlNode* cleanBody;      // the body element of the article's sanitised body
    const std::string& fileName;   // the input's file name, or ""
};

// The title the page states: the first of 1 to 5 above, its site's name gone as below; "" when
// the page states none. The heading that repeats it is the one the content leaves out.
std::string statedTitle(const PageTitles& page, const std::string& cleaned, const std::string& given);

// The article's title, in the order above: statedTitle, else the first of 6.
std::string articleTitle(const TitleSources& sources);

}  // namespace qb::extract::detail
