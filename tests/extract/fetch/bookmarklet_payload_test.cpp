/*
 * Checks how the text of a bookmarklet payload becomes its fields, and which sentence each kind of
 * bad payload produces. A small encoder written here makes base64 samples, so the decoder is
 * tested against independent code. The payload tests pass JSON either as it is or wrapped in
 * base64, and compare the decoded fields. Failures arrive as std::runtime_error, whose text a
 * helper returns for comparison with a table.
 */
#include "extract/fetch/bookmarklet_payload.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using qb::extract::detail::BookmarkletPayload;
using qb::extract::detail::decodeBase64;
using qb::extract::detail::decodeBookmarkletPayload;

// Packs three bytes into 24 bits and cuts them into four 6-bit indices: "abc" is 616263 in hex,
// giving 24, 22, 9, 35, or "YWJj". One byte left over gives two characters and "==", two give
// three and "=".
std::string base64(const std::string& bytes) {
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter: char can be signed, and a byte such as FB would otherwise extend its
        // sign over the bits of its neighbours.
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(n >> s) & 63]);
    }
    if (i + 1 == bytes.size()) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
    }
    return out;
}

// Returns "" when nothing is thrown, so a payload accepted by mistake shows up as a mismatch with
// the expected sentence.
std::string errorOf(const std::string& content) {
    try {
        decodeBookmarkletPayload(content);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(DecodeBase64, StandardUrlSafeSpacedAndUnpadded) {
    // 19 bytes: the group s, FB, FF encodes to "c/v/", and the last byte stands alone as "Pg==",
    // so the sample has a slash and padding.
    const std::string bytes = "any carnal pleas\xFB\xFF\x3E";
    const std::string standard = base64(bytes);
    // Without such a character the URL form below would equal the standard one and prove nothing.
    ASSERT_NE(standard.find_first_of("+/"), std::string::npos) << "the sample must use both alphabets";
    EXPECT_EQ(decodeBase64(standard), bytes);

    std::string urlSafe = standard;
    for (char& c : urlSafe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    EXPECT_EQ(decodeBase64(urlSafe), bytes);

    std::string spaced;
    // Puts line breaks, a space and a tab before the characters 0, 5, 10 and so on, so whitespace
    // falls inside groups and before the first one.
    for (std::size_t i = 0; i < standard.size(); ++i) spaced += (i % 5 == 0 ? "\r\n \t" : "") + std::string(1, standard[i]);
    EXPECT_EQ(decodeBase64(spaced), bytes);

    // Stripped of padding these are "YQ", "YWI" and "YWJjZA": endings of two and three characters,
    // the last after a full group.
    for (const std::string& s : {std::string("a"), std::string("ab"), std::string("abcd")}) {
        std::string unpadded = base64(s);
        while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
        EXPECT_EQ(decodeBase64(unpadded), s);
    }
    EXPECT_EQ(decodeBase64(""), "");
    // One leftover character after the last full group is ignored.
    EXPECT_EQ(decodeBase64(base64("abc") + "Q"), "abc");
}

TEST(DecodeBase64, RejectsTextOutsideTheAlphabet) {
    // Besides foreign characters, padding is refused when data follows it, when there is too much
    // of it, and when it comes first.
    for (const char* bad : {"[1,2]", "abc!", "ab=c", "abc===", "=abc"}) {
        EXPECT_THROW(decodeBase64(bad), std::runtime_error) << bad;
    }
}

TEST(DecodeBase64, LargePayloadDoesNotExhaustTheStack) {
    // 3 MiB of input make 4 MiB of base64.
    const std::string html(3 << 20, 'x');
    EXPECT_EQ(decodeBase64(base64(html)).size(), html.size());
}

TEST(BookmarkletPayload, ReadsEveryKey) {
    // The raw string leaves \n as a JSON escape. The title is trimmed, but the spaces around the
    // HTML and the capitals of the scheme stay, and the unknown key is ignored.
    const std::string json =
        R"({"v":1,"html":"  <p>Hi</p> ","url":"HTTPS://example.com/a","title":"  A title \n",)"
        R"("capturedAt":"2024-05-06T10:00:00+02:00","other":[1,2]})";
    for (const std::string& form : {json, "\n" + json + "\t", base64(json)}) {
        const BookmarkletPayload p = decodeBookmarkletPayload(form);
        EXPECT_EQ(p.html, "  <p>Hi</p> ");
        EXPECT_EQ(p.url, "HTTPS://example.com/a");
        EXPECT_EQ(p.title, "A title");
        EXPECT_EQ(p.capturedAt, "2024-05-06T10:00:00+02:00");
    }
}

TEST(BookmarkletPayload, OptionalKeysTakeTheirDefaults) {
    // The version 1.0 counts as 1, an empty URL is accepted, and a title that is not a string
    // becomes empty.
    const BookmarkletPayload p = decodeBookmarkletPayload(
        R"({"v":1.0,"html":"<p>x</p>","url":"","title":7,"capturedAt":"not a date"})");
    EXPECT_EQ(p.url, "");
    EXPECT_EQ(p.title, "");
    // An unknown date is replaced by the time of extraction.
    ASSERT_EQ(p.capturedAt.size(), 20u) << p.capturedAt;
    // The replacement has the form of a UTC time to the second: ten characters of date, a T, eight
    // of time and a Z make 20.
    EXPECT_EQ(p.capturedAt.substr(0, 2), "20");
    EXPECT_EQ(p.capturedAt.back(), 'Z');
    // A date of the wrong type is replaced too, and the version may be absent.
    EXPECT_EQ(decodeBookmarkletPayload(R"({"html":"x","capturedAt":5})").capturedAt.size(), 20u);
}

TEST(BookmarkletPayload, FailuresAreSentencesForTheUser) {
    // A bare array is reported as neither JSON nor base64, whereas an array inside base64 gets as
    // far as the check for an object.
    const std::string notBase64 = "The payload cannot be decoded: The payload is not JSON and not base64.";
    const struct {
        std::string content;
        std::string message;
    } cases[] = {
        {"", "The payload is empty."},
        {" \n\t ", "The payload is empty."},
        {"[1,2]", notBase64},
        {"not base64!", notBase64},
        {"{\"html\": \"x\"", "The payload is not valid JSON."},
        {"{\"html\": \"x\"} // note", "The payload is not valid JSON."},
        {"{\"html\": \"x\"} {}", "The payload is not valid JSON."},
        {base64("<p>not json</p>"), "The payload is not valid JSON."},
        {base64("[1]"), "The payload must be a JSON object."},
        {base64("\"text\""), "The payload must be a JSON object."},
        {"{}", "The payload has no HTML."},
        {R"({"html":"   "})", "The payload has no HTML."},
        {R"({"html":5})", "The payload has no HTML."},
        {R"({"v":2,"html":"x"})", "Unknown payload version."},
        {R"({"v":"1","html":"x"})", "Unknown payload version."},
        {R"({"v":true,"html":"x"})", "Unknown payload version."},
        {R"({"v":null,"html":"x"})", "Unknown payload version."},
        {R"({"html":"x","url":null})", "The payload URL must be a string."},
        {R"({"html":"x","url":["http://a"]})", "The payload URL must be a string."},
        {R"({"html":"x","url":" https://a.example/"})", "The payload URL must be http or https."},
        {R"j({"html":"x","url":"javascript:alert(1)"})j", "The payload URL must be http or https."},
        {R"({"html":"x","url":"ftp://a.example/"})", "The payload URL must be http or https."},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.content), c.message) << c.content;
}

}  // namespace
