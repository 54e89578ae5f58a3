/*
 * Checks an article body by parsing it as XML and walking its elements, and returns the first
 * fault as text. bodyFormFault tests encoding and form, then passes each element to elementFault,
 * which applies the allow-lists and nesting rules and asks urlFault about link and image
 * addresses. At each level an empty string means that no fault was found.
 */
#include "support/body_checks.h"

#include <libxml/parser.h>

#include <set>

#include "extract/document/dom.h"
#include "extract/fetch/url.h"
#include "extract/text/charset.h"

namespace qbtest {
namespace {

using namespace qb::extract::detail;

const std::set<std::string> kElements = {
    "h1", "h2",  "h3", "h4", "h5",     "h6",   "p",     "br",     "hr",    "ul",     "ol",    "li",      "blockquote",
    "pre", "code", "b", "strong", "i", "em",   "u",     "s",      "del",   "sub",    "sup",   "span",    "a",
    "img", "figure", "figcaption", "table", "thead", "tbody", "tr", "th", "td", "caption", "dl", "dt", "dd"};
const std::set<std::string> kAttributes = {"href", "src", "alt", "id", "colspan", "rowspan", "dir"};

std::string urlFault(const xmlNode* element, const char* attr) {
    if (!hasAttr(element, attr)) return "";
    const std::string value = getAttr(element, attr);
    const std::string scheme = urlScheme(value);
    if (scheme == "javascript" || scheme == "vbscript" || scheme == "file" || scheme == "blob") {
        return std::string(attr) + "=" + value;
    }
    if (scheme == "data" && !(tagName(element) == "img" && value.rfind("data:image", 0) == 0)) {
        // Inline data can be very long, so the message keeps only its first 40 characters.
        return std::string(attr) + "=" + value.substr(0, 40);
    }
    return "";
}

std::string elementFault(const xmlNode* element) {
    const std::string tag = tagName(element);
    // A div is accepted in one form only, as a direct child of a figure with the class "caption",
    // and only there may a class attribute stand.
    const bool captionDiv = tag == "div" && getAttr(element, "class") == "caption" &&
                            hasTag(parentElement(element), "figure");
    if (!captionDiv && !kElements.count(tag)) return "element <" + tag + ">";
    for (const xmlAttr* a = element->properties; a; a = a->next) {
        const std::string name = reinterpret_cast<const char*>(a->name);
        // The name comes without its prefix, so xml:id would pass as id if the namespace were not
        // tested.
        if (a->ns || (!kAttributes.count(name) && !(captionDiv && name == "class"))) {
            return "attribute " + name + " on <" + tag + ">";
        }
    }
    if (hasAttr(element, "dir") && getAttr(element, "dir") != "rtl" && getAttr(element, "dir") != "ltr")
        return "dir=" + getAttr(element, "dir") + " on <" + tag + ">";
    // A top-level element has the wrapper as its parent, so a bare li is reported as inside
    // <root>.
    const std::string parent = tagName(parentElement(element));
    if (tag == "li" && parent != "ul" && parent != "ol") return "<li> inside <" + parent + ">";
    if ((tag == "dt" || tag == "dd") && parent != "dl") return "<" + tag + "> inside <" + parent + ">";
    const bool rowGroup = tag == "thead" || tag == "tbody" || tag == "tfoot";
    if ((tag == "td" || tag == "th") && parent != "tr") return "<" + tag + "> inside <" + parent + ">";
    if (tag == "tr" && parent != "table" && parent != "thead" && parent != "tbody" && parent != "tfoot")
        return "<tr> inside <" + parent + ">";
    if ((rowGroup || tag == "caption") && parent != "table") return "<" + tag + "> inside <" + parent + ">";
    if (std::string f = urlFault(element, "href"); !f.empty()) return f;
    return urlFault(element, "src");
}

}  // namespace

std::string bodyFormFault(const std::string& bodyHtml) {
    if (!isValidUtf8(bodyHtml)) return "invalid UTF-8";
    // XML allows a single root element, while a body may hold several elements or plain text.
    const std::string doc = "<root>" + bodyHtml + "</root>";
    // No DTD is supplied, so HTML's named entities, such as nbsp, are undeclared and fail the
    // parse.
    XmlDocPtr parsed(xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, "UTF-8",
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE));
    if (!parsed) return "not well-formed XML";
    for (const xmlNode* element : descendantElements(xmlDocGetRootElement(parsed.get()))) {
        if (std::string f = elementFault(element); !f.empty()) return f;
    }
    return "";
}

}  // namespace qbtest
