#pragma once
// The article's author: every person who signed, and nothing else. The book takes the first of
// these sources that names a person:
//  1. the linked data's authors (else its creators), each cleaned on its own, then joined;
//  2. the author metas, a precedence of names ("author", "article:author", "citation_author",
//     "dc.creator", ..., "twitter:creator"), each read once per meta so that repeated metas give
//     every name: an "article:author" or "citation_author" that names a person the "author" meta
//     does not wins over it (a magazine group signs every article in "author"); an address gives
//     the name the page's link to that author's page, or the byline's link to the address,
//     gives; a handle gives nothing, and so does a "twitter:creator" that is the site's own handle
//     or name; a meta that gives nothing is not replaced by a later name, but the byline is still
//     tried; a meta in the body that names its author by itemprop is the byline's to read;
//  3. the page's byline (pageBylineName).
// The site itself (one of its names, or its blog's account: a personal blog is named after its
// author), the site's staff ("… Staff") and a company (a legal form: "Inc.", "GmbH", "株式会社",
// or a linked-data author typed as an organization) give way to a source that names a person, and
// the first of them stands when none does. Among the people one source names, the site's name
// stays: a personal site names its owner beside a guest.
// Every text is cleaned to the names alone (authorName, bylineName): no date, time, count,
// handle, job title with its organisation, link label, section, credit or "By". A text longer
// than kMaxAuthorTextBytes names no one, and the names joined stop at kMaxAuthorBytes, so a
// hostile author costs what a short one does.
#include <cstddef>
#include <string>

#include "extract/document/dom.h"
#include "extract/metadata/byline_text.h"
#include "extract/metadata/json_ld.h"
#include "extract/metadata/site_names.h"

namespace qb::extract::detail {

// The page's author, from the sources above. `site` holds the names of the page's site. Does not
// change the document.
std::string articleAuthor(Dom& dom, const JsonLdInfo& ld, const SiteNameSet& site);

}  // namespace qb::extract::detail
