#include <map>
#include <set>
#include <string>

#include "core/helpers.h"
#include "core/utf8_path.h"
#include "core/work_cancel.h"
#include "extract/document/node_link.h"
#include "extract/markdown/title_repeat.h"
#include "output/body_document.h"
#include "output/body_elements.h"

namespace qb::output::detail {

namespace {

bool isIdByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}


// The ids handed out in one preparation and where each found id value went.
struct IdRegistry {
    std::set<std::string> given;
    std::map<std::string, std::string> foundToNew;
    std::map<std::string, int> nextSuffix;  // per base: the suffix to try next

    std::string unique(const std::string& base) {
        std::string id = base;
        // The suffixes tried before for this base are taken, so the search goes on where it stopped.
        if (given.count(id) != 0) {
            int& n = nextSuffix.try_emplace(base, 2).first->second;
            do id = base + "-" + std::to_string(n++);
            while (given.count(id) != 0);
        }
        given.insert(id);
        return id;
    }
};

// The id value with every run of unusable bytes turned into one "-", made a valid name.
std::string idBase(const std::string& raw) {
    const std::string t = trim(raw);
    std::string out;
    bool gap = false;
    for (unsigned char c : t) {
        if (isIdByte(c)) {
            if (gap) out += '-';
            gap = false;
            out += static_cast<char>(c);
        } else {
            gap = true;
        }
    }
    if (gap) out += '-';
    const auto first = out.find_first_not_of('-');
    if (first == std::string::npos) return "id";
    out = out.substr(first, out.find_last_not_of('-') - first + 1);
    const auto lead = static_cast<unsigned char>(out[0]);
    if (!isAsciiLetter(lead) && lead != '_') return "id-" + out;
    return out;
}

// The fragment with %XX decoded, or unchanged when an escape is broken or the result is not UTF-8.
std::string decodeFragment(const std::string& frag) {
    std::string out;
    for (std::size_t i = 0; i < frag.size(); ++i) {
        if (frag[i] != '%') {
            out += frag[i];
            continue;
        }
        if (i + 2 >= frag.size() || hexDigitValue(frag[i + 1]) < 0 || hexDigitValue(frag[i + 2]) < 0) return frag;
        out += static_cast<char>(hexDigitValue(frag[i + 1]) * 16 + hexDigitValue(frag[i + 2]));
        i += 2;
    }
    if (!qb::detail::isValidUtf8(out)) return frag;
    return out;
}

// An empty span carrying an id, so that a fragment link still finds its target.
xmlNode* idPlaceholder(xmlNode* like, const std::string& id) {
    xmlNode* span = newElement(like->doc, like->ns, "span", nullptr);
    setAttr(span, "id", id);
    return span;
}

// Links the node just before ref without joining it to a text node beside it: joining copies
// the text so far, so many moves in one parent would take time growing with its square.
void insertBefore(xmlNode* ref, xmlNode* node) { extract::detail::linkBefore(ref->parent, node, ref); }

// Replaces an element by its children; its id stays behind on an empty span.
void unwrap(xmlNode* element) {
    if (element->parent == nullptr) return;
    const std::string id = attr(element, "id");
    if (!id.empty()) insertBefore(element, idPlaceholder(element, id));
    for (xmlNode* child : childNodes(element)) {
        xmlUnlinkNode(child);
        insertBefore(element, child);
    }
    xmlUnlinkNode(element);
    xmlFreeNode(element);
}

// A "p" holding a "b" with the term's content; the term is freed.
xmlNode* termParagraph(xmlNode* dt) {
    xmlNode* p = newElement(dt->doc, dt->ns, "p", nullptr);
    if (hasAttr(dt, "id")) setAttr(p, "id", attr(dt, "id"));
    xmlNode* b = appendElement(p, dt->ns, "b", nullptr);
    moveChildren(dt, b);
    xmlUnlinkNode(dt);
    xmlFreeNode(dt);
    return p;
}

bool hasTermChild(xmlNode* div) {
    for (xmlNode* c : childElements(div)) {
        const std::string name = tagName(c);
        if (name == "dt" || name == "dd") return true;
    }
    return false;
}

void dissolveList(xmlNode* dl) {
    for (xmlNode* child : childNodes(dl)) {
        xmlUnlinkNode(child);
        insertBefore(dl, tagName(child) == "dt" ? termParagraph(child) : child);
    }
    xmlUnlinkNode(dl);
    xmlFreeNode(dl);
}

void repairList(xmlNode* dl) {
    enum class State { none, dt, dd } state = State::none;
    std::vector<xmlNode*> pending;
    for (xmlNode* el : childElements(dl)) {
        const std::string name = tagName(el);
        if (name == "dt") {
            if (state != State::dt) pending.clear();
            pending.push_back(el);
            state = State::dt;
        } else if (name == "dd") {
            if (state == State::none) xmlAddPrevSibling(el, newElement(dl->doc, el->ns, "dt", nullptr));
            pending.clear();
            state = State::dd;
        } else if (name == "div" && hasTermChild(el)) {
            pending.clear();
            state = State::none;
        } else {
            xmlUnlinkNode(el);
            insertBefore(dl, el);
        }
    }
    if (state == State::dt) {
        xmlNode* after = dl;
        for (xmlNode* dt : pending) {
            xmlNode* p = termParagraph(dt);
            xmlAddNextSibling(after, p);
            after = p;
        }
    }
    for (xmlNode* child : childNodes(dl)) {
        if (isTextNode(child) && !trim(textContent(child)).empty()) {
            xmlUnlinkNode(child);
            insertBefore(dl, child);
        }
    }
    if (childElements(dl).empty()) {
        xmlUnlinkNode(dl);
        xmlFreeNode(dl);
    }
}

void repairDefinitionLists(xmlNode* root) {
    const auto lists = findAll(root, [](xmlNode* n) { return tagName(n) == "dl"; });
    for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
        xmlNode* dl = *it;
        if (dl->parent == nullptr) continue;
        bool hasDd = false;
        for (xmlNode* c : childElements(dl)) hasDd = hasDd || tagName(c) == "dd";
        if (hasDd)
            repairList(dl);
        else
            dissolveList(dl);
    }
}

