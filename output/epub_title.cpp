#include "output/epub_title.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>

#include <memory>
#include <mutex>

#include "core/output_text.h"

namespace qb::output {

namespace {

// container.xml and the package document of a book are a few KiB.
constexpr zip_uint64_t kMaxMemberBytes = 1u << 20;
// Text nodes of a title are joined up to about this many bytes.
constexpr std::size_t kMaxTitleBytes = 4096;

struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// The named member, read up to kMaxMemberBytes; "" when it is absent, larger or unreadable.
std::string member(zip_t* archive, const std::string& name) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > kMaxMemberBytes)
        return {};
    const std::unique_ptr<zip_file_t, MemberClose> file(zip_fopen(archive, name.c_str(), 0));
    if (!file) return {};
    std::string out(static_cast<std::size_t>(st.size), '\0');
    zip_int64_t got = 0;
    while (static_cast<zip_uint64_t>(got) < st.size) {
        const zip_int64_t n = zip_fread(file.get(), out.data() + got, st.size - static_cast<zip_uint64_t>(got));
        if (n <= 0) return {};
        got += n;
    }
    return out;
}

DocPtr parseXml(const std::string& text) {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // No network, no entity substitution, no DTD loading.
    return DocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), "book.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

bool named(const xmlNode* node, const char* localName) {
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(localName)) == 0;
}

// The first element with this local name, in document order.
const xmlNode* findFirst(const xmlNode* node, const char* localName) {
    for (; node; node = node->next) {
        if (named(node, localName)) return node;
        if (const xmlNode* inside = findFirst(node->children, localName)) return inside;
    }
    return nullptr;
}

// The text and CDATA directly inside the element; entity references are not expanded.
std::string ownText(const xmlNode* element) {
    std::string out;
    for (const xmlNode* c = element->children; c && out.size() <= kMaxTitleBytes; c = c->next)
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
            out += reinterpret_cast<const char*>(c->content);
    return out;
}

}  // namespace

std::string epubTitle(const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) return {};
    std::unique_ptr<zip_t, ArchiveDiscard> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return {};
    }
    const DocPtr container = parseXml(member(archive.get(), "META-INF/container.xml"));
    if (!container) return {};
    const xmlNode* rootfile = findFirst(xmlDocGetRootElement(container.get()), "rootfile");
    if (!rootfile) return {};
    xmlChar* path = xmlGetProp(rootfile, reinterpret_cast<const xmlChar*>("full-path"));
    if (!path) return {};
    const std::string packagePath = reinterpret_cast<const char*>(path);
    xmlFree(path);
    const DocPtr package = parseXml(member(archive.get(), packagePath));
    if (!package) return {};
    const xmlNode* title = findFirst(xmlDocGetRootElement(package.get()), "title");
    if (!title) return {};
    return normalizeSpace(ownText(title));
}

}  // namespace qb::output
