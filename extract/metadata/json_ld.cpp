/*
 * Reads the JSON-LD blocks of a page and fills a JsonLdInfo from the one object that describes the
 * article best. readJsonLd strips the wrappers from each block with blockText, parses it, and lets
 * walk list the objects in it; chooseArticle then picks one from the list of all blocks. The
 * fields are read through jsonLdMember, which accepts a value of any JSON type, so unexpected
 * shapes give empty fields. The listed objects are pointers into the parsed documents, which must
 * stay in place until the last field is read.
 */
#include "extract/metadata/json_ld.h"

#include <deque>
#include <set>
#include <string_view>
#include <unordered_set>

#include "core/helpers.h"
#include "extract/document/selector.h"
#include "extract/text/character_references.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

using nlohmann::json;

// The walker visits the blocks down to this depth (the block itself is depth 0).
constexpr int kMaxWalkDepth = 6;
// Arrays of names nested deeper than this are ignored.
constexpr int kMaxPeopleDepth = 6;

// The comparison is exact, including case, so a type written as a full URL does not match.
bool isArticleType(const std::string& type) {
    static const std::set<std::string, std::less<>> kTypes = {
        "Article",          "NewsArticle",         "BlogPosting",        "Report",
        "ScholarlyArticle", "TechArticle",         "ReportageNewsArticle", "AnalysisNewsArticle",
        "OpinionNewsArticle", "LiveBlogPosting",   "SocialMediaPosting", "Review",
        "Recipe",           "HowTo"};
    return kTypes.count(type) > 0;
}

const SelectorList& scriptSelector() {
    static const SelectorList list = parseSelector("script");
    return list;
}

// Collects the objects of a block in pre-order: an object, then its "@graph", then its
// "mainEntity" object. Depth is bounded, so a hostile nesting cannot exhaust the stack.
void walk(const json& value, int depth, std::vector<const json*>& candidates) {
    // Arrays use up levels as well. For a block that is an array, its object is at depth 1, the
    // "@graph" array at 2 and the objects in it at 3. Depth 6 is still visited, depth 7 is not.
    if (depth > kMaxWalkDepth) return;
    if (value.is_array()) {
        for (const json& element : value) walk(element, depth + 1, candidates);
    } else if (value.is_object()) {
        candidates.push_back(&value);
        if (const json* graph = jsonLdMember(value, "@graph")) walk(*graph, depth + 1, candidates);
        const json* main = jsonLdMember(value, "mainEntity");
        // "@graph" may be an object or an array, but a "mainEntity" array, such as a list of
        // questions, is passed over.
        if (main != nullptr && main->is_object()) walk(*main, depth + 1, candidates);
    }
}

bool isOrganizationType(std::string_view type) {
    return type.ends_with("Organization") || type == "Corporation" || type == "NGO" || type == "Consortium";
}

// One matching type among several is enough. A plain string has no "@type" and so is not an
// organization, which keeps bare names out of jsonLdOrganizationList.
bool isOrganization(const json& value) {
    for (const std::string& type : jsonLdTypes(value)) {
        if (isOrganizationType(type)) return true;
    }
    return false;
}

// Which names peopleAt takes.
enum class Takes { all, organizations };

// Accepts a string, an object with a "name" string, or arrays of these, and skips other values.
// Names are appended in the order of the page, and `seen` drops repeats without searching the
// list. Both containers must start out together, as the callers do.
void peopleAt(const json* value, int depth, std::vector<std::string>& names, std::unordered_set<std::string>& seen,
              Takes takes = Takes::all) {
    if (value == nullptr) return;
    if (value->is_array()) {
        // Depth counts nested arrays: those at depths 0 to 5 are read, and one at depth 6 is
        // ignored with all it holds.
        if (depth >= kMaxPeopleDepth) return;
        for (const json& element : *value) peopleAt(&element, depth + 1, names, seen, takes);
        return;
    }
    if (takes == Takes::organizations && !isOrganization(*value)) return;
    const json* name = value->is_object() ? jsonLdMember(*value, "name") : value;
    if (name == nullptr || !name->is_string()) return;
    // Decoding comes first, so that a blank written as "&#32;" is collapsed too and two spellings
    // of one name are seen as equal.
    std::string text = collapseWhitespace(decodeCharacterReferences(name->get_ref<const std::string&>()));
    // A page may list very many names.
    if (!text.empty() && seen.insert(text).second) names.push_back(std::move(text));
}

// Removes the prefix, and what stands before it on its line when it is only a script comment's
// "//" or "/*" with blanks.
bool cutLeadingMarker(std::string& text, std::string_view marker) {
    std::size_t at = 0;
    if (text.compare(0, 2, "//") == 0 || text.compare(0, 2, "/*") == 0) at = 2;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (text.compare(at, marker.size(), marker) != 0) return false;
    at += marker.size();
    if (text.compare(at, 2, "*/") == 0) at += 2;
    text.erase(0, at);
    return true;
}

