// Answers that are not web pages (pictures, sound, video, PDF, archives) are refused before
// extraction; pages, text and documents pass, whatever their bytes when their type says so,
// unless they start as a file of another kind.
#include "extract/fetch/web_page_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/article.h"
#include "extract/article/extract_input.h"
#include "extract/fetch/http.h"
#include "support/file_signatures.h"
#include "support/http_server.h"
#include "support/test_images.h"

namespace {

using namespace std::string_literals;

TEST(IsBinaryContent, ANulByteOutsideUtf16Text) {
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"plain words\n", false},
        {"caf\xC3\xA9 and Latin-1 caf\xE9", false},
        {std::string("a\0b", 3), true},
        {std::string("\0", 1), true},
        {std::string("\xFF\xFEH\0i\0", 6), false},
        {std::string("\xFE\xFF\0H\0i", 6), false},
        {std::string("\xFFH\0i\0", 5), true},  // half a mark
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true},
        // Words that begin like a file signature but are no such file.
        {"true to the tide, the boats swing round.\n", false},
        {"OTTO the harbour master", false},
        {"PK, the pier keeper", false},
        {"%PDF is how the file starts", false},
        // Each signature's letters as text, beside the smallest file of that kind.
        {"### ftyp box\n", false},
        {"<h1>ftyp, moov and mdat</h1>", false},
        {"\x00\x00\x00\x20" "ftypisom"s, true},
        {"RIFF is the Resource Interchange File Format.", false},
        {"RIFF\x10\x10\x10\x10WEBX", false},
        {"RIFF\x10\x10\x10\x10WEBP"s, true},
        {"RIFF\x10\x10\x10\x10WAVE"s, true},
        {"RIFF\x10\x10\x10\x10" "AVI "s, true},
        {"%PDF-1.7 is the version", false},
        {"%PDF-1.7", false},
        {"%PDF-1. \n", false},
        {"%PDF-1.7\n", true},
        {"%PDF-2.0 \r", true},
        {"%PDF-1.10\r\n", true},
        {"OggS marks each page", false},
        {"OggS\0"s, true},
        {"wOFF and wOF2 wrap fonts", false},
        {"wOFFtrue", true},
        {"wOF2ttcf", true},
        {"GIF89a is the picture format that moves.", false},
        {"GIF89a\x10\x01", true},
        {"ttcf is a collection", false},
        {"ttcf\x00\x01"s, true},
        {"ttcf\x00\x03"s, true},  // by its NUL byte alone
    };
    for (const auto& [bytes, binary] : cases) EXPECT_EQ(qb::extract::isBinaryContent(bytes), binary) << bytes.size();
    // Known files of other kinds, even without a NUL byte.
    for (const auto& file : qbtest::nonPageFiles()) EXPECT_TRUE(qb::extract::isBinaryContent(file.bytes)) << file.kind;
}

const std::string kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Harbour Notes</title></head><body><article>"
    "<h1>Harbour Notes</h1><p>The tide turns twice a day in the harbour, and the boats swing on their moorings "
    "to face it. Fishermen read the water by its colour and by the gulls that gather where it runs fast.</p>"
    "<p>At low water the mud flats shine, and the old pier stands on its legs above them like a heron "
    "waiting for the sea to come back.</p></article></body></html>";

// The first bytes of real files of each kind, with the NUL bytes their headers hold.
const std::string kJpeg = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9"s;
const std::string kPdf =
    "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Length 8 >>\nstream\n\x78\x9C\x03\x00\x00\x00\x00\x01\nendstream\n"
    "endobj\n%%EOF\n"s;
const std::string kMp3 = "ID3\x04\x00\x00\x00\x00\x00\x0FTIT2\x00\x00\x00\x05\x00\x00\x03Tide\xFF\xFB\x90\x64"s;
const std::string kMp4 = "\x00\x00\x00\x18" "ftypmp42\x00\x00\x00\x00mp42isom\x00\x00\x00\x08mdat"s;
const std::string kZip = "PK\x03\x04\x14\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                         "\x00\x00\x00\x00\x08\x00\x00\x00notes.md"s;

// One answer of the loopback site: its bytes and Content-Type (none when absent). refusedAs
// is what the refusal names; an accepted answer's article holds the marker.
struct Answer {
    std::string label;
    std::string body;
    std::optional<std::string> type;
    std::optional<std::string> refusedAs;
    std::string marker;
};

