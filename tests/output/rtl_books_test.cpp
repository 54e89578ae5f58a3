// Right-to-left pages make right-to-left books: every document carries dir="rtl" on html
// and body, the spine turns its pages right to left and the stylesheet aligns to the start of
// the line; left-to-right pages make the books they always made.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/json_forms.h"
#include "core/output_text.h"
#include "extract/article/extract_input.h"
#include "output/epub_article.h"
#include "output/epub_bundle.h"
#include "output/html_output.h"
#include "output/stylesheet.h"
#include "support/epubcheck.h"
#include "support/zip_reader.h"

using namespace qb::output;

namespace {

const std::string kArabicTitle = "لماذا نعود إلى القراءة على الحبر الإلكتروني؟";
// The body has a heading, a list and a blockquote beside its paragraphs, so a book made from it
// uses the parts whose indents change sides in a right-to-left stylesheet.
const std::string kArabicText =
    "<p>تعود شاشات الحبر الإلكتروني إلى الواجهة من جديد. فهي لا تصدر ضوءاً ساطعاً، ولذلك يستطيع القارئ أن يقرأ "
    "ساعات طويلة دون أن تتعب عيناه.</p>"
    "<h2>مكتبة في الجيب</h2>"
    "<p>يحمل الجهاز الصغير مئات الكتب والمقالات، ويكفي شحن البطارية مرة واحدة لأسابيع كاملة من القراءة.</p>"
    "<ul><li>شاشة هادئة</li><li>بطارية طويلة العمر</li></ul>"
    "<blockquote><p>القراءة غذاء العقل.</p></blockquote>";
const std::string kHebrewTitle = "למה חוזרים לקרוא על דיו אלקטרוני";
const std::string kHebrewText =
    "<p>מסכי דיו אלקטרוני חוזרים לאופנה. הם אינם מאירים בעוצמה, ולכן אפשר לקרוא בהם שעות ארוכות בלי שהעיניים "
    "יתעייפו.</p>"
    "<h2>ספרייה בכיס</h2>"
    "<p>המכשיר הקטן מחזיק מאות ספרים ומאמרים, וטעינה אחת של הסוללה מספיקה לשבועות של קריאה.</p>"
    "<ol><li>מסך שקט</li><li>סוללה חזקה</li></ol>";
const std::string kEnglishText =
    "<p>E-paper screens are back. They give off no glaring light, so a reader can read for hours without tired "
    "eyes.</p><h2>A library in a pocket</h2><p>The small device holds hundreds of books and articles, and one "
    "charge of its battery lasts for weeks of reading.</p><ul><li>A calm screen</li><li>A long battery</li></ul>";

// Attribute strings are pasted straight after the tag name, so each one must be empty or begin
// with its own space, as in ' dir="rtl"'. Title and text go in unescaped and must already be valid
// HTML. The title appears twice, in the head and as the h1 of the article.
std::string page(const std::string& htmlAttributes, const std::string& articleAttributes, const std::string& title,
                 const std::string& text, const std::string& bodyAttributes = "") {
    return "<!DOCTYPE html><html" + htmlAttributes + "><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head><body" + bodyAttributes + "><article" + articleAttributes + "><h1>" + title + "</h1>" +
           text + "</article></body></html>";
}

// Runs the HTML through the same entry point as other input, with default options. The source
// address is fixed, so articles extracted here differ only in what the page itself says.
qb::Article extract(const std::string& html) {
    qb::RawInput input;
    input.kind = qb::InputKind::html;
    input.content = html;
    input.sourceUrl = "http://fakehost/article.html";
    return qb::extract::extractInput(input, qb::ExtractOptions{});
}

// The start tag of the first element with this name.
std::string startTag(const std::string& document, const std::string& name) {
    // This is a plain prefix search: asking for "p" would also stop at "package", so pass names
    // that no earlier tag begins with. The doctype does not disturb a search for "html", because
    // an exclamation mark follows its bracket.
    const auto at = document.find("<" + name);
    // An empty result makes the caller's comparison fail with a readable message instead of
    // passing npos to substr, which would throw.
    if (at == std::string::npos) return {};
    return document.substr(at, document.find('>', at) - at + 1);
}

std::vector<std::string> xhtmlMembers(const std::string& epub) {
    std::vector<std::string> names;
    // The size test comes first because size() - 6 would wrap round for a shorter name and compare
    // would throw. For "OEBPS/nav.xhtml", 15 characters long, the comparison starts at index 9.
    for (const auto& name : qbtest::zipNames(epub))
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".xhtml") == 0) names.push_back(name);
    return names;
}

