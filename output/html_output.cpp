/*
 * Builds a single HTML file from an article. buildHtml collects the title block, the rendered body
 * and the optional source note in a libxml tree rooted at body, while the doctype, html start tag
 * and head are written directly as text with the style sheet embedded. detail::htmlText then
 * appends the tree in HTML syntax, where void elements have no end tag.
 */
#include "output/html_output.h"

#include <set>
#include <vector>

#include "core/helpers.h"
#include "core/output_text.h"
#include "output/body_render.h"
#include "output/doc_helpers.h"
#include "output/file_names.h"
#include "output/output_file.h"
#include "output/reading_estimate.h"
#include "output/stylesheet.h"

namespace qb::output {

namespace {

// The comparison is exact, so names must arrive in lower case.
bool isVoidElement(const std::string& name) {
    static const std::set<std::string> voids = {"area", "base", "br",   "col",   "embed",  "hr",  "img",
                                                "input", "link", "meta", "source", "track", "wbr"};
    return voids.count(name) != 0;
}

// The style text with every closing style tag written "<\/style", so it cannot end the element.
std::string safeStyleText(const std::string& css) {
    std::string out;
    out.reserve(css.size());
    for (std::size_t i = 0; i < css.size(); ++i) {
        // "</style" is seven bytes, so fewer bytes left cannot match and the five-byte substring
        // is always complete.
        if (css[i] == '<' && i + 1 < css.size() && css[i + 1] == '/' && css.size() - i >= 7 &&
            toLowerAscii(css.substr(i + 2, 5)) == "style") {
            // Both bytes of "</" are consumed, one here and one by the loop; the word after them
            // is then copied with its case unchanged. In CSS "\/" is an escaped slash, so a string
            // holding it keeps its value.
            out += "<\\/";
            ++i;
            continue;
        }
        out += css[i];
    }
    return out;
}

// Appended behind the built style sheet, so at equal specificity these declarations win on screens
// at least 40em wide.
const char* const kScreenRule =
    "\n@media screen and (min-width: 40em) {\n"
    "  body { max-width: 36em; margin-left: auto; margin-right: auto; padding: 1em; }\n"
    "}\n";

}  // namespace

namespace detail {

namespace {

void appendStartTag(const xmlNode* node, const std::string& name, std::string& out) {
    out += '<';
    out += name;
    for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        out += ' ';
        if (a->ns != nullptr && a->ns->prefix != nullptr) {
            out += reinterpret_cast<const char*>(a->ns->prefix);
            out += ':';
        }
        out += reinterpret_cast<const char*>(a->name);
        out += "=\"";
        // xmlAttr begins with the same fields as xmlNode, which is what lets it be passed as a
        // node.
        appendEscaped(textContent(reinterpret_cast<const xmlNode*>(a)), out, true);
        out += '"';
    }
    out += '>';
}

void appendEndTag(const xmlNode* node, std::string& out) {
    out += "</";
    out += tagName(node);
    out += '>';
}

}  // namespace

void htmlText(const xmlNode* node, std::string& out) {
    // Without recursion, so that the depth of the body never matters: the elements entered
    // wait in open for their end tags.
    std::vector<const xmlNode*> open;
    // Walks in document order: down to the first child, otherwise on to the next sibling. Nodes
    // that are neither text nor elements write nothing.
    for (const xmlNode* cur = node; cur != nullptr;) {
        if (isTextNode(cur)) {
            appendEscaped(cur->content != nullptr ? reinterpret_cast<const char*>(cur->content) : "", out, false);
        } else if (isElement(cur)) {
            const std::string name = tagName(cur);
            appendStartTag(cur, name, out);
            if (!isVoidElement(name)) {
                if (cur->children != nullptr) {
                    open.push_back(cur);
                    cur = cur->children;
                    continue;
                }
                appendEndTag(cur, out);
            }
        }
        // Climbs out of every parent whose last child is done, writing its end tag. Stopping at
        // node keeps the walk from running into node's own siblings. For a body holding only a
        // paragraph with text, the end tags of p and then body are written here.
        while (cur != node && cur->next == nullptr) {
            cur = open.back();
            open.pop_back();
            appendEndTag(cur, out);
        }
        cur = cur == node ? nullptr : cur->next;
    }
}

}  // namespace detail

OutputFile buildHtml(const Article& article, const BuildOptions& options) {
    const std::string title = displayTitle(article);
    const std::string lang = outputLanguage(article);

    const detail::XmlDocPtr doc = detail::newDocumentWithRoot("body");
    xmlNode* body = xmlDocGetRootElement(doc.get());
    if (options.includeCover) {
        xmlNode* header = detail::appendElement(body, nullptr, "header", "cover");
        detail::appendTitleBlock(header, nullptr, title, metadataRows(article));
        detail::appendElement(body, nullptr, "hr", nullptr);
    } else {
        // Without the cover the title still appears, but with no metadata rows.
        detail::appendTitleBlock(body, nullptr, title, {});
    }
    xmlNode* mainElement = detail::appendElement(body, nullptr, "main", nullptr);
    detail::renderBodyInto(article, options, mainElement, nullptr);
    if (options.includeSourceNote) detail::appendSourceNote(body, nullptr, sourceNote(article));

    const bool rtl = isRightToLeft(article);
    if (rtl) xmlSetProp(body, reinterpret_cast<const xmlChar*>("dir"), reinterpret_cast<const xmlChar*>("rtl"));
    const std::string style =
        safeStyleText(buildStylesheet(options.style, rtl ? BookDirection::rtl : BookDirection::ltr) + kScreenRule);
    // The quotes interlock: the right-to-left piece closes lang and leaves dir open for the
    // literal that follows, giving lang="ar" dir="rtl" or just lang="en".
    std::string html = "<!DOCTYPE html>\n<html lang=\"" + xmlEscapeText(lang) + (rtl ? "\" dir=\"rtl" : "") +
                       "\"><head><meta charset=\"utf-8\"><title>" +
                       xmlEscapeText(title) +
                       "</title><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<meta name=\"generator\" content=\"QuillbeamVoduzi\"><style>" +
                       style + "</style></head>";
    detail::htmlText(body, html);
    html += "</html>\n";

    const std::int32_t pages = readingEstimate(article, options.style).pages;
    // The name comes from the title under default settings. html is moved from and must not be
    // used after this.
    return makeOutputFile(sanitizeFilename(article.title, FilenameSettings{}) + ".html", "text/html;charset=utf-8",
                          std::move(html), OutputFormat::html, pages);
}

}  // namespace qb::output