std::vector<Answer> answers() {
    std::vector<Answer> all;
    const std::pair<std::string, std::string> files[] = {
        {qbtest::solidPng(4, 3, 20, 90, 160), "image/png"}, {kJpeg, "image/jpeg"}, {kPdf, "application/pdf"},
        {kMp3, "audio/mpeg"}, {kMp4, "video/mp4"}, {kZip, "application/zip"},
    };
    for (const auto& [bytes, type] : files) {
        all.push_back({type, bytes, type, type, ""});
        all.push_back({type + " as octet-stream", bytes, "application/octet-stream", "application/octet-stream", ""});
        all.push_back({type + " untyped", bytes, std::nullopt, "binary data", ""});
    }
    const std::string pageWithNul = kPage.substr(0, 200) + '\0' + kPage.substr(200);
    std::string utf16Page = "\xFF\xFE";
    for (char c : kPage) utf16Page += {c, '\0'};
    const std::vector<Answer> more = {
        {"png named in capitals with a parameter", qbtest::solidPng(2, 2, 0, 0, 0), "IMAGE/PNG; name=\"dot.png\"",
         "image/png", ""},
        // The type refuses what the bytes alone would let through.
        {"pdf without a binary stream",
         "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n", "application/pdf",
         "application/pdf", ""},
        {"png as binary/octet-stream", qbtest::solidPng(2, 2, 0, 0, 0), "binary/octet-stream", "binary/octet-stream",
         ""},
        {"svg picture", "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>tide</text></svg>", "image/svg+xml",
         "image/svg+xml", ""},
        {"html", kPage, "text/html; charset=utf-8", std::nullopt, "heron"},
        {"xhtml", kPage, "application/xhtml+xml", std::nullopt, "heron"},
        {"html as octet-stream", kPage, "application/octet-stream", std::nullopt, "heron"},
        {"html as binary/octet-stream", kPage, "binary/octet-stream", std::nullopt, "heron"},
        {"html untyped", kPage, std::nullopt, std::nullopt, "heron"},
        {"html with a malformed type", kPage, "html", std::nullopt, "heron"},
        // A server's own name for a type: the bytes decide, as for octet-stream.
        {"html as a server's own type", kPage, "application/x-httpd-php", std::nullopt, "heron"},
        {"png as a server's own type", qbtest::solidPng(2, 2, 0, 0, 0), "application/x-httpd-php",
         "application/x-httpd-php", ""},
        {"epub", kZip, "application/epub+zip", "application/epub+zip", ""},
        {"utf-16 html as octet-stream", utf16Page, "application/octet-stream", std::nullopt, "heron"},
        // The type decides first: a stray NUL in a page named HTML is no reason to refuse it.
        {"html with a NUL byte", pageWithNul, "text/html", std::nullopt, "heron"},
        {"html with a NUL byte as octet-stream", pageWithNul, "application/octet-stream", "application/octet-stream",
         ""},
        {"plain text", "Harbour Notes\n\nThe tide turns twice a day.\n", "text/plain", std::nullopt, "twice a day"},
        {"markdown", "# Harbour Notes\n\nThe tide turns *twice* a day.\n", "text/markdown", std::nullopt, "tide turns"},
        {"xml document", "<?xml version=\"1.0\"?><html><body><p>The tide turns twice a day.</p></body></html>",
         "application/xml", std::nullopt, "twice a day"},
        {"json", "{\"note\": \"The tide turns twice a day.\"}", "application/json", std::nullopt, "twice a day"},
    };
    all.insert(all.end(), more.begin(), more.end());
    // Bytes that start as another kind of file are refused whatever type the server claims.
    for (const auto& file : qbtest::nonPageFiles()) {
        all.push_back({file.kind + " as html", file.bytes, "text/html; charset=utf-8", "binary data", ""});
        all.push_back({file.kind + " as plain text", file.bytes, "text/plain", "binary data", ""});
        all.push_back({file.kind + " as octet-stream", file.bytes, "application/octet-stream",
                       "application/octet-stream", ""});
    }
    const std::string fontTagWords = "true to the tide, the boats swing round at the turn of the water.\n";
    all.push_back({"text that starts like a font tag", fontTagWords, "text/plain", std::nullopt, "true to the tide"});
    all.push_back({"text that starts like a font tag as octet-stream", fontTagWords, "application/octet-stream",
                   std::nullopt, "true to the tide"});
    return all;
}

TEST(RequireWebPage, RefusesWhatIsNotAPageAndExtractsTheRest) {
    const std::vector<Answer> cases = answers();
    qbtest::LoopbackHttpServer server;
    server.server().Get(R"(/answer/(\d+))", [&cases](const httplib::Request& req, httplib::Response& res) {
        const Answer& a = cases.at(std::stoul(req.matches[1]));
        res.body = a.body;
        if (a.type) res.set_header("Content-Type", *a.type);
    });
    // The server names a type for any body that has none; an untyped answer goes without.
    server.server().set_post_routing_handler([&cases](const httplib::Request& req, httplib::Response& res) {
        if (!cases.at(std::stoul(req.matches[1])).type) res.headers.erase("Content-Type");
    });
    server.start();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Answer& c = cases[i];
        SCOPED_TRACE(c.label);
        const std::string url = server.url("/answer/" + std::to_string(i));
        const qb::extract::HttpResult page = qb::extract::fetchPage(url, nullptr, 20);
        ASSERT_TRUE(page.ok) << page.error;
        ASSERT_EQ(page.contentType, c.type.value_or(""));
        std::optional<std::string> refusal;
        try {
            qb::extract::requireWebPage(page, url);
        } catch (const std::runtime_error& e) {
            refusal = e.what();
        }
        if (c.refusedAs) {
            EXPECT_EQ(refusal, "This is not a web page: " + url + " answered with " + *c.refusedAs + ".");
            continue;
        }
        EXPECT_EQ(refusal, std::nullopt);
        if (refusal) continue;
        const qb::Article article =
            qb::extract::extractInput(qb::RawInput{qb::InputKind::url, page.body, page.effectiveUrl, {}}, {});
        EXPECT_NE(article.bodyHtml.find(c.marker), std::string::npos) << article.bodyHtml;
    }
}

}  // namespace