// Every document of the book reads in the one direction; the spine and the stylesheet agree.
// A left-to-right book holds no dir but on the start tag `turned`, an element that reads the
// other way.
void expectBookDirection(const std::string& epub, bool rtl, const std::string& opfName, const std::string& cssName,
                         const std::string& expectedCss, const std::string& turned = "") {
    const auto documents = xhtmlMembers(epub);
    // Without a lower bound the loop below would pass on an archive that holds no documents. A
    // failed ASSERT leaves only this helper, which is why it returns void; the calling test goes
    // on.
    ASSERT_GE(documents.size(), 3u);
    for (const auto& name : documents) {
        SCOPED_TRACE(name);
        std::string text = qbtest::zipMember(epub, name);
        if (rtl) {
            // The html tag also carries the language, so only the attribute is searched for, while
            // the body tag has to match in full. In a right-to-left book `turned` plays no part,
            // since dir is expected anyway.
            EXPECT_NE(startTag(text, "html").find(" dir=\"rtl\""), std::string::npos) << startTag(text, "html");
            EXPECT_EQ(startTag(text, "body"), "<body dir=\"rtl\">");
        } else {
            // Cuts out each copy of the permitted tag so that whatever "dir=" remains is an error.
            // The empty check is essential: find("") succeeds at 0 and erasing nothing would loop
            // forever. Searching again from the start still ends, because each pass shortens the
            // text.
            for (auto at = text.find(turned); !turned.empty() && at != std::string::npos; at = text.find(turned))
                text.erase(at, turned.size());
            EXPECT_EQ(text.find("dir="), std::string::npos);
        }
    }
    // A left-to-right spine must leave the page-progression-direction attribute out altogether;
    // writing it with the value ltr would fail here.
    EXPECT_EQ(startTag(qbtest::zipMember(epub, opfName), "spine"),
              rtl ? "<spine toc=\"ncx\" page-progression-direction=\"rtl\">" : "<spine toc=\"ncx\">");
    // Only the beginning of the file has to equal the expected sheet, so the book may append rules
    // of its own. A file shorter than the expected text fails, as substr then returns less.
    EXPECT_EQ(qbtest::zipMember(epub, cssName).substr(0, expectedCss.size()), expectedCss);
}

}  // namespace

TEST(RtlBooks, TheArticlesDirectionDecidesItsBooks) {
    struct Case {
        const char* name;
        std::string html;
        bool rtl;
        std::string storedDirection;  // kept only where the language says otherwise
    };
    // The stored direction stays empty when the declaration repeats what the language implies, as
    // with ar and rtl or en and ltr. It is filled when the two disagree: en with rtl stores "rtl",
    // ar with a body marked ltr stores "ltr", and the declaration wins over the language.
    const std::vector<Case> cases = {
        {"Arabic, lang and dir on html", page(" lang=\"ar\" dir=\"rtl\"", "", kArabicTitle, kArabicText), true, ""},
        {"Hebrew, its language alone", page(" lang=\"he-IL\"", "", kHebrewTitle, kHebrewText), true, ""},
        {"Hebrew, dir on the article alone", page("", " dir=\"rtl\"", kHebrewTitle, kHebrewText), true, ""},
        {"Hebrew under an English page, dir on the article",
         page(" lang=\"en\"", " dir=\"rtl\"", kHebrewTitle, kHebrewText), true, "rtl"},
        {"English, dir ltr", page(" lang=\"en\" dir=\"ltr\"", "", "Why e-paper is back", kEnglishText), false, ""},
        {"Arabic language, body declared ltr",
         page(" lang=\"ar\"", "", "Why e-paper is back", kEnglishText, " dir=\"ltr\""), false, "ltr"},
    };
    qbtest::EpubBatch books;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qb::Article article = extract(c.html);
        EXPECT_EQ(qb::isRightToLeft(article), c.rtl);
        EXPECT_EQ(article.direction, c.storedDirection);

        qb::BuildOptions options;
        // One article has one direction, so mixed is not expected here; it belongs to bundles
        // whose chapters differ.
        const BookDirection direction = c.rtl ? BookDirection::rtl : BookDirection::ltr;
        const std::string epub = buildEpub(article, options, {}).data;
        // The expected sheet comes from buildStylesheet itself, so this shows that the book asked
        // for the right direction. What the sheet says for each direction is checked in
        // TheStylesheetFollowsTheDirection.
        expectBookDirection(epub, c.rtl, "OEBPS/content.opf", "OEBPS/style.css",
                            buildStylesheet(options.style, direction));
        books.add(std::string(c.name) + ".epub", epub);

        const std::string html = buildHtml(article, options).data;
        const std::string lang = qb::outputLanguage(article);
        // The whole tag is compared, so the order of lang and dir counts, and a left-to-right page
        // must end right after the language.
        EXPECT_EQ(startTag(html, "html"), "<html lang=\"" + lang + (c.rtl ? "\" dir=\"rtl\">" : "\">"));
        EXPECT_EQ(startTag(html, "body"), c.rtl ? "<body dir=\"rtl\">" : "<body>");
        // The HTML output embeds the sheet as text, so the complete string must be found unchanged
        // in the page.
        EXPECT_NE(html.find(buildStylesheet(options.style, direction)), std::string::npos);
    }
    // GTEST_SKIP returns from the test at once. It has to stay after the loop, so that a machine
    // without epubcheck still runs the direct checks and loses only the validation of the
    // collected books.
    if (!qbtest::epubcheckAvailable()) GTEST_SKIP() << "epubcheck is not installed";
    for (const auto& [path, result] : books.check()) EXPECT_TRUE(result.ok) << path << "\n" << result.output;
}