// Removes the suffix, with a script comment's "//" or "/*" before it and "*/" after it.
void cutTrailingMarker(std::string& text, std::string_view marker) {
    std::size_t end = text.size();
    if (end >= 2 && text.compare(end - 2, 2, "*/") == 0) end -= 2;
    if (end < marker.size() || text.compare(end - marker.size(), marker.size(), marker) != 0) return;
    end -= marker.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    if (end >= 2 && (text.compare(end - 2, 2, "//") == 0 || text.compare(end - 2, 2, "/*") == 0)) end -= 2;
    text.erase(end);
}

std::string joinedNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return joined;
}

// The block text without the HTML comment or CDATA markers some pages wrap it in.
std::string blockText(const xmlNode* script) {
    std::string text = qb::trim(textContent(script));
    if (text.compare(0, 4, "<!--") == 0) text.erase(0, 4);
    if (text.size() > 2 && text.compare(text.size() - 3, 3, "-->") == 0) text.erase(text.size() - 3);
    // Removing the HTML comment marks can bare white space, and the CDATA marker is looked for at
    // the start of the text, so it is trimmed again.
    text = qb::trim(text);
    if (cutLeadingMarker(text, "<![CDATA[")) cutTrailingMarker(text, "]]>");
    return text;
}

// Three full passes, so the kind of match outranks the position: an article type in the last block
// beats a headline in the first. Within a pass the earliest candidate wins. A page that describes
// just its organization, without a headline, gives nullptr.
const json* chooseArticle(const std::vector<const json*>& candidates) {
    for (const json* c : candidates) {
        for (const std::string& type : jsonLdTypes(*c)) {
            if (isArticleType(type)) return c;
        }
    }
    for (const json* c : candidates) {
        const json* headline = jsonLdMember(*c, "headline");
        if (headline != nullptr && headline->is_string()) return c;
    }
    for (const json* c : candidates) {
        for (const std::string& type : jsonLdTypes(*c)) {
            if (type == "WebPage") return c;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> jsonLdTypes(const json& value) {
    std::vector<std::string> types;
    const json* type = jsonLdMember(value, "@type");
    if (type == nullptr) return types;
    if (type->is_string()) {
        types.push_back(type->get<std::string>());
    } else if (type->is_array()) {
        for (const json& element : *type) {
            if (element.is_string()) types.push_back(element.get<std::string>());
        }
    }
    return types;
}

std::vector<std::string> jsonLdPeopleList(const json* value) {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    peopleAt(value, 0, names, seen);
    return names;
}

std::string jsonLdPeople(const json* value) { return joinedNames(jsonLdPeopleList(value)); }

std::vector<std::string> jsonLdOrganizationList(const json* value) {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    peopleAt(value, 0, names, seen, Takes::organizations);
    return names;
}

// The pointer leads into `value` and holds while that is neither changed nor destroyed. A member
// whose JSON value is null gives a pointer, not nullptr, so callers still check the type.
const json* jsonLdMember(const json& value, const std::string& key) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

std::string jsonLdString(const json& value, const std::string& key) {
    const json* member = jsonLdMember(value, key);
    return member != nullptr && member->is_string() ? decodeCharacterReferences(member->get_ref<const std::string&>())
                                                    : std::string();
}

JsonLdInfo readJsonLd(Dom& dom) {
    // Adding at the end of a deque does not move the elements already in it. A vector would move
    // them when it grows and leave the candidates dangling.
    std::deque<json> documents;  // the candidates point into these
    std::vector<const json*> candidates;
    for (xmlNode* script : selectAllParsed(dom.root(), scriptSelector())) {
        if (!equalsNoCase(qb::trim(getAttr(script, "type")), "application/ld+json")) continue;
        // With exceptions turned off, broken JSON comes back as a discarded value, so one bad
        // block is skipped and the others are still read.
        json parsed = json::parse(blockText(script), nullptr, false);
        if (parsed.is_discarded()) continue;
        documents.push_back(std::move(parsed));
        walk(documents.back(), 0, candidates);
    }

    JsonLdInfo info;
    const json* o = chooseArticle(candidates);
    if (o == nullptr) return info;
    const json* headline = jsonLdMember(*o, "headline");
    info.name = collapseWhitespace(jsonLdString(*o, "name"));
    // The type decides, not the content: a headline that is an empty string stays empty, and one
    // that is missing or no string is replaced by the name.
    info.headline = headline != nullptr && headline->is_string() ? collapseWhitespace(jsonLdString(*o, "headline"))
                                                                 : info.name;
    const json* signers = jsonLdMember(*o, "author");
    info.authors = jsonLdPeopleList(signers);
    if (info.authors.empty()) {
        signers = jsonLdMember(*o, "creator");
        info.authors = jsonLdPeopleList(signers);
    }
    // `signers` is the member read last, so the organizations come from the same one as the
    // authors: from "creator" just when "author" gave no names.
    info.organizations = jsonLdOrganizationList(signers);
    info.author = joinedNames(info.authors);
    const json* published = jsonLdMember(*o, "datePublished");
    info.publishedAt = published != nullptr && published->is_string() ? jsonLdString(*o, "datePublished")
                                                                       : jsonLdString(*o, "dateCreated");
    info.publisher = jsonLdPeople(jsonLdMember(*o, "publisher"));
    info.description = collapseWhitespace(jsonLdString(*o, "description"));
    info.language = jsonLdString(*o, "inLanguage");
    return info;
}

}  // namespace qb::extract::detail
