/*
 * Parses HTML or XML from memory with libxml2 in a way that a cancel can end midway. Each reader
 * makes a parser context, puts wrappers in place of its SAX callbacks and runs the parse. The
 * wrappers count calls, poll for a cancel and pass the event on to the original callback.
 * takeDocument then frees the context and either returns the tree or throws. The Watch lives on
 * the reader's stack and is reached through the context's _private, so no callback may run after
 * the reader has returned.
 */
#include "extract/document/stoppable_parse.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>
#include <memory>

#include "core/work_cancel.h"

namespace qb::extract::detail {
namespace {

// Callbacks between two polls of the cancel test.
constexpr unsigned kPollEvery = 1024;

// xmlFreeParserCtxt does not free the document in myDoc, which therefore needs an owner of its
// own.
struct ParserContextDeleter {
    void operator()(xmlParserCtxt* context) const noexcept { xmlFreeParserCtxt(context); }
};
using ParserContextPtr = std::unique_ptr<xmlParserCtxt, ParserContextDeleter>;

// The parser's own callbacks, and whether the parse was stopped. The context's _private holds
// it (libxml2 leaves that to its user and hands it on to the contexts of entity contents).
struct Watch {
    // A full copy, because the context's own table is overwritten in place.
    xmlSAXHandler original{};
    unsigned calls = 0;
    bool stopped = false;
};

xmlParserCtxtPtr contextOf(void* ctx) { return static_cast<xmlParserCtxtPtr>(ctx); }
const xmlSAXHandler& originalOf(void* ctx) { return static_cast<Watch*>(contextOf(ctx)->_private)->original; }

// False once the parse is to stop, and then the parser is halted.
bool goesOn(void* ctx) {
    Watch& watch = *static_cast<Watch*>(contextOf(ctx)->_private);
    // With kPollEvery at 1024 the test is asked at calls 1024, 2048 and so on. A wrapped counter
    // keeps that rhythm, since its range is a multiple of 1024.
    if (!watch.stopped && ++watch.calls % kPollEvery == 0 && workCancelRequested()) watch.stopped = true;
    // Repeated on later calls because ctx may be the context of an entity's contents, which has to
    // be halted as well.
    if (watch.stopped) xmlStopParser(contextOf(ctx));
    return !watch.stopped;
}

// As in the wrappers below, an event after the stop is dropped and the tree grows no further. The
// original is not null, since watchParse installs a wrapper only over an existing callback.
void startElement(void* ctx, const xmlChar* name, const xmlChar** attributes) {
    if (goesOn(ctx)) originalOf(ctx).startElement(ctx, name, attributes);
}
void endElement(void* ctx, const xmlChar* name) {
    if (goesOn(ctx)) originalOf(ctx).endElement(ctx, name);
}
void startElementNs(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri, int namespaceCount,
                    const xmlChar** namespaces, int attributeCount, int defaultedCount, const xmlChar** attributes) {
    if (goesOn(ctx))
        originalOf(ctx).startElementNs(ctx, localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                                       defaultedCount, attributes);
}
void endElementNs(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
    if (goesOn(ctx)) originalOf(ctx).endElementNs(ctx, localName, prefix, uri);
}
void characters(void* ctx, const xmlChar* text, int length) {
    if (goesOn(ctx)) originalOf(ctx).characters(ctx, text, length);
}
void ignorableWhitespace(void* ctx, const xmlChar* text, int length) {
    if (goesOn(ctx)) originalOf(ctx).ignorableWhitespace(ctx, text, length);
}
void comment(void* ctx, const xmlChar* text) {
    if (goesOn(ctx)) originalOf(ctx).comment(ctx, text);
}
void cdataBlock(void* ctx, const xmlChar* text, int length) {
    if (goesOn(ctx)) originalOf(ctx).cdataBlock(ctx, text, length);
}

// Puts the watch between the parser and the callbacks it has.
void watchParse(xmlParserCtxtPtr context, Watch& watch) {
    context->_private = &watch;
    xmlSAXHandler* sax = context->sax;
    if (sax == nullptr) return;
    // Must come before the assignments below, or the wrappers would find themselves as the
    // originals and recurse without end.
    watch.original = *sax;
    // A null callback stays null, because a wrapper there would call a null original.
    if (sax->startElement != nullptr) sax->startElement = startElement;
    if (sax->endElement != nullptr) sax->endElement = endElement;
    if (sax->startElementNs != nullptr) sax->startElementNs = startElementNs;
    if (sax->endElementNs != nullptr) sax->endElementNs = endElementNs;
    if (sax->comment != nullptr) sax->comment = comment;
    if (sax->cdataBlock != nullptr) sax->cdataBlock = cdataBlock;
    // The XML parser tells white space apart by whether these two are the same callback.
    if (sax->characters != nullptr) sax->characters = characters;
    // Compares the saved originals, since the characters entry has already changed. If both were
    // the same they stay the same, also when both are null.
    if (watch.original.ignorableWhitespace == watch.original.characters) {
        sax->ignorableWhitespace = sax->characters;
    } else if (sax->ignorableWhitespace != nullptr) {
        sax->ignorableWhitespace = ignorableWhitespace;
    }
}

ParserContextPtr memoryContext(std::string_view bytes) {
    xmlInitParser();
    // The library takes an int. Without the limit, a size of 3000000000 would not fit and could
    // turn negative.
    const int size = bytes.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes.size());
    return ParserContextPtr(xmlCreateMemoryParserCtxt(bytes.data(), size));
}

// The name is duplicated because the input frees it with xmlFree. A name already set is kept.
void nameInput(xmlParserCtxtPtr context, const char* url) {
    if (url != nullptr && context->input != nullptr && context->input->filename == nullptr)
        context->input->filename = reinterpret_cast<char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(url)));
}

