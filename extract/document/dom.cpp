#include "extract/document/dom.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/valid.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/checked_append.h"
#include "core/work_cancel.h"
#include "extract/document/attribute_limit.h"
#include "extract/document/browser_parse.h"
#include "extract/document/nesting_limit.h"
#include "extract/document/node_link.h"
#include "extract/document/raw_text.h"
#include "extract/document/stoppable_parse.h"
#include "extract/text/charset.h"

namespace qb::extract::detail {

namespace {

// The huge flag lifts the parser's own limit of 256 levels, past which it drops the rest of
// the page; flattenDeepNesting bounds the depth instead.
constexpr int kParseOptions =
    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | XML_PARSE_HUGE;
// With an explicit encoding the parser must not switch on a meta element of its own.
constexpr int kParseOptionsWithEncoding = kParseOptions | HTML_PARSE_IGNORE_ENC;

void initParserOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// A byte-order mark at the start of UTF-8 text.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Pages larger than this are parsed by libxml2 alone: the HTML5 parser reads about 8 MB a
// second, and such a page is rarely an article.
constexpr std::size_t kMostBrowserParseBytes = 32u << 20;

// Markup on its way to a parser: the text it was given, or a changed copy.
class Markup {
public:
    explicit Markup(const std::string& text) : view_(text) {}
    const std::string& text() const { return owned_ ? *owned_ : view_; }
    void replace(std::string text) { owned_ = std::move(text); }

private:
    const std::string& view_;
    std::optional<std::string> owned_;
};

// CR LF and a lone CR become LF, as browsers read text before parsing it.
void useLineFeeds(Markup& markup) {
    const std::string& text = markup.text();
    std::size_t cr = text.find('\r');
    if (cr == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    WorkCancelPoll poll;
    while (cr != std::string::npos) {
        poll();
        out.append(text, from, cr - from);
        out.push_back('\n');
        from = cr + 1;
        if (from < text.size() && text[from] == '\n') ++from;
        cr = text.find('\r', from);
    }
    out.append(text, from, std::string::npos);
    markup.replace(std::move(out));
}

// A noscript element's content is never shown (raw_text.h).
void dropNoscriptContent(Markup& markup) {
    if (std::optional<std::string> text = withoutNoscriptContent(markup.text())) markup.replace(std::move(*text));
}

// A title is text: the tags written in it go (raw_text.h).
void dropTitleTags(Markup& markup) {
    if (std::optional<std::string> text = withoutTitleTags(markup.text())) markup.replace(std::move(*text));
}

// Parses UTF-8 markup: as browsers do (browser_parse.h) when asked and the markup's shape lets
// that parse end in time, else, or when it fails, with libxml2's HTML parser.
XmlDocPtr readHtml(const std::string& utf8, ParseChanges& changes, PageParse parse) {
    initParserOnce();
    MarkupShape shape;
    const std::optional<BoundedMarkup> bounded = boundAttributes(utf8, &shape);
    if (bounded) {
        changes.attributesDropped = bounded->attributesDropped;
        changes.nodesDropped = bounded->nodesDropped;
        changes.pageAttributesDropped = bounded->pageAttributesDropped;
    }
    const std::string& page = bounded ? bounded->html : utf8;
    if (parse == PageParse::asBrowsers && page.size() <= kMostBrowserParseBytes &&
        shape.openElementWork <= kMaxNestingWork) {
        std::string_view text = page;
        if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) text.remove_prefix(kUtf8Mark.size());
        if (XmlDocPtr doc = parseAsBrowsersDo(text, 2 * kMaxMarkupNodes)) return doc;
    }
    return readHtmlMemory(page, nullptr, "UTF-8", kParseOptionsWithEncoding);
}

XmlDocPtr emptyHtmlDocument() { return XmlDocPtr(htmlNewDocNoDtD(nullptr, nullptr)); }

std::unique_ptr<Dom> finish(XmlDocPtr doc, ParseChanges changes) {
    if (!doc) doc = emptyHtmlDocument();
    // Nothing looks ids up in libxml2's table of them, whose rows stop growing at 16,384 so that
    // every id entered costs more than the last; without it, copies of nodes enter none either.
    if (doc->ids != nullptr) {
        xmlFreeIDTable(static_cast<xmlIDTablePtr>(doc->ids));
        doc->ids = nullptr;
    }
    int bound = kMaxNestingDepth;
    changes.flattened = flattenDeepNesting(doc.get(), &bound);
    changes.crowded = bound < kMaxNestingDepth;
    auto dom = std::make_unique<Dom>(std::move(doc), changes);
    dom->body();
    return dom;
}

bool nameIs(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->name != nullptr &&
           xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

}  // namespace

void XmlDocDeleter::operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
void XmlNodeDeleter::operator()(xmlNode* node) const noexcept { xmlFreeNode(node); }

Dom::Dom(XmlDocPtr doc, ParseChanges changes) : doc_(std::move(doc)), changes_(changes) {
    if (!doc_) doc_ = emptyHtmlDocument();
}

Dom::~Dom() {
    // Decide what to free before freeing anything: a node that has a parent again is freed
    // with that parent, and reading parents after a free could touch freed memory.
    std::vector<XmlNodePtr> orphans;
    for (xmlNode* m : made_) {
        if (m->parent == nullptr && onDetached_.count(m) == 0) orphans.emplace_back(m);
    }
    for (auto& n : detached_) {
        if (n->parent != nullptr) (void)n.release();
    }
    for (auto& n : detached_) n.reset();
    orphans.clear();
    doc_.reset();
}

NodeList Dom::detached() const {
    NodeList out;
    out.reserve(detached_.size());
    for (const auto& n : detached_) out.push_back(n.get());
    return out;
}

xmlNode* Dom::root() const { return doc_ ? xmlDocGetRootElement(doc_.get()) : nullptr; }

xmlNode* Dom::body() {
    xmlNode* rootEl = root();
    if (rootEl == nullptr) {
        rootEl = xmlNewDocNode(doc_.get(), nullptr, reinterpret_cast<const xmlChar*>("html"), nullptr);
        xmlDocSetRootElement(doc_.get(), rootEl);
    }
    for (xmlNode* c = rootEl->children; c != nullptr; c = c->next) {
        if (nameIs(c, "body")) return c;
    }
    xmlNode* bodyEl = xmlNewDocNode(doc_.get(), nullptr, reinterpret_cast<const xmlChar*>("body"), nullptr);
    linkBefore(rootEl, bodyEl, nullptr);
    return bodyEl;
}

xmlNode* Dom::head() const {
    xmlNode* rootEl = root();
    if (rootEl == nullptr) return nullptr;
    for (xmlNode* c = rootEl->children; c != nullptr; c = c->next) {
        if (nameIs(c, "head")) return c;
    }
    return nullptr;
}

xmlNode* Dom::createElement(const std::string& tagName) {
    xmlNode* node = xmlNewDocNode(doc_.get(), nullptr, reinterpret_cast<const xmlChar*>(tagName.c_str()), nullptr);
    if (node != nullptr) made_.push_back(node);
    return node;
}

xmlNode* Dom::createText(const std::string& text) {
    xmlNode* node = xmlNewDocTextLen(doc_.get(), reinterpret_cast<const xmlChar*>(text.data()),
                                     static_cast<int>(text.size()));
    if (node != nullptr) made_.push_back(node);
    return node;
}

xmlNode* Dom::importNode(const xmlNode* node) {
    if (node == nullptr) return nullptr;
    xmlNode* copy = xmlDocCopyNode(const_cast<xmlNode*>(node), doc_.get(), 1);
    if (copy != nullptr) made_.push_back(copy);
    return copy;
}

void Dom::keepDetached(xmlNode* node) {
    // A node that was detached before and linked again is only unlinked: it is on the list once.
    if (!onDetached_.insert(node).second) return;
    detached_.emplace_back(node);
}

void Dom::remove(xmlNode* node) {
    if (node == nullptr) return;
    xmlUnlinkNode(node);
    keepDetached(node);
}

void Dom::unwrap(xmlNode* node) {
    if (node == nullptr || node->parent == nullptr) return;
    xmlNode* parent = node->parent;
    while (xmlNode* child = node->children) {
        xmlUnlinkNode(child);
        linkBefore(parent, child, node);
    }
    remove(node);
}

void Dom::replace(xmlNode* oldNode, xmlNode* newNode) {
    if (oldNode == nullptr || oldNode->parent == nullptr || oldNode == newNode) return;
    if (newNode != nullptr) {
        // Linking a node inside itself would make a cycle.
        if (isAncestorOrSelf(newNode, oldNode)) return;
        xmlUnlinkNode(newNode);
        linkBefore(oldNode->parent, newNode, oldNode);
    }
    remove(oldNode);
}

void Dom::setText(xmlNode* node, const std::string& text) {
    if (node == nullptr) return;
    while (xmlNode* child = node->children) remove(child);
    xmlNode* textNode = xmlNewDocTextLen(node->doc, reinterpret_cast<const xmlChar*>(text.data()),
                                         static_cast<int>(text.size()));
    if (textNode != nullptr) linkBefore(node, textNode, nullptr);
}

std::unique_ptr<Dom> parseHtmlDocument(const std::string& bytes, PageParse parse) {
    if (parse == PageParse::asBrowsers) startParseWorker();
    // Every charset is decoded here, not by the parser: the parser drops the rest of a page
    // after the first byte it cannot decode, and complains on standard error. Stray invalid
    // bytes of UTF-8 become U+FFFD first, or it would read the rest of the page as Latin-1.
    const std::string charset = chooseCharset(bytes);
    Markup markup(bytes);
    if (charset != "UTF-8") {
        markup.replace(decodeToUtf8(bytes, charset));
    } else if (!isValidUtf8(bytes)) {
        markup.replace(repairUtf8(bytes));
    }
    useLineFeeds(markup);
    dropNoscriptContent(markup);
    dropTitleTags(markup);
    ParseChanges changes;
    XmlDocPtr doc = readHtml(markup.text(), changes, parse);
    return finish(std::move(doc), changes);
}

std::unique_ptr<Dom> parseHtmlFragment(const std::string& fragment) {
    static const std::string kPrefix = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>";
    static const std::string kSuffix = "</body></html>";
    std::string page;
    page.reserve(kPrefix.size() + fragment.size() + kSuffix.size());
    page += kPrefix;
    if (isValidUtf8(fragment)) {
        appendWithChecks(page, fragment);
    } else {
        appendWithChecks(page, repairUtf8(fragment));
    }
    page += kSuffix;
    ParseChanges changes;
    XmlDocPtr doc = readHtml(page, changes, PageParse::libxml2);
    return finish(std::move(doc), changes);
}

void addParseWarnings(const Dom& dom, std::vector<std::string>* warnings) {
    if (warnings == nullptr) return;
    const auto addOnce = [warnings](const char* warning) {
        if (std::find(warnings->begin(), warnings->end(), warning) == warnings->end()) warnings->emplace_back(warning);
    };
    if (dom.attributesDropped()) addOnce(manyAttributesWarning);
    if (dom.nodesDropped()) addOnce(manyNodesWarning);
    if (dom.pageAttributesDropped()) addOnce(manyPageAttributesWarning);
    if (dom.flattened()) addOnce(dom.flattenedForCrowding() ? crowdedNestingWarning : deepNestingWarning);
}

}  // namespace qb::extract::detail
