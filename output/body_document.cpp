/*
 * Turns the stored body markup into a libxml2 tree for the output code. Three attempts follow one
 * another: strict XML, the tolerant HTML parser, and an empty document, so the caller gets a
 * usable root even for broken input. The returned document owns the tree, and root points into it,
 * so it is valid only while that document lives.
 */
#include "output/body_document.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <mutex>
#include <new>

#include "extract/document/nesting_limit.h"
#include "extract/document/stoppable_parse.h"

namespace qb::output::detail {

namespace {

// HTML entity names a stored body may use, declared for the XML parser.
const std::string& entityDeclarations() {
    // Built once, on first use. Each pair becomes one declaration that maps the name to a
    // character reference, such as nbsp to number 160. XML itself predefines only five names, so
    // without this block a body with a named space would fail the XML parse.
    static const std::string block = [] {
        static const std::pair<const char*, int> entities[] = {
            {"nbsp", 160},   {"shy", 173},    {"copy", 169},   {"reg", 174},     {"trade", 8482},
            {"ndash", 8211}, {"mdash", 8212}, {"lsquo", 8216}, {"rsquo", 8217},  {"sbquo", 8218},
            {"ldquo", 8220}, {"rdquo", 8221}, {"bdquo", 8222}, {"hellip", 8230}, {"middot", 183},
            {"bull", 8226},  {"laquo", 171},  {"raquo", 187},  {"deg", 176},     {"times", 215},
            {"divide", 247}, {"minus", 8722}, {"euro", 8364},  {"pound", 163},   {"yen", 165},
            {"cent", 162},   {"sect", 167},   {"para", 182},   {"dagger", 8224}, {"thinsp", 8201},
            {"ensp", 8194},  {"emsp", 8195},  {"zwj", 8205},   {"zwnj", 8204},   {"larr", 8592},
            {"rarr", 8594},
        };
        std::string out = "<!DOCTYPE div [\n";
        for (const auto& [name, code] : entities)
            out += std::string("<!ENTITY ") + name + " \"&#" + std::to_string(code) + ";\">";
        out += "]>\n";
        return out;
    }();
    return block;
}

void initParserOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

xmlNode* findBodyElement(xmlNode* first) {
    return findFirstMatching(first, [](xmlNode* n) { return tagName(n) == "body"; });
}

XmlDocPtr parseBodyDocument(const std::string& bodyHtml, xmlNode*& root) {
    initParserOnce();
    root = nullptr;

    // XML allows a single root element, while a body may hold several paragraphs side by side; the
    // div supplies that root.
    const std::string xml = entityDeclarations() + "<div xmlns=\"http://www.w3.org/1999/xhtml\">" + bodyHtml + "</div>";
    // Both parsers take any depth (the huge flag); a body deeper than the bound goes the HTML
    // way, where it is flattened.
    constexpr int kXmlOptions =
        XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_HUGE;
    // libxml2 takes the input length as an int, so a larger text must not reach the parser.
    if (xml.size() <= static_cast<std::size_t>(INT32_MAX)) {
        XmlDocPtr doc(extract::detail::readXmlMemory(xml, "body.xhtml", "UTF-8", kXmlOptions).release());
        // Markup that is fine in HTML but not in XML, such as an unclosed br, yields no document
        // and goes on to the HTML parser.
        if (doc && xmlDocGetRootElement(doc.get()) != nullptr && !extract::detail::nestsTooDeep(doc.get())) {
            root = xmlDocGetRootElement(doc.get());
            return doc;
        }
    }

    const std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + bodyHtml + "</body></html>";
    constexpr int kHtmlOptions =
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | XML_PARSE_HUGE;
    if (html.size() <= static_cast<std::size_t>(INT32_MAX)) {
        XmlDocPtr doc(extract::detail::readHtmlMemory(html, "body.html", "UTF-8", kHtmlOptions).release());
        if (doc && xmlDocGetRootElement(doc.get()) != nullptr) {
            // Flattening changes the tree, so the body element is looked up only afterwards.
            extract::detail::flattenDeepNesting(doc.get());
            xmlNode* docRoot = xmlDocGetRootElement(doc.get());
            xmlNode* body = findBodyElement(docRoot);
            root = body != nullptr ? body : docRoot;
            return doc;
        }
    }

    // Reached when both parsers gave nothing or the text was too long: the body is then an empty
    // div.
    XmlDocPtr empty = newDocumentWithRoot("div");
    root = xmlDocGetRootElement(empty.get());
    return empty;
}

}  // namespace qb::output::detail