// The parsed document taken from the context, which is freed (the HTML reading leaves the names
// dictionary to the document); WorkCancelled when the watch stopped the parse.
XmlDocPtr takeDocument(ParserContextPtr context, xmlDoc* parsed, const Watch& watch, bool html) {
    // Owned from the first line on, so the throw below also frees the partial tree.
    XmlDocPtr doc(parsed);
    context->myDoc = nullptr;
    // Otherwise freeing the context would take away the dictionary that the document's names point
    // into.
    if (html && context->dictNames && doc && doc->dict == context->dict) context->dict = nullptr;
    context.reset();
    // A halted parse leaves a partial tree that looks like any other, so only the watch can tell
    // the two apart.
    if (watch.stopped) throw WorkCancelled();
    return doc;
}

}  // namespace

XmlDocPtr readHtmlMemory(std::string_view bytes, const char* url, const char* encoding, int options) {
    ParserContextPtr context = memoryContext(bytes);
    if (!context) return nullptr;
    htmlDefaultSAXHandlerInit();
    // The new context carries XML callbacks, replaced here by the HTML ones. The HTML table has
    // the shorter V1 type, so copying a full xmlSAXHandler would read past it. This has to precede
    // watchParse, or it would overwrite the wrappers.
    if (context->sax != nullptr) std::memcpy(context->sax, &htmlDefaultSAXHandler, sizeof(xmlSAXHandlerV1));
    Watch watch;
    watchParse(context.get(), watch);
    htmlCtxtUseOptions(context.get(), options);
    // The context came from the XML call, so libxml2's shared code must be told that it is reading
    // HTML.
    context->html = 1;
    if (encoding != nullptr) {
        // An encoding name that libxml2 does not know is passed over, and the parser goes by the
        // bytes themselves.
        if (xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding)) {
            xmlSwitchToEncoding(context.get(), handler);
            if (context->input->encoding != nullptr) xmlFree(const_cast<xmlChar*>(context->input->encoding));
            context->input->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(encoding));
        }
    }
    nameInput(context.get(), url);
    htmlParseDocument(context.get());
    // Read out before the context is moved into the call below.
    xmlDoc* parsed = context->myDoc;
    return takeDocument(std::move(context), parsed, watch, true);
}

XmlDocPtr readXmlMemory(std::string_view bytes, const char* url, const char* encoding, int options) {
    ParserContextPtr context = memoryContext(bytes);
    if (!context) return nullptr;
    Watch watch;
    watchParse(context.get(), watch);
    if (encoding != nullptr) {
        // The context owns this string, so the old one is freed and the new one is a copy.
        if (context->encoding != nullptr) xmlFree(const_cast<xmlChar*>(context->encoding));
        context->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(encoding));
    }
    xmlCtxtUseOptions(context.get(), options);
    if (encoding != nullptr) {
        if (xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding))
            xmlSwitchToEncoding(context.get(), handler);
    }
    nameInput(context.get(), url);
    xmlParseDocument(context.get());
    xmlDoc* parsed = context->myDoc;
    // Without the recover option a broken document gives null. A stopped parse still throws,
    // because takeDocument looks at the watch and not at the document.
    if (!context->wellFormed && !context->recovery) {
        // takeDocument clears the context's pointer to the freed document before the context goes.
        if (parsed != nullptr) xmlFreeDoc(parsed);
        parsed = nullptr;
    }
    return takeDocument(std::move(context), parsed, watch, false);
}

}  // namespace qb::extract::detail
