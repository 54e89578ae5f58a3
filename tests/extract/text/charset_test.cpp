#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "extract/document/dom.h"
#include "extract/document/selector.h"
#include "extract/text/charset.h"
#include "support/temp_dir.h"

using namespace qb::extract::detail;

namespace {

std::string charsetFixture(const std::string& name) {
    return qbtest::readAll(std::string(QB_SOURCE_DIR) + "/tests/extract/fixtures/charsets/" + name);
}

// The line end after a page's last tag belongs to its body as browsers read it, and is no
// matter of the charset.
std::string bodyText(const std::string& bytes) {
    auto dom = parseHtmlDocument(bytes);
    std::string text = textContent(dom->body());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

struct CharsetCase {
    const char* file;
    const char* charset;  // what chooseCharset decides
    const char* text;     // the body's text
};

class CharsetFixture : public ::testing::TestWithParam<CharsetCase> {};

}  // namespace

TEST_P(CharsetFixture, DecidesTheCharsetAndDecodesTheText) {
    const CharsetCase& c = GetParam();
    const std::string bytes = charsetFixture(c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    EXPECT_EQ(chooseCharset(bytes), c.charset);
    EXPECT_EQ(bodyText(bytes), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    HandMade, CharsetFixture,
    ::testing::Values(
        // Upper-case META with HTTP-EQUIV: the Latin-1 family is read as windows-1252.
        CharsetCase{"latin1-declared-upper.html", "windows-1252", "Prix: 5 € “cité” \xEF\xBF\xBD"},
        CharsetCase{"cp1252-sniffed.html", "windows-1252", "naïve – résumé"},
        // The byte-order mark wins over the declaration, and does not end up in the text.
        CharsetCase{"utf8-bom-latin1-meta.html", "UTF-8", "café"},
        // A stray byte becomes U+FFFD; the rest of the page is still read as UTF-8.
        CharsetCase{"utf8-stray-bytes.html", "UTF-8", "caf\xEF\xBF\xBD au laitnaïve — 😀"},
        CharsetCase{"utf8-sniffed.html", "UTF-8", "Grüße"},
        CharsetCase{"utf16le-bom.html", "UTF-16LE", "Привет, мир"},
        CharsetCase{"utf16be-bom.html", "UTF-16BE", "Привет, мир"},
        // The first meta names "charset" without "="; the second one counts.
        CharsetCase{"koi8r-second-meta.html", "koi8-r", "Привет"},
        CharsetCase{"windows1251.html", "windows-1251", "Привет"},
        // A byte the charset cannot decode does not cut the page short.
        CharsetCase{"shiftjis-invalid-byte.html", "shift_jis", "あ\xEF\xBF\xBDいend"},
        // Shift_JIS is read as browsers read it: backslash and tilde stay ASCII.
        CharsetCase{"shiftjis-ascii-tilde.html", "shift_jis", "C:\\dir ~ 日本"},
        // gb2312 pages use GBK characters beyond it.
        CharsetCase{"gb2312-gbk-character.html", "gb2312", "朱镕基"},
        // euc-kr pages use CP949 syllables beyond it, big5 pages HKSCS characters.
        CharsetCase{"euckr-cp949-syllable.html", "euc-kr", "한국 똠"},
        CharsetCase{"big5-hkscs-character.html", "big5", "中文 鑂"},
        // A stale declaration over bytes that are valid UTF-8.
        CharsetCase{"gb2312-declared-utf8-bytes.html", "UTF-8", "人工智能迈上新台阶"},
        // A page read byte by byte cannot be UTF-16.
        CharsetCase{"utf16-declared-ascii.html", "UTF-8", "plain"},
        // A charset nobody knows is ignored and the bytes are sniffed.
        CharsetCase{"unknown-charset.html", "windows-1252", "naïve"}),
    [](const ::testing::TestParamInfo<CharsetCase>& info) {
        std::string name;
        for (const char* p = info.param.file; *p != '.'; ++p) name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
        return name;
    });

TEST(DeclaredCharset, FollowsTheMetaScan) {
    struct Case {
        std::string page;
        std::string declared;
    };
    const Case cases[] = {
        {"<meta charset = \"utf8\">", "UTF-8"},
        {"<meta charset='Unicode-1-1-UTF-8'>", "UTF-8"},
        {"<meta charset=latin1>", "windows-1252"},
        {"<meta charset=US-ASCII>", "windows-1252"},
        {"<meta charset=cp1252>", "windows-1252"},
        // A tab after "=" leaves the value empty; the next declaration is tried.
        {"<meta charset=\t\"utf-8\"><meta charset=koi8-r>", "koi8-r"},
        {"<meta content=\"charset\"><meta charset=KOI8-R>", "koi8-r"},
        {"<meta charset=\"\">", ""},
        {"<meta charset=iso-8859-2", ""},  // no ">": the scan ends
        {"<p>no meta at all</p>", ""},
        {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ISO-8859-1\">", "windows-1252"},
    };
    for (const Case& c : cases) EXPECT_EQ(declaredCharset(c.page), c.declared) << c.page;

    // Only the first 4096 bytes are looked at: a ">" beyond them hides the declaration.
    const std::string late = std::string(4090, ' ') + "<meta charset=koi8-r>";
    EXPECT_EQ(declaredCharset(late), "");
    const std::string early = std::string(4000, ' ') + "<meta charset=koi8-r>";
    EXPECT_EQ(declaredCharset(early), "koi8-r");
}

TEST(ChooseCharset, ByteOrderMarksAndSniffing) {
    struct Case {
        std::string bytes;
        std::string charset;
    };
    const Case cases[] = {
        {"", "UTF-8"},
        {"\xEF\xBB\xBF<meta charset=iso-8859-1>caf\xC3\xA9", "UTF-8"},
        {"\xFF\xFE<\0", "UTF-16LE"},
        {"\xFE\xFF\0<", "UTF-16BE"},
        {"caf\xC3\xA9", "UTF-8"},
        {"caf\xE9", "windows-1252"},
        {"\xC0\x80", "windows-1252"},
        {"\xE0\x80\x80", "UTF-8"},  // the sniffer does not look for overlong forms
        {"\xE2\x82", "windows-1252"},  // cut off by the end
        {"\xF8\x80\x80\x80\x80", "windows-1252"},
        // Two- and four-byte units cannot be declared in bytes read as ASCII: UTF-8, unless a
        // byte-order mark says otherwise.
        {"<meta charset=utf-32><p>plain</p>", "UTF-8"},
        {"<meta charset=\"UTF-32LE\"><p>plain</p>", "UTF-8"},
        {"<meta charset=ucs-4><p>plain</p>", "UTF-8"},
        {"<meta charset=iso-10646-ucs-2><p>plain</p>", "UTF-8"},
        {"<meta charset=utf-16be><p>plain</p>", "UTF-8"},
        {std::string("\xFF\xFE<\0", 4) + "<meta charset=utf-32>", "UTF-16LE"},
        // A declaration beyond 4096 bytes is not seen; the bytes decide.
        {std::string(5000, 'x') + "<meta charset=koi8-r>\xC3\xA9", "UTF-8"},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseCharset(c.bytes), c.charset) << c.bytes;
}

TEST(Windows1252, MapsEveryHighByte) {
    EXPECT_EQ(windows1252ToUtf8("\x80"), "€");
    EXPECT_EQ(windows1252ToUtf8("\x9F"), "Ÿ");
    EXPECT_EQ(windows1252ToUtf8("\x8A\x8C\x8E\x9A\x9C\x9E"), "ŠŒŽšœž");
    for (const char b : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
        EXPECT_EQ(windows1252ToUtf8(std::string(1, b)), "\xEF\xBF\xBD");
    }
    EXPECT_EQ(windows1252ToUtf8("\xA0\xE9\xFF"), "\xC2\xA0éÿ");
    EXPECT_EQ(windows1252ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(RepairUtf8, ReplacesEachBadByteAndKeepsTheRest) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xE9!", "caf\xEF\xBF\xBD!"},
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", "€😀"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(repairUtf8(c.in), c.out);
        EXPECT_EQ(isValidUtf8(c.in), c.in == c.out);
    }
}

TEST(ParseHtmlDocument, PageDeclaredUtf8WithStrayBytesKeepsLaterText) {
    // Without the repair the parser switches to Latin-1 at the first bad byte.
    std::string page = "<meta charset=utf-8><title>\xE9t\xE9</title><p class=x>";
    for (int i = 0; i < 200; ++i) page += "Größe ";
    page += "</p>";
    auto dom = parseHtmlDocument(page);
    const std::string text = textContent(selectFirst(dom->root(), "p.x"));
    EXPECT_EQ(text.find("GrÃ"), std::string::npos);
    EXPECT_EQ(text.substr(0, 8), "Größe ");
    EXPECT_EQ(textContent(selectFirst(dom->root(), "title")), "\xEF\xBF\xBDt\xEF\xBF\xBD");
}

TEST(ParseHtmlDocument, ShiftJisKeepsLinksIntact) {
    auto dom = parseHtmlDocument(charsetFixture("shiftjis-ascii-tilde.html"));
    EXPECT_EQ(getAttr(selectFirst(dom->root(), "a"), "href"), "/~user/");
}

TEST(ParseHtmlDocument, LegacyCharsetWithCutOffSequenceAtTheEnd) {
    std::string page = "<meta charset=shift_jis><p>ok\x82";
    auto dom = parseHtmlDocument(page);
    EXPECT_EQ(textContent(dom->body()), "ok\xEF\xBF\xBD");
}

TEST(ParseHtmlDocument, Utf16WithLoneSurrogateGoesOn) {
    std::string page = "\xFF\xFE";
    auto add = [&page](const std::string& ascii) {
        for (char c : ascii) {
            page.push_back(c);
            page.push_back('\0');
        }
    };
    add("<p>a");
    page += std::string("\x00\xD8", 2);  // a high surrogate without its partner
    add("b</p><p>c</p>");
    page.push_back('x');  // an odd byte at the end
    auto dom = parseHtmlDocument(page);
    EXPECT_EQ(textContent(dom->body()), "a\xEF\xBF\xBD" "bc\xEF\xBF\xBD");
}
