// libFuzzer target: parse + extract + sanitise of arbitrary bytes. The first byte picks the input
// kind and the options; the rest is the content. A body that is not well-formed XML aborts.
#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "core/article.h"
#include "core/worker_process.h"
#include "extract/article/extract_input.h"
#include "extract/article/sanitize_body.h"
#include "extract/document/dom.h"

namespace {

void requireWellFormed(const std::string& body) {
    const std::string doc = "<root>" + body + "</root>";
    qb::extract::detail::XmlDocPtr parsed(xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, "UTF-8",
                                                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                                            XML_PARSE_HUGE));
    if (!parsed) std::abort();
}

}  // namespace

// Pages are parsed as browsers do in a worker started from the program beside this one, when
// QB_BINARY_PATH names it; else by libxml2's parser alone.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* program = std::getenv(qb::kWorkerProgramEnv);
    if (program == nullptr || *program == '\0') ::setenv(qb::kInsideWorkerEnv, "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    qb::RawInput input;
    const qb::InputKind kinds[] = {qb::InputKind::html, qb::InputKind::url, qb::InputKind::bookmarklet,
                                   qb::InputKind::text, qb::InputKind::markdown, qb::InputKind::wikipedia};
    input.kind = kinds[control % 6];
    input.content.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    if (control & 0x08) input.sourceUrl = "http://fakehost/test/page.html";
    qb::ExtractOptions options;
    options.keepLinks = control & 0x10;
    options.keepImages = control & 0x20;
    options.keepTables = control & 0x40;
    options.keepReferences = control & 0x80;

    requireWellFormed(qb::extract::sanitizeBody(input.content, options, input.sourceUrl.value_or("")));
    try {
        requireWellFormed(qb::extract::extractInput(input, options).bodyHtml);
    } catch (const std::runtime_error&) {
        // Refused input: a user sentence, not a fault.
    }
    return 0;
}