namespace {

// Quotes and stories come in both scripts so that a case can pair a quote with a story of the
// other direction. The checks below rely on that pairing: a right-to-left article is expected to
// hold the English quote, a left-to-right one the Arabic quote.
const std::string kArabicQuote =
    "قال الصياد العجوز إن البحر لا يعطي شيئاً لمن لا ينتظر، وإن المد يعود دائماً في موعده.";
const std::string kEnglishQuote =
    "The old fisher said that the sea gives nothing to those who do not wait, and the tide always comes back.";
const std::string kEnglishStory =
    "The harbour wakes before the sun, when the first boats leave the quay and the gulls follow them out to sea.";
const std::string kArabicStory =
    "يستيقظ الميناء قبل الشمس، حين تغادر القوارب الأولى الرصيف وتتبعها النوارس إلى عرض البحر في هدوء تام.";

// A story of twelve paragraphs whose container starts with a quote in the other direction.
std::string quotedStory(const std::string& htmlAttributes, const std::string& containerAttributes,
                        const std::string& quoteAttributes, const std::string& quote, const std::string& paragraph) {
    // The quote sits inside the container but outside the inner story div, so a direction on the
    // container reaches both unless the quote declares its own. Twelve copies of the paragraph
    // make the story far longer than the quote. The page title is English in each case.
    std::string html = "<!DOCTYPE html><html" + htmlAttributes +
                       "><head><meta charset=\"utf-8\"><title>The harbour</title></head><body><div id=\"main\"" +
                       containerAttributes + "><p" + quoteAttributes + ">" + quote + "</p><div class=\"story\">";
    for (int i = 0; i < 12; ++i) html += "<p>" + paragraph + "</p>";
    return html + "</div></div></body></html>";
}

}  // namespace

