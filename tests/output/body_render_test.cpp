/*
 * Checks how body markup is copied into the small set of elements and attributes that the output
 * uses. converted() runs convertNode directly with a chosen CopyContext, while rendered() takes a
 * whole article through renderBodyDocument, with its default context or a given one. The context's
 * two callbacks decide about images and links: a returned string becomes the src or href, and an
 * empty optional refuses. A refused image or link must still leave its alt text or content, and
 * its id.
 */
#include "output/body_render.h"

#include <gtest/gtest.h>

#include <string>

#include "output/render_checks.h"

using namespace qb;
using namespace qb::output::detail;

namespace {

using qb::test::childrenXml;

// Copies a hand-made body (not prepared) into a fresh div under a fixed context.
std::string converted(const std::string& body, const CopyContext& ctx) {
    // src points into the tree that srcDoc owns, so srcDoc has to stay alive until the loop has
    // copied the nodes.
    xmlNode* src = nullptr;
    const XmlDocPtr srcDoc = parseBodyDocument(body, src);
    const XmlDocPtr out = newDocumentWithRoot("div");
    xmlNode* div = xmlDocGetRootElement(out.get());
    for (xmlNode* c : childNodes(src)) convertNode(c, div, nullptr, ctx);
    return childrenXml(div);
}

// The "img/" prefix makes visible that the written src is the callback's answer. Links come back
// unchanged, so a trimmed href in a result is the work of the conversion itself.
CopyContext keepAll() {
    CopyContext ctx;
    ctx.image = [](const std::string& src, const std::string&) -> std::optional<std::string> { return "img/" + src; };
    ctx.link = [](const std::string& href) -> std::optional<std::string> { return href; };
    return ctx;
}

// A null ctx makes renderBodyDocument use its default context, which follows the options.
std::string rendered(const std::string& body, const BuildOptions& options, const CopyContext* ctx = nullptr) {
    Article article;
    article.bodyHtml = body;
    const BodyDocument doc = renderBodyDocument(article, options, ctx);
    return childrenXml(doc.root);
}

}  // namespace

TEST(BodyRender, ConvertsElementsToTheOutputVocabulary) {
    // A span count is kept as written when it is usable, as "03" is, and dropped when it is "0",
    // "x", " 2" or "1000". A figcaption becomes a p, a div if it holds blocks, or a span inside a
    // paragraph, where a nested p would be invalid. Classes survive selectively: "ext note" on a
    // link shrinks to "ext", and "figure wide" on a div goes altogether. Of the dir values only
    // rtl and ltr remain.
    struct Case {
        const char* body;
        const char* expected;
    } cases[] = {
        {"<article><p>a</p></article><kbd>k</kbd><strike>s</strike><ins>i</ins><summary>m</summary><picture>pic</picture>",
         "<div><p>a</p></div><code>k</code><del>s</del><u>i</u><p>m</p>pic"},
        {"<figure id=\"f\"><img src=\"x.png\" alt=\"X\"/><figcaption>Cap</figcaption></figure>",
         "<div class=\"figure\" id=\"f\"><img src=\"img/x.png\" alt=\"X\"/><p class=\"caption\">Cap</p></div>"},
        {"<figure><figcaption><p>Para</p></figcaption></figure>", "<div class=\"figure\"><div class=\"caption\"><p>Para</p></div></div>"},
        {"<p><figcaption>in p</figcaption></p>", "<p><span class=\"caption\">in p</span></p>"},
        {"<table><tr><td colspan=\"2\" rowspan=\"0\">a</td><td colspan=\"x\">b</td><td colspan=\" 2\">c</td>"
         "<td colspan=\"1000\">d</td><th rowspan=\"03\">e</th></tr></table>",
         "<table><tr><td colspan=\"2\">a</td><td>b</td><td>c</td><td>d</td><th rowspan=\"03\">e</th></tr></table>"},
        {"<div class=\"table-linear\">a</div><div class=\"other\">b</div><div class=\"figure wide\">c</div>",
         "<div class=\"table-linear\">a</div><div>b</div><div>c</div>"},
        {"<p style=\"x\" lang=\"de\" title=\"t\" data-x=\"1\" id=\"ok\" class=\"ext\">t</p>", "<p class=\"ext\" id=\"ok\">t</p>"},
        {"<p>a<!-- c --><script>s()</script><style>p{}</style><form>f</form>b<wbr/>c</p>", "<p>abc</p>"},
        {"<p>a&#1;b</p>", "<p>ab</p>"},
        {"<p><a href=\" https://e.org/ \" class=\"ext note\" id=\"l\" title=\"t\">x</a></p>",
         "<p><a href=\"https://e.org/\" id=\"l\" class=\"ext\">x</a></p>"},
        {"<p><img src=\"a.png\" alt=\" \" width=\"5\" srcset=\"b 2x\"/></p>", "<p><img src=\"img/a.png\" alt=\"\"/></p>"},
        {"<p>x<br class=\"c\"/>y</p><hr id=\"h\"/>", "<p>x<br/>y</p><hr id=\"h\"/>"},
        {"<p dir=\"rtl\">a</p><blockquote dir=\"ltr\" lang=\"en\">b</blockquote><p dir=\"up\">c</p>",
         "<p dir=\"rtl\">a</p><blockquote dir=\"ltr\">b</blockquote><p>c</p>"},
    };
    for (const auto& c : cases) EXPECT_EQ(converted(c.body, keepAll()), c.expected) << c.body;
}

