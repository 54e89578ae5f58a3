#include "extract/document/parse_worker.h"

#include <gumbo.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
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
// the parser cannot go on without the memory it asked for.
class Arena {
public:
    void reset(std::uint64_t limit) {
        chunks_.clear();
        at_ = end_ = nullptr;
        taken_ = 0;
        limit_ = limit;
    }

    void* allocate(std::size_t size) {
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

// The tree as records, in document order, walked without recursion; false once the records
// would pass treeBytes.
bool writeTree(const GumboNode* document, std::string& out, std::uint64_t treeBytes) {
    detail::TreeWriter writer(out);
    const GumboDocument& doc = document->v.document;
    if (doc.has_doctype) writer.doctype(orEmpty(doc.name), orEmpty(doc.public_identifier), orEmpty(doc.system_identifier));
    // Each open node and the index of its next child.
    std::vector<std::pair<const GumboNode*, unsigned>> open{{document, 0}};
    while (!open.empty()) {
        if (out.size() > treeBytes) return false;
        auto& [node, next] = open.back();
        const GumboVector& children =
            node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        if (next >= children.length) {
            if (node->type != GUMBO_NODE_DOCUMENT) writer.close();
            open.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(children.data[next++]);
        switch (child->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const GumboVector& attributes = child->v.element.attributes;
                writer.element(elementName(child->v.element), attributes.length);
                for (unsigned i = 0; i < attributes.length; ++i) {
                    const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
                    writer.attribute(attributeName(*attribute), orEmpty(attribute->value));
                }
                open.emplace_back(child, 0);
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
        arena.reset(request.parserBytes);
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = allocateFrom;
        options.deallocator = freeNothing;
        options.userdata = &arena;
        options.max_errors = 0;  // no list of the page's faults
        const GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
        ParseReply reply{};
        try {
            reply.result = writeTree(output->document, tree, request.treeBytes) ? ParseResult::parsed
                                                                                  : ParseResult::treeTooLarge;
        } catch (const std::bad_alloc&) {
            endWith(ParseResult::outOfMemory);
        }
        arena.reset(0);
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