TEST(RtlBooks, AQuoteAmongTheArticlesBlocksTurnsOnlyItself) {
    struct Case {
        const char* name;
        std::string html;
        bool rtl;
        std::string storedDirection;
        std::string quoteTag;  // the quote's start tag in the books
    };
    // The expected tag holds dir alone, although the Arabic quotes come in with lang as well. In
    // the last two cases the container says rtl: under lang ar that adds nothing and the stored
    // direction is empty, under lang en it contradicts the language and "rtl" is stored.
    const std::vector<Case> cases = {
        {"English page, Arabic quote first",
         quotedStory(" lang=\"en\"", "", " dir=\"rtl\" lang=\"ar\"", kArabicQuote, kEnglishStory), false, "",
         "<p dir=\"rtl\">"},
        {"English page without lang, Arabic quote first",
         quotedStory("", "", " dir=\"rtl\" lang=\"ar\"", kArabicQuote, kEnglishStory), false, "", "<p dir=\"rtl\">"},
        {"Arabic page, its container right to left, English quote first",
         quotedStory(" lang=\"ar\"", " dir=\"rtl\"", " dir=\"ltr\"", kEnglishQuote, kArabicStory), true, "",
         "<p dir=\"ltr\">"},
        {"Arabic story, only its container says right to left",
         quotedStory(" lang=\"en\"", " dir=\"rtl\"", " dir=\"ltr\"", kEnglishQuote, kArabicStory), true, "rtl",
         "<p dir=\"ltr\">"},
    };
    qbtest::EpubBatch books;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qb::Article article = extract(c.html);
        EXPECT_EQ(qb::isRightToLeft(article), c.rtl);
        EXPECT_EQ(article.direction, c.storedDirection);
        // Looking in the extracted body before the books tells a tag lost in extraction from one
        // lost in output. The cut at 300 characters only shortens the failure message; the quote
        // stands first, so it would show there.
        EXPECT_NE(article.bodyHtml.find(c.quoteTag), std::string::npos) << article.bodyHtml.substr(0, 300);

        qb::BuildOptions options;
        const std::string epub = buildEpub(article, options, {}).data;
        // A turned quote does not make the stylesheet mixed; the article's own direction picks it.
        // The quote's tag is passed on so that a left-to-right book may hold this one dir.
        expectBookDirection(epub, c.rtl, "OEBPS/content.opf", "OEBPS/style.css",
                            buildStylesheet(options.style, c.rtl ? BookDirection::rtl : BookDirection::ltr), c.quoteTag);
        const std::string chapter = qbtest::zipMember(epub, "OEBPS/" + chapterFileName(1));
        // Tag and text are searched for as one string, which proves that the dir is on the quote's
        // own paragraph and not on a neighbour.
        EXPECT_NE(chapter.find(c.quoteTag + (c.rtl ? kEnglishQuote : kArabicQuote)), std::string::npos);
        books.add(std::string(c.name) + ".epub", epub);

        const std::string html = buildHtml(article, options).data;
        EXPECT_EQ(startTag(html, "body"), c.rtl ? "<body dir=\"rtl\">" : "<body>");
        EXPECT_NE(html.find(c.quoteTag + (c.rtl ? kEnglishQuote : kArabicQuote)), std::string::npos);
    }
    if (!qbtest::epubcheckAvailable()) GTEST_SKIP() << "epubcheck is not installed";
    for (const auto& [path, result] : books.check()) EXPECT_TRUE(result.ok) << path << "\n" << result.output;
}

TEST(RtlBooks, AnUndeclaredRightToLeftTextMakesRightToLeftBooks) {
    // Plain text has no markup to declare a language or a direction, and the file name is Latin,
    // so only the letters can make this article right to left.
    const std::string text = "المد\n\nوصل المد عند الظهر، وارتفعت القوارب مع الماء.\n\n"
                             "عاد الصيادون إلى الميناء قبل المساء.\n";
    qb::RawInput input;
    input.kind = qb::InputKind::text;
    input.content = text;
    input.fileName = "tide.txt";
    const qb::Article arabic = qb::extract::extractInput(input, qb::ExtractOptions{});
    // These are ASSERTs because the rest depends on them: if a language were detected, the test
    // would no longer cover an undeclared one.
    ASSERT_EQ(arabic.language, "und");
    ASSERT_TRUE(qb::isRightToLeft(arabic));
    const qb::Article english = extract(page(" lang=\"en\"", "", "Why e-paper is back", kEnglishText));

    qb::BuildOptions options;
    const qb::StyleSettings& style = options.style;
    qbtest::EpubBatch books;
    const std::string single = buildEpub(arabic, options, {}).data;
    expectBookDirection(single, true, "OEBPS/content.opf", "OEBPS/style.css", buildStylesheet(style, BookDirection::rtl));
    EXPECT_NE(qbtest::zipMember(single, "OEBPS/content.opf").find("<dc:language>und</dc:language>"), std::string::npos);
    books.add("single.epub", single);

    // The Arabic article comes first, so the spine turns right to left. Chapters are numbered from
    // 1 in the order of the list: chapter 1 carries the dir, and chapter 2, the English one, has a
    // bare body tag with no dir="ltr".
    const std::string bundle = buildBundleEpub({arabic, english}, "Reading", "", options, {}).data;
    EXPECT_EQ(startTag(qbtest::zipMember(bundle, "OEBPS/content.opf"), "spine"),
              "<spine toc=\"ncx\" page-progression-direction=\"rtl\">");
    EXPECT_EQ(startTag(qbtest::zipMember(bundle, "OEBPS/" + chapterFileName(1)), "body"), "<body dir=\"rtl\">");
    EXPECT_EQ(startTag(qbtest::zipMember(bundle, "OEBPS/" + chapterFileName(2)), "body"), "<body>");
    books.add("bundle.epub", bundle);

    const std::string html = buildHtml(arabic, options).data;
    EXPECT_EQ(startTag(html, "html"), "<html lang=\"und\" dir=\"rtl\">");
    EXPECT_EQ(startTag(html, "body"), "<body dir=\"rtl\">");

    // The library keeps the direction with the article.
    EXPECT_TRUE(qb::isRightToLeft(qb::articleFromJson(qb::articleToJson(arabic))));
    if (!qbtest::epubcheckAvailable()) GTEST_SKIP() << "epubcheck is not installed";
    for (const auto& [path, result] : books.check()) EXPECT_TRUE(result.ok) << path << "\n" << result.output;
}

