#pragma once
#include <string>
#include <vector>

#include "extract/document/dom.h"
#include "extract/metadata/json_ld.h"
#include "extract/metadata/site_names.h"

// The page's own statement of its title, author, date, site, description, language and tags,
// gathered from JSON-LD, meta tags, the title element, the html element and byline markup.
namespace qb::extract::detail {

struct PageMeta {
    std::string title;
    std::string author;
    std::string publishedAt;  // a UTC stamp from normalizeDate, or ""
    std::string siteName;
    std::string description;
    std::string language;  // as the page gives it, its first "_" turned into "-"
    std::vector<std::string> tags;  // at most 10, distinct, in document order
    JsonLdInfo linkedData;          // the page's JSON-LD, as readJsonLd reads it
    SiteNameSet site;               // the names the page gives its site (readSiteNames)
};

// Reads every field from its sources in a fixed order; a missing source leaves the field empty.
// The author is articleAuthor's. The page's address, when given, names the site too. Does not
// change the document.
PageMeta readMeta(Dom& dom, const std::string& pageUrl = {});

// The collapsed content of the first meta element whose property, name or itemprop equals the
// first name of the list (ignoring ASCII case) with a non-blank content, trying the names in
// order; a blank content makes its name give way to the next. "" when no name gives a value.
std::string metaContent(Dom& dom, const std::vector<std::string>& names);
// The same among the page's meta elements, as pageMetas gives them.
std::string metaContent(const NodeList& metas, const std::vector<std::string>& names);
// A meta's content as a text: white space collapsed, and character references decoded once more
// (the parser has decoded the attribute; sites write "&amp;#8217;" in their metas, meaning "’").
std::string metaText(const xmlNode* meta);
// Every meta element of the page, in document order.
NodeList pageMetas(Dom& dom);
// The meta names of the article's title, the site's name and the author, in the order they are
// tried.
const std::vector<std::string>& titleMetaNames();
const std::vector<std::string>& siteMetaNames();
const std::vector<std::string>& authorMetaNames();

// "rtl" or "ltr" from the dir attribute of the nearest element at or above node that declares
// one of them (dir="auto" declares neither); "" when none does.
std::string declaredDirection(const xmlNode* node);
// The lang attribute of the nearest element at or above node with a non-blank one, as readMeta
// gives a language; "" when none has one.
std::string declaredLanguage(const xmlNode* node);
// "rtl" or "ltr" for a dir value that says one of them (blanks and case aside), else "".
std::string directionValue(const std::string& value);

}  // namespace qb::extract::detail
