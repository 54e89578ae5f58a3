/*
 * Checks the links inside an EPUB in two passes. The first reads the archive, notes the member
 * names, parses the .xhtml and .ncx members and gathers their ids. The second walks the parsed
 * trees again and looks up the target of each href and src in those tables. The passes stay apart
 * because a link may point to a member that comes later in the archive.
 */
#include "support/epub_links.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "support/zip_reader.h"

namespace qbtest {

namespace {

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// xmlGetProp returns a copy that the caller must release, so the text is copied out before
// xmlFree. A missing attribute and an empty one both give "".
std::string prop(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// Visits an element before its children, then goes on to its siblings; text and comment nodes are
// skipped.
void walk(const xmlNode* node, const std::function<void(const xmlNode*)>& visit) {
    for (const xmlNode* n = node; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        visit(n);
        walk(n->children, visit);
    }
}

// A colon marks a scheme only when it comes before any "/", "?" or "#". "mailto:x" has none of
// these, so npos > 6 holds; in "a/b:c" the slash at 1 comes before the colon at 3.
bool hasScheme(const std::string& href) {
    const auto colon = href.find(':');
    return colon != std::string::npos && href.find_first_of("/?#") > colon;
}

// The member path of a reference made in the member `from`, with ".." folded.
std::string resolvePath(const std::string& from, const std::string& path) {
    std::vector<std::string> parts;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the folder of a top-level
    // member is empty. From "text/a.xhtml", "../img/b.png" joins to "text/../img/b.png" and folds
    // to "img/b.png".
    const std::string folder = from.substr(0, from.rfind('/') + 1);
    const std::string joined = folder + path;
    std::size_t start = 0;
    while (start <= joined.size()) {
        const std::size_t end = std::min(joined.find('/', start), joined.size());
        const std::string part = joined.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

}  // namespace

std::vector<std::string> brokenBookLinks(const std::string& epub) {
    std::vector<std::string> broken;
    std::map<std::string, std::set<std::string>> idsByMember;
    std::map<std::string, DocPtr> docs;
    std::set<std::string> members;
    for (const auto& member : readZip(epub)) {
        members.insert(member.name);
        // The size test keeps both substr calls within the name.
        const bool xml = member.name.size() > 6 && (member.name.substr(member.name.size() - 6) == ".xhtml" ||
                                                    member.name.substr(member.name.size() - 4) == ".ncx");
        if (!xml) continue;
        DocPtr doc(xmlReadMemory(member.data.data(), static_cast<int>(member.data.size()), member.name.c_str(), nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
        if (!doc) {
            broken.push_back(member.name + ": not well-formed");
            continue;
        }
        auto& ids = idsByMember[member.name];
        walk(xmlDocGetRootElement(doc.get()), [&ids](const xmlNode* n) {
            const std::string id = prop(n, "id");
            if (!id.empty()) ids.insert(id);
        });
        docs.emplace(member.name, std::move(doc));
    }
    for (const auto& [name, doc] : docs) {
        walk(xmlDocGetRootElement(doc.get()), [&, &name = name](const xmlNode* n) {
            const std::string element = reinterpret_cast<const char*>(n->name);
            for (const char* attribute : {"href", "src"}) {
                if (element == "link" && std::string(attribute) == "href" && prop(n, "rel") != "stylesheet") continue;
                const std::string ref = prop(n, attribute);
                // prop cannot tell a missing attribute from an empty one. An empty one goes on,
                // and refers to the member itself.
                if (ref.empty() && xmlHasProp(n, reinterpret_cast<const xmlChar*>(attribute)) == nullptr) continue;
                if (hasScheme(ref)) continue;
                const auto hash = ref.find('#');
                const std::string path = ref.substr(0, hash);
                const std::string target = path.empty() ? name : resolvePath(name, path);
                if (members.count(target) == 0) {
                    broken.push_back(name + ": " + ref + " names no member");
                    continue;
                }
                if (hash == std::string::npos) continue;
                const std::string fragment = ref.substr(hash + 1);
                const auto ids = idsByMember.find(target);
                // Members that were not parsed have no entry, so a fragment on an image counts as
                // broken.
                if (ids == idsByMember.end() || ids->second.count(fragment) == 0) {
                    broken.push_back(name + ": " + ref + " names no id in " + target);
                }
            }
        });
    }
    return broken;
}

}  // namespace qbtest