TEST(RtlBooks, TheStylesheetFollowsTheDirection) {
    for (int preset = 0; preset < 4; ++preset) {
        const qb::StyleSettings& style = presetStyle(preset);
        // Leaving the direction out must give the same sheet as ltr, byte for byte, so callers
        // that pass only a style keep their output.
        const std::string ltr = buildStylesheet(style);
        EXPECT_EQ(buildStylesheet(style, BookDirection::ltr), ltr);
        EXPECT_NE(ltr.find("text-align: left;"), std::string::npos);
        for (const BookDirection direction : {BookDirection::mixed, BookDirection::rtl}) {
            const std::string css = buildStylesheet(style, direction);
            // The value start follows the dir of each element, so one sheet serves chapters of
            // both directions. A single fixed left alignment remaining would break that, hence the
            // search through the whole sheet.
            EXPECT_EQ(css.find("text-align: left"), std::string::npos);
            EXPECT_NE(css.find("text-align: start;"), std::string::npos);
            // Presets that hyphenate justify their text. For the others the longer string ties the
            // alignment to the end of the rule right before p; a bare "text-align: start;" was
            // already found above and would prove nothing.
            EXPECT_NE(css.find(style.hyphenate ? "text-align: justify;" : "  text-align: start;\n}\np {"),
                      std::string::npos);
        }
        // Indents of quotes, lists and definitions move to the right in a right-to-left book.
        const std::string mixed = buildStylesheet(style, BookDirection::mixed);
        const std::string rtl = buildStylesheet(style, BookDirection::rtl);
        // A mixed book aligns to the start but keeps its indents on the left; only a sheet for rtl
        // mirrors them.
        EXPECT_NE(mixed.find("padding-left: 1.4em;"), std::string::npos);
        EXPECT_NE(rtl.find("padding-right: 1.4em;"), std::string::npos);
        EXPECT_NE(rtl.find("  margin-right: 1em;\n  margin-left: 0.5em;"), std::string::npos);
        EXPECT_NE(rtl.find("dd { margin-right: 1em;"), std::string::npos);
        // Padding may not appear on the left anywhere. The same ban would not work for
        // margin-left, which the mirrored rule above still uses for its smaller 0.5em side.
        EXPECT_EQ(rtl.find("padding-left"), std::string::npos);
    }
}