bool insideTable(const xmlNode* node) {
    for (const xmlNode* n = node->parent; n != nullptr; n = n->parent)
        if (tagName(n) == "table") return true;
    return false;
}

// Outer tables only: a nested table goes with its outer table, or becomes lines of its cell.
void handleTables(xmlNode* root, TableHandling handling) {
    if (handling != TableHandling::linearize && handling != TableHandling::drop) return;
    const auto tables = findAll(root, [](xmlNode* n) { return tagName(n) == "table" && !insideTable(n); });
    for (xmlNode* table : tables) {
        if (handling == TableHandling::drop) {
            xmlUnlinkNode(table);
            xmlFreeNode(table);
        } else {
            linearizeTable(table);
        }
    }
}

void assignIds(xmlNode* root, IdRegistry& ids) {
    for (xmlNode* el : findAll(root, [](xmlNode* n) { return hasAttr(n, "id"); })) {
        const std::string raw = attr(el, "id");
        const std::string id = ids.unique(idBase(raw));
        ids.foundToNew.emplace(raw, id);
        setAttr(el, "id", id);
    }
    int n = 0;
    for (xmlNode* h : findAll(root, [](xmlNode* x) { return isHeading(x); })) {
        if (!attr(h, "id").empty()) continue;
        std::string id;
        do id = "sec-" + std::to_string(++n);
        while (ids.given.count(id) != 0);
        ids.given.insert(id);
        setAttr(h, "id", id);
    }
}

void fixLinks(xmlNode* root, const IdRegistry& ids, bool keepLinks) {
    for (xmlNode* a : findAll(root, [](xmlNode* n) { return tagName(n) == "a"; })) {
        const std::string href = trim(attr(a, "href"));
        if (!href.empty() && href[0] == '#') {
            const std::string wanted = decodeFragment(href.substr(1));
            std::string target;
            if (const auto found = ids.foundToNew.find(wanted); found != ids.foundToNew.end())
                target = found->second;
            else if (ids.given.count(wanted) != 0)
                target = wanted;
            if (!target.empty())
                setAttr(a, "href", "#" + target);
            else
                unwrap(a);
        } else if (!keepLinks) {
            unwrap(a);
        }
    }
}

bool isWrapperName(const std::string& name) {
    return name == "div" || name == "section" || name == "article" || name == "main";
}

// The root's only element child when it is a wrapper and no text stands beside it; else null.
xmlNode* loneWrapper(xmlNode* root) {
    const auto elements = childElements(root);
    if (elements.size() != 1 || !isWrapperName(tagName(elements[0]))) return nullptr;
    for (xmlNode* c : childNodes(root)) {
        if (isTextNode(c) && !trim(textContent(c)).empty()) return nullptr;
    }
    return elements[0];
}

// Moves the root down through lone wrapper elements; ids of the wrappers passed stay
// reachable on empty spans at the start of the new root.
xmlNode* descendWrappers(xmlNode* root) {
    std::vector<std::string> passedIds;
    while (xmlNode* wrapper = loneWrapper(root)) {
        root = wrapper;
        const std::string id = attr(root, "id");
        if (!id.empty()) passedIds.push_back(id);
    }
    for (auto it = passedIds.rbegin(); it != passedIds.rend(); ++it) {
        xmlNode* span = idPlaceholder(root, *it);
        if (root->children != nullptr)
            xmlAddPrevSibling(root->children, span);
        else
            xmlAddChild(root, span);
    }
    return root;
}

// A body stored with the block its title was taken from (a Markdown heading, a text's first
// line) at its top loses that block, so the title is shown once; other bodies are left alone.
void dropTitleRepeats(xmlNode* root, const Article& article) {
    if (article.inputKind != InputKind::markdown && article.inputKind != InputKind::text) return;
    xmlNode* top = root;
    while (xmlNode* wrapper = loneWrapper(top)) top = wrapper;
    for (xmlNode* repeat : extract::detail::leadingTitleRepeats(top, article.title)) {
        xmlUnlinkNode(repeat);
        xmlFreeNode(repeat);
    }
}

}  // namespace

void removeDroppedNodes(xmlNode* first) {
    for (xmlNode* node = first; node != nullptr;) {
        xmlNode* next = node->next;
        const bool drop = node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE ||
                          (isElement(node) && isDroppedElement(tagName(node)));
        if (drop) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
        } else if (isElement(node)) {
            removeDroppedNodes(node->children);
        }
        node = next;
    }
}

BodyDocument prepareBody(const Article& article, const StyleSettings& style) {
    BodyDocument body;
    body.doc = parseBodyDocument(article.bodyHtml, body.root);
    if (body.root == nullptr) return body;

    checkWorkCancel();
    removeDroppedNodes(body.root->children);
    repairDefinitionLists(body.root);
    handleTables(body.root, style.tableHandling);
    dropTitleRepeats(body.root, article);
    checkWorkCancel();
    IdRegistry ids;
    assignIds(body.root, ids);
    fixLinks(body.root, ids, style.keepLinks);
    checkWorkCancel();
    body.root = descendWrappers(body.root);
    return body;
}

}  // namespace qb::output::detail
