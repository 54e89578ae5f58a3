#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "extract/document/dom.h"

// The article description a page gives as linked data in script elements of type
// application/ld+json (often inside a "@graph" or under "mainEntity"). No parser reads the
// script's text as HTML, so every text taken from it has its character references decoded once.
namespace qb::extract::detail {

struct JsonLdInfo {
    std::string headline;     // "headline", else "name"; white space collapsed
    std::string name;         // "name"; white space collapsed
    std::string author;       // author names (else creator names), joined with ", "
    std::vector<std::string> authors;  // the same names one by one
    std::vector<std::string> organizations;  // those of them typed as an organization
    std::string publishedAt;  // "datePublished", else "dateCreated", as written
    std::string publisher;    // publisher name(s)
    std::string description;  // white space collapsed
    std::string language;     // "inLanguage" exactly as written
};

// Reads every JSON-LD block of the page and returns the fields of the object that describes the
// article; all fields are empty when there is none. A block may be wrapped in an HTML comment or
// a CDATA section ("<![CDATA[ … ]]>", "//<![CDATA[ … //]]>"). Blocks that do not parse are
// skipped. Does not change the document.
JsonLdInfo readJsonLd(Dom& dom);

// The value's "@type" names: one string, or the strings of an array.
std::vector<std::string> jsonLdTypes(const nlohmann::json& value);

// The names of a person or organisation value: a string, an object's "name", or the names of an
// array (nested arrays too, a few levels deep), character references decoded, without empties and
// repeats, joined with ", ".
// Null gives "".
std::string jsonLdPeople(const nlohmann::json* value);
// The same names one by one, white space collapsed.
std::vector<std::string> jsonLdPeopleList(const nlohmann::json* value);

// The names among them of objects typed as an organization ("Organization",
// "NewsMediaOrganization", "Corporation", ...).
std::vector<std::string> jsonLdOrganizationList(const nlohmann::json* value);

// The member `key` when the value is an object holding it, else null.
const nlohmann::json* jsonLdMember(const nlohmann::json& value, const std::string& key);

// The member's text, its character references decoded, when it is a JSON string, else "".
std::string jsonLdString(const nlohmann::json& value, const std::string& key);

}  // namespace qb::extract::detail