TEST(RtlBooks, ABundleTakesItsDirectionFromItsFirstArticleAndEachChapterKeepsItsOwn) {
    const qb::Article arabic = extract(page(" lang=\"ar\" dir=\"rtl\"", "", kArabicTitle, kArabicText));
    const qb::Article hebrew = extract(page("", " dir=\"rtl\"", kHebrewTitle, kHebrewText));
    const qb::Article english = extract(page(" lang=\"en\"", "", "Why e-paper is back", kEnglishText));
    // The exact comparison below holds only while a default StyleSettings equals the style inside
    // a default BuildOptions.
    const qb::StyleSettings style;
    struct Case {
        const char* name;
        std::vector<qb::Article> articles;
        bool rtlBook;
        BookDirection css;
    };
    // Spine and stylesheet follow different rules. The first article alone sets the spine, while
    // the sheet is mixed as soon as the chapters disagree: Hebrew then English turns right to left
    // with a mixed sheet. The last case holds the English article twice, so it is still a bundle
    // of two chapters.
    const std::vector<Case> cases = {
        {"Arabic and Hebrew", {arabic, hebrew}, true, BookDirection::rtl},
        {"English, then Arabic", {english, arabic}, false, BookDirection::mixed},
        {"Hebrew, then English", {hebrew, english}, true, BookDirection::mixed},
        {"English alone", {english, english}, false, BookDirection::ltr},
    };
    qbtest::EpubBatch books;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string epub = buildBundleEpub(c.articles, "Reading", "", qb::BuildOptions{}, {}).data;
        books.add(std::string(c.name) + ".epub", epub);
        EXPECT_EQ(startTag(qbtest::zipMember(epub, "OEBPS/content.opf"), "spine"),
                  c.rtlBook ? "<spine toc=\"ncx\" page-progression-direction=\"rtl\">" : "<spine toc=\"ncx\">");
        EXPECT_EQ(qbtest::zipMember(epub, "OEBPS/style.css"), buildStylesheet(style, c.css));
        // Cover and navigation belong to the book and not to a chapter, so they follow the first
        // article.
        for (const char* book : {"OEBPS/cover.xhtml", "OEBPS/nav.xhtml"})
            EXPECT_EQ(startTag(qbtest::zipMember(epub, book), "body"), c.rtlBook ? "<body dir=\"rtl\">" : "<body>");
        for (std::size_t k = 0; k < c.articles.size(); ++k) {
            // File names count from 1 while k counts from 0, so article 0 is looked up as chapter
            // 1.
            const std::string chapter = qbtest::zipMember(epub, "OEBPS/" + chapterFileName(static_cast<int>(k) + 1));
            const bool rtl = qb::isRightToLeft(c.articles[k]);
            EXPECT_EQ(startTag(chapter, "body"), rtl ? "<body dir=\"rtl\">" : "<body>") << k;
            // Each chapter names its own article's language, even where the book's direction came
            // from another one. The search would also match inside an xml:lang attribute.
            EXPECT_NE(startTag(chapter, "html").find("lang=\"" + qb::outputLanguage(c.articles[k]) + "\""),
                      std::string::npos);
        }
    }
    if (!qbtest::epubcheckAvailable()) GTEST_SKIP() << "epubcheck is not installed";
    for (const auto& [path, result] : books.check()) EXPECT_TRUE(result.ok) << path << "\n" << result.output;
}

TEST(RtlBooks, StoredArticlesReadBothWays) {
    // An entry stored before the direction was kept has none: its language decides.
    const auto old = nlohmann::json::parse(R"({"id":"a","title":"t","language":"he","bodyHtml":"<p>x</p>"})");
    // Reading must accept an entry without the key and not throw; "he" then makes it right to
    // left.
    EXPECT_TRUE(qb::isRightToLeft(qb::articleFromJson(old)));
    struct Case {
        std::string language, direction;
        bool rtl;
    };
    // These articles have no text, so only the two fields can decide. A declared direction beats
    // the language: en with rtl is true, fa-IR with ltr is false. Without one, a script subtag
    // beats the language's usual script: ur-Latn is Urdu in Latin letters and reads left to right,
    // ks-Arab reads right to left.
    for (const Case& c : {Case{"en", "", false}, Case{"ar", "", true}, Case{"en", "rtl", true},
                          Case{"fa-IR", "ltr", false}, Case{"ur-Latn", "", false}, Case{"ks-Arab", "", true}}) {
        qb::Article article;
        article.language = c.language;
        article.direction = c.direction;
        const nlohmann::json stored = qb::articleToJson(article);
        // Without a declared direction nothing new is stored: older readers see what they knew.
        EXPECT_EQ(stored.contains("direction"), !c.direction.empty()) << c.language;
        const qb::Article back = qb::articleFromJson(stored);
        EXPECT_EQ(back.direction, c.direction);
        EXPECT_EQ(qb::isRightToLeft(back), c.rtl) << c.language << " " << c.direction;
    }
}
