#include "extract/document/parse_worker.h"

#include <gumbo.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/fd_io.h"
#include "core/worker_process.h"
#include "extract/document/tree_records.h"

namespace qb::extract {

namespace {

using detail::ParseReply;
using detail::ParseRequest;
using detail::ParseResult;

[[noreturn]] void endWith(ParseResult result) {
    ParseReply reply{};
    reply.result = result;
    writeExactly(1, &reply, sizeof reply);
    ::_exit(0);
}

// The parser's memory: pieces cut from large chunks and never given back one by one, so that
// the tree is let go at once after the page (the parser's own freeing recurses once per level)
// and what the parser holds is counted exactly. Past its limit the worker answers so and ends:
// the parser cannot go on without the memory it asked for. The nodes it builds are counted too,
// as the pieces of a node's size (a few others of that size count with them): formatting left
// open makes the parser build nodes with the square of the markup's tags, and past their limit
// the worker ends the same way.
class Arena {
public:
    void reset(std::uint64_t limit, std::uint64_t nodeLimit) {
        chunks_.clear();
        at_ = end_ = nullptr;
        taken_ = 0;
        limit_ = limit;
        nodes_ = 0;
        nodeLimit_ = nodeLimit;
    }

    void* allocate(std::size_t size) {
        if (size == sizeof(GumboNode) && ++nodes_ > nodeLimit_) endWith(ParseResult::tooManyNodes);
        size = (size + kAlign - 1) / kAlign * kAlign;
        if (static_cast<std::size_t>(end_ - at_) < size) grow(size);
        void* piece = at_;
        at_ += size;
        return piece;
    }

private:
    static constexpr std::size_t kAlign = alignof(std::max_align_t);
    static constexpr std::size_t kChunk = 1u << 20;

    void grow(std::size_t size) {
        const std::size_t chunk = size > kChunk ? size : kChunk;
        taken_ += chunk;
        if (taken_ > limit_) endWith(ParseResult::outOfMemory);
        std::unique_ptr<char[]> memory(new (std::nothrow) char[chunk]);
        if (!memory) endWith(ParseResult::outOfMemory);
        at_ = memory.get();
        end_ = at_ + chunk;
        chunks_.push_back(std::move(memory));
    }

    std::vector<std::unique_ptr<char[]>> chunks_;
    char* at_ = nullptr;
    char* end_ = nullptr;
    std::uint64_t taken_ = 0;
    std::uint64_t limit_ = 0;
    std::uint64_t nodes_ = 0;
    std::uint64_t nodeLimit_ = 0;
};

void* allocateFrom(void* arena, std::size_t size) { return static_cast<Arena*>(arena)->allocate(size); }
void freeNothing(void*, void*) {}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string elementName(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
    GumboStringPiece name = element.original_tag;
    if (name.data == nullptr || name.length == 0) return {};
    gumbo_tag_from_original_text(&name);
    return lowerAscii(std::string_view(name.data, name.length));
}

// Foreign attributes in a namespace are written with their prefix, as they stand in the markup.
std::string attributeName(const GumboAttribute& attribute) {
    const std::string_view name = attribute.name;
    switch (attribute.attr_namespace) {
        case GUMBO_ATTR_NAMESPACE_XLINK:
            return "xlink:" + std::string(name);
        case GUMBO_ATTR_NAMESPACE_XML:
            return "xml:" + std::string(name);
        case GUMBO_ATTR_NAMESPACE_XMLNS:
            return name == "xmlns" ? std::string(name) : "xmlns:" + std::string(name);
        default:
            return std::string(name);
    }
}

const char* orEmpty(const char* s) { return s != nullptr ? s : ""; }

bool endsTagName(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '/' || c == '>'; }

// Links that the parser opened again in later blocks: whether the page closed each, told by its
// start tag in the markup. A link left open is ended by the next link's start tag or by nothing;
// one the page closes, around blocks that the parser ends it at (a card of divisions in a
// paragraph), by its own end tag.
class ReopenedLinks {
public:
    explicit ReopenedLinks(std::string_view html) : html_(html) {}

    // True for a link the parser opened again (or a copy of one) where the page left it open:
    // the page wrote no link there, so its content stands in its place. Other formatting opened
    // again stays, as browsers show it.
    bool leftOpen(const GumboNode& node) {
        const GumboElement& element = node.v.element;
        if (element.tag != GUMBO_TAG_A || element.tag_namespace != GUMBO_NAMESPACE_HTML ||
            (node.parse_flags & GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT) == 0)
            return false;
        // Every copy keeps the start tag of the link the page wrote.
        const char* tag = element.original_tag.data;
        if (tag == nullptr || tag < html_.data() || tag > html_.data() + html_.size()) return true;
        const auto known = answers_.find(tag);
        if (known != answers_.end()) return known->second;
        const std::size_t start = static_cast<std::size_t>(tag - html_.data()) + element.original_tag.length;
        return answers_.emplace(tag, !nextLinkTagEnds(start)).first->second;
    }

private:
    // Whether the first a tag in the markup from `from` on is an end tag. The search stops at
    // the next link's start tag, so that the links' searches together read the markup once.
    bool nextLinkTagEnds(std::size_t from) const {
        for (std::size_t at = html_.find('<', from); at != std::string_view::npos; at = html_.find('<', at + 1)) {
            std::size_t name = at + 1;
            const bool end = name < html_.size() && html_[name] == '/';
            if (end) ++name;
            if (name < html_.size() && (html_[name] == 'a' || html_[name] == 'A') &&
                (name + 1 == html_.size() || endsTagName(html_[name + 1])))
                return end;
        }
        return false;
    }