TEST(BodyRender, RefusedImagesAndLinksLeaveTextAndIds) {
    CopyContext refuse;  // empty callbacks: no images, no links
    // The alt text of a refused image takes the form its place allows: a p inside a div, a span
    // inside a paragraph, with white space collapsed. Without alt text the image vanishes, unless
    // it has an id, which then stays on an empty span because links may point at it. A refused
    // link gives up its tag but not its content, with its id on a span in front.
    struct Case {
        const char* body;
        const char* expected;
    } cases[] = {
        {"<div><img src=\"a.png\" alt=\"  two   words \"/></div>", "<div><p class=\"img-alt\">two words</p></div>"},
        {"<p><img src=\"a.png\" alt=\"Map\" id=\"m\"/></p>", "<p><span class=\"img-alt\" id=\"m\">Map</span></p>"},
        {"<p>x<img src=\"a.png\" alt=\"\"/>y</p>", "<p>xy</p>"},
        {"<p>x<img src=\"a.png\" alt=\"\" id=\"gone\"/>y</p>", "<p>x<span id=\"gone\"/>y</p>"},
        {"<p><a href=\"https://e.org/\">keep <b>text</b></a></p>", "<p>keep <b>text</b></p>"},
        {"<p><a href=\"https://e.org/\" id=\"fn1\">1</a></p>", "<p><span id=\"fn1\"/>1</p>"},
        {"<p><picture id=\"pic\">p</picture></p>", "<p><span id=\"pic\"/>p</p>"},
    };
    for (const auto& c : cases) EXPECT_EQ(converted(c.body, refuse), c.expected) << c.body;
}

TEST(BodyRender, SafeHref) {
    // Kept are http, https and mailto addresses, whatever the case of the scheme, and fragments
    // with a name after the "#". Relative addresses are refused, also "//e.org/x", which names a
    // host but no scheme.
    struct Case {
        const char* href;
        bool kept;
    } cases[] = {
        {"", false},          {"#", false},           {"#sec-3", true},        {"mailto:a@b.org", true},
        {"https://e.org", true}, {"HTTP://E.ORG", true}, {"javascript:x()", false}, {"ftp://e.org", false},
        {"tel:123", false},   {"/relative", false},   {"//e.org/x", false},    {"page.html", false},
    };
    for (const auto& c : cases) {
        const auto r = safeHref(c.href);
        EXPECT_EQ(r.has_value(), c.kept) << c.href;
        if (r) {
            EXPECT_EQ(*r, c.href);
        }
    }
}

TEST(BodyRender, DefaultContextKeepsWebAndInlineImages) {
    // The default context shows images from web addresses and from data: sources of an image type.
    // The text/html data source and the local file name are refused, so their alt texts C and D
    // take their place.
    BuildOptions options;
    const std::string body =
        "<p><img src=\"HTTP://E.ORG/a.png\" alt=\"A\"/><img src=\"data:image/png;base64,AA\" alt=\"B\"/>"
        "<img src=\"data:text/html,x\" alt=\"C\"/><img src=\"local.png\" alt=\"D\"/></p>"
        "<p><a href=\"javascript:x()\">js</a> <a href=\"https://e.org/\">web</a></p>";
    EXPECT_EQ(rendered(body, options),
              "<p><img src=\"HTTP://E.ORG/a.png\" alt=\"A\"/><img src=\"data:image/png;base64,AA\" alt=\"B\"/>"
              "<span class=\"img-alt\">C</span><span class=\"img-alt\">D</span></p>"
              "<p>js <a href=\"https://e.org/\">web</a></p>");
    // With both switched off, even the web image and the web link that were kept above fall back
    // to their text.
    options.includeImages = false;
    options.style.keepLinks = false;
    EXPECT_EQ(rendered(body, options),
              "<p><span class=\"img-alt\">A</span><span class=\"img-alt\">B</span>"
              "<span class=\"img-alt\">C</span><span class=\"img-alt\">D</span></p><p>js web</p>");
}

TEST(BodyRender, GivenContextDecides) {
    // The callback is asked even for an empty src and may supply a name for it. It gets the alt
    // text already tidied, " a  b" as "a b", and the count shows that it is asked once per image.
    int images = 0;
    CopyContext ctx;
    ctx.image = [&](const std::string& src, const std::string& alt) -> std::optional<std::string> {
        ++images;
        EXPECT_EQ(alt, "a b");
        return src.empty() ? std::string("image") : src;
    };
    BuildOptions options;
    options.includeImages = false;  // only the default context reads this
    EXPECT_EQ(rendered("<p><img src=\"\" alt=\" a  b\"/></p>", options, &ctx), "<p><img src=\"image\" alt=\"a b\"/></p>");
    EXPECT_EQ(images, 1);
    // The root and its namespace: a rendered document is a bare div without namespace.
    Article article;
    article.bodyHtml = "<div><p>x</p></div>";
    const BodyDocument doc = renderBodyDocument(article, options);
    EXPECT_EQ(tagName(doc.root), "div");
    EXPECT_EQ(doc.root->ns, nullptr);
    EXPECT_EQ(doc.root->children->ns, nullptr);
}

TEST(BodyRender, CallbackExceptionsTravelOut) {
    CopyContext ctx;
    // An exception from a callback must not be swallowed or taken for a refusal, so a callback can
    // end the rendering.
    ctx.link = [](const std::string&) -> std::optional<std::string> { throw std::runtime_error("stop"); };
    Article article;
    article.bodyHtml = "<p><a href=\"https://e.org/\">x</a></p>";
    EXPECT_THROW(renderBodyDocument(article, BuildOptions{}, &ctx), std::runtime_error);
}
