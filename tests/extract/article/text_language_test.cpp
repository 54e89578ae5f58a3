// What language and direction an article gets when its input declares none (a text or Markdown
// file, a paste, a page without lang), and that a declared one always wins over the letters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/article.h"
#include "core/output_text.h"
#include "extract/article/extract_input.h"

namespace {

// One text and what must come out of it. The language is "und" where the letters alone do not
// settle on one language, as in the Arabic and Russian rows. rtl is the answer expected from
// isRightToLeft, which is not the same as the stored direction: the Hebrew row reads right to left
// and yet stores no direction.
struct Sample {
    const char* name;
    std::string title;
    std::vector<std::string> paragraphs;
    std::string language;
    bool rtl;
};

const std::vector<Sample>& samples() {
    // Built once, on the first call, so references to its rows stay good for the whole run. The
    // second test picks rows by index, so a new row belongs at the end.
    static const std::vector<Sample> all = {
        {"Hebrew", "הגאות", {"הגאות הגיעה בצהריים, והסירות עלו עם המים.", "הדייגים חזרו לנמל לפני הערב."}, "he", true},
        {"Arabic", "المد", {"وصل المد عند الظهر، وارتفعت القوارب مع الماء.", "عاد الصيادون إلى الميناء قبل المساء."}, "und", true},
        {"Greek", "Η παλίρροια", {"Η παλίρροια ήρθε το μεσημέρι και οι βάρκες σηκώθηκαν.", "Οι ψαράδες γύρισαν πριν το βράδυ."}, "el", false},
        {"Japanese", "潮", {"潮は正午に満ちて、舟は水と一緒に浮かんだ。", "漁師たちは夕方前に港へ戻った。"}, "ja", false},
        {"Russian", "Прилив", {"Прилив пришёл в полдень, и лодки поднялись вместе с водой.", "Рыбаки вернулись в порт до вечера."}, "und", false},
        {"English", "The tide", {"The tide came in at noon and the boats rose with the water.", "The fishers were back before dusk."}, "en", false},
        {"mostly Latin with an Arabic quote", "The tide",
         {"The old sign on the harbour wall reads «وصل المد» in large letters.", "The fishers were back in port before dusk."},
         "en", false},
        {"mostly Arabic with Latin words", "المد",
         {"وصل المد عند الظهر في ميناء Lisbon يوم Monday.", "عاد الصيادون إلى الميناء قبل المساء."}, "und", true},
    };
    return all;
}

std::string asText(const Sample& s) {
    std::string text = s.title + "\n\n";
    for (const auto& p : s.paragraphs) text += p + "\n\n";
    return text;
}

// The mark lands on the title alone, because asText starts with it; the paragraphs stay plain.
std::string asMarkdown(const Sample& s) { return "# " + asText(s); }

// Both attribute strings are pasted right after the tag name, so a caller must bring the leading
// space: " lang=\"en\"" gives <html lang="en">. Left empty, the page declares neither language nor
// direction.
std::string asPage(const Sample& s, const std::string& htmlAttributes = "", const std::string& bodyAttributes = "") {
    std::string html = "<!DOCTYPE html><html" + htmlAttributes + "><head><meta charset=\"utf-8\"><title>" + s.title +
                       "</title></head><body" + bodyAttributes + "><article><h1>" + s.title + "</h1>";
    for (const auto& p : s.paragraphs) html += "<p>" + p + "</p>";
    return html + "</article></body></html>";
}

qb::Article extract(qb::InputKind kind, const std::string& content, const char* fileName = nullptr) {
    qb::RawInput input;
    input.kind = kind;
    input.content = content;
    // Without a name the field keeps its default, as it does for every HTML page here.
    if (fileName != nullptr) input.fileName = fileName;
    return qb::extract::extractInput(input, qb::ExtractOptions{});
}

}  // namespace

TEST(TextLanguage, UndeclaredInputsTakeTheLanguageAndDirectionOfTheirLetters) {
    for (const Sample& s : samples()) {
        const struct {
            const char* road;
            qb::Article article;
        } roads[] = {
            {"text", extract(qb::InputKind::text, asText(s), "tide.txt")},
            {"Markdown", extract(qb::InputKind::markdown, asMarkdown(s), "tide.md")},
            {"HTML without lang", extract(qb::InputKind::html, asPage(s))},
        };
        // The same expectations hold for all three roads, so a sample may not come out differently
        // as text, as Markdown or as a page.
        for (const auto& r : roads) {
            SCOPED_TRACE(std::string(s.name) + ", " + r.road);
            EXPECT_EQ(r.article.language, s.language);
            EXPECT_EQ(qb::isRightToLeft(r.article), s.rtl);
            // Stored only where the language does not say it: Arabic script names no one language.
            EXPECT_EQ(r.article.direction, s.rtl && s.language == "und" ? "rtl" : "");
        }
    }
}

TEST(TextLanguage, WhatThePageDeclaresWinsOverTheLetters) {
    // These indices follow the row order in samples(): 0 is Hebrew, 1 Arabic, 5 English. A row
    // inserted before them would put other letters under the cases below.
    const Sample& hebrew = samples()[0];
    const Sample& arabic = samples()[1];
    const Sample& english = samples()[5];
    struct Case {
        const char* name;
        std::string html;
        std::string language;
        bool rtl;
        // The stored field, empty where the language already gives the right answer. Right to left
        // declared on the Hebrew page stores nothing, since "he" says it; on the English page it
        // stores "rtl", since "en" would say the opposite.
        std::string direction;
    };
    const std::vector<Case> cases = {
        {"English declared over Arabic letters", asPage(arabic, " lang=\"en\""), "en", false, ""},
        {"a blank lang declares nothing", asPage(arabic, " lang=\" \""), "und", true, "rtl"},
        {"direction declared, language from the letters", asPage(hebrew, " dir=\"rtl\""), "he", true, ""},
        {"left to right declared over Arabic letters", asPage(arabic, " dir=\"ltr\""), "und", false, ""},
        {"right to left declared over Latin letters", asPage(english, " dir=\"rtl\""), "en", true, "rtl"},
        {"the body's lang", asPage(english, "", " lang=\"fr\""), "fr", false, ""},
        {"the html's lang before the body's", asPage(english, " lang=\"de\"", " lang=\"fr\""), "de", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qb::Article a = extract(qb::InputKind::html, c.html);
        EXPECT_EQ(a.language, c.language);
        EXPECT_EQ(qb::isRightToLeft(a), c.rtl);
        EXPECT_EQ(a.direction, c.direction);
    }
}