    std::string_view html_;
    std::unordered_map<const char*, bool> answers_;
};

// The tree as records, in document order, walked without recursion; false once the records
// would pass treeBytes.
bool writeTree(const GumboNode* document, std::string_view html, std::string& out, std::uint64_t treeBytes) {
    detail::TreeWriter writer(out);
    ReopenedLinks links(html);
    const GumboDocument& doc = document->v.document;
    if (doc.has_doctype) writer.doctype(orEmpty(doc.name), orEmpty(doc.public_identifier), orEmpty(doc.system_identifier));
    struct Open {
        const GumboNode* node;
        unsigned next;  // the index of its next child
        bool written;   // false for the document and for an element whose content takes its place
    };
    std::vector<Open> open{{document, 0, false}};
    while (!open.empty()) {
        if (out.size() > treeBytes) return false;
        Open& top = open.back();
        const GumboNode* node = top.node;
        const GumboVector& children =
            node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        if (top.next >= children.length) {
            if (top.written) writer.close();
            open.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(children.data[top.next++]);
        switch (child->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const bool written = !links.leftOpen(*child);
                if (written) {
                    const GumboVector& attributes = child->v.element.attributes;
                    writer.element(elementName(child->v.element), attributes.length);
                    for (unsigned i = 0; i < attributes.length; ++i) {
                        const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
                        writer.attribute(attributeName(*attribute), orEmpty(attribute->value));
                    }
                }
                open.push_back({child, 0, written});
                break;
            }
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                writer.text(orEmpty(child->v.text.text));
                break;
            case GUMBO_NODE_COMMENT:
                writer.comment(orEmpty(child->v.text.text));
                break;
            case GUMBO_NODE_DOCUMENT:
                break;
        }
    }
    return out.size() <= treeBytes;
}

// The limits of one page: its processor time (a backstop: the program watches it closely) and,
// outside AddressSanitizer's builds, the address space for everything beside the parser's own
// memory, which the arena counts. There the shadow memory makes the address space no measure.
void limitPage(const ParseRequest& request) {
    setSoftLimit(RLIMIT_CPU, usedProcessorSeconds() + static_cast<rlim_t>(request.cpuMilliseconds / 1000) + 2);
    if constexpr (kAddressSpaceBoundsMemory)
        setSoftLimit(RLIMIT_AS, static_cast<rlim_t>(addressSpaceBytes() + request.htmlBytes + request.parserBytes +
                                                     2 * request.treeBytes + (256ull << 20)));
}

}  // namespace

void runParseWorker() try {
    // Each thread of the program keeps its own worker (browser_parse.cpp).
    endWithTheStartingThread();
    beginWorkerLife(std::string_view(detail::kParseWorkerHello, sizeof detail::kParseWorkerHello));
    constexpr std::uint64_t kMostBytes = 1ull << 31;
    Arena arena;
    for (;;) {
        ParseRequest request;
        if (!readExactly(0, &request, sizeof request)) ::_exit(0);
        if (request.htmlBytes > kMostBytes || request.treeBytes > kMostBytes) ::_exit(1);
        limitPage(request);
        std::string html;
        std::string tree;
        try {
            html.resize(request.htmlBytes);
        } catch (const std::bad_alloc&) {
            endWith(ParseResult::outOfMemory);
        }
        if (!readExactly(0, html.data(), html.size())) ::_exit(0);
        arena.reset(request.parserBytes, request.parserNodes);
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = allocateFrom;
        options.deallocator = freeNothing;
        options.userdata = &arena;
        options.max_errors = 0;  // no list of the page's faults
        const GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
        ParseReply reply{};
        try {
            reply.result = writeTree(output->document, html, tree, request.treeBytes) ? ParseResult::parsed
                                                                                  : ParseResult::treeTooLarge;
        } catch (const std::bad_alloc&) {
            endWith(ParseResult::outOfMemory);
        }
        arena.reset(0, 0);
        if (reply.result != ParseResult::parsed) tree.clear();
        reply.treeBytes = tree.size();
        if (!writeExactly(1, &reply, sizeof reply) || !writeExactly(1, tree.data(), tree.size())) ::_exit(1);
        setSoftLimit(RLIMIT_AS, RLIM_INFINITY);
    }
} catch (...) {
    // No exception reaches std::terminate, whose message would reach standard error.
    ::_exit(1);
}

}  // namespace qb::extract
