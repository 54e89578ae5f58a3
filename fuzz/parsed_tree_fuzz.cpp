// libFuzzer target: the records a parse worker sends back, read into a document. Any bytes give a
// document or none; a document has an html root and writes out as HTML and XML.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "extract/document/attribute_limit.h"
#include "extract/document/parsed_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qb::extract::detail;
    const XmlDocPtr doc = readParsedTree(std::string_view(reinterpret_cast<const char*>(data), size), kMaxMarkupNodes);
    if (!doc) return 0;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr || !hasTag(root, "html")) std::abort();
    outerHtml(root);
    innerXml(root);
    return 0;
}
