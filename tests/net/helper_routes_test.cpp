// The helper's four routes on the real server over loopback, relaying to the fake reader's
// HTTP API and to a real WebDAV server (rclone).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "net/helper_reply.h"
#include "net/helper_routes.h"
#include "net/helper_server.h"
#include "support/fake_reader_http.h"
#include "support/gzip_body.h"
#include "support/http_server.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "support/webdav_server.h"

using qbtest::FormPart;
using qbtest::rawHttp;
using qbtest::RawReply;
using qbtest::requestHead;
namespace fs = std::filesystem;

namespace {

// Each test sends raw HTTP requests to a started HelperServer and then checks both the reply and
// what arrived at the other end: the requests and files that the fake reader recorded, or the
// folder that a WebDAV server writes to. The fixture starts the reader and then the helper, and
// tests address both by the ports they report afterwards. Form builders produce parts, sendForm
// and post wrap them into a request, and expectFailure compares refusals as whole JSON objects.
// Tests about timing, chunks or held memory call rawHttp directly, because they control when and
// how the body is sent.
const std::string kBoundary = "----helperTestBoundary7MA4YWxk";
// A send that finds no room for its form is told so at once, well before a wait for a free body
// worker (5 s) could have ended: its answer, then the close that drains what it still sends
// (at most 1 s), with room for a busy machine.
constexpr std::chrono::milliseconds kRoomAnswerWithin{2500};
// Built from kBoundary, so it has to stay below it: namespace-scope objects of one file are
// initialised in the order they are written. A body made with another boundary needs its own
// header, as in the browser-shaped form.
const std::string kMultipart = "multipart/form-data; boundary=" + kBoundary;

// The missing file name is what makes this a plain field. A part called "file" built this way
// counts as no file at all, which the refusal table relies on; filePart sets the name, and even an
// empty name is then sent.
FormPart field(const std::string& name, const std::string& value) { return {name, value, std::nullopt}; }
FormPart filePart(const std::string& fileName, const std::string& content) { return {"file", content, fileName}; }

// The pattern starts 7, 38, 69 and, since 31 is odd, runs through all 256 byte values before it
// repeats. Content therefore includes zero bytes, CR and LF, so a relay that treated it as text or
// stopped at a zero would be noticed.
std::string bookBytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    return s;
}

// Derived fixtures reuse these request builders. Every test gets a new object, so stalls,
// overridden routes and limits set in one test do not reach the next.
class HelperRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        reader.start();
        // Port 0 leaves the choice to the system, so helper.port() is meaningful only after this
        // call. A failed assertion in SetUp keeps the test body from running against a helper that
        // never started.
        ASSERT_TRUE(helper.start(0, {"http://localhost"})) << helper.lastError();
    }

    std::string host() const { return "Host: localhost:" + std::to_string(helper.port()); }

    // Without a content type the header line is left out altogether, which is a different case
    // from an empty value. The declared length always matches the body here; tests that send
    // chunks, half a body or none build their own head.
    RawReply post(const std::string& target, const std::optional<std::string>& contentType, const std::string& body) {
        std::vector<std::string> lines = {host(), "Content-Length: " + std::to_string(body.size())};
        if (contentType) lines.push_back("Content-Type: " + *contentType);
        return rawHttp(helper.port(), requestHead("POST", target, lines), body);
    }
    RawReply sendForm(const std::vector<FormPart>& parts, const std::string& query = "") {
        return post("/send" + query, kMultipart, qbtest::multipartBody(kBoundary, parts));
    }
    RawReply test(const std::string& json) { return post("/test", "application/json", json); }

    // A form to the fake reader's HTTP API, with extra parts.
    std::vector<FormPart> readerForm(const FormPart& file, std::vector<FormPart> extra = {}) {
        // The extra parts go last, and the first part of a name counts. An extra "host" or "port"
        // would therefore change nothing; a test that needs another target has to build its list
        // by hand. The method is named because WebDAV would be used otherwise.
        std::vector<FormPart> parts = {file, field("host", "127.0.0.1"), field("port", std::to_string(reader.port())),
                                       field("method", "crosspoint-http")};
        parts.insert(parts.end(), extra.begin(), extra.end());
        return parts;
    }

    qbtest::FakeReaderHttp reader;
    qb::net::HelperServer helper;
};

// The whole object is compared, so an additional member in the answer fails as well as a wrong
// text. The ASSERT inside returns from this function only: the calling test goes on with its next
// case, and the text in what tells the cases apart.
void expectFailure(const RawReply& reply, int status, const std::string& code, const std::string& error,
                   const std::string& what) {
    EXPECT_EQ(reply.status, status) << what << ": " << reply.body;
    const auto body = reply.json();
    ASSERT_TRUE(body.is_object()) << what << ": " << reply.body;
    EXPECT_EQ(body, (nlohmann::json{{"ok", false}, {"code", code}, {"error", error}})) << what;
}

TEST_F(HelperRoutes, StatusSaysWhoAnswers) {
    const auto reply = rawHttp(helper.port(), requestHead("GET", "/status", {host()}));
    EXPECT_EQ(reply.status, 200);
    // Compared as text, so the order of the members counts too. They stand in alphabetical order
    // here and in the other literal replies, which is how nlohmann::json's default object writes
    // them.
    EXPECT_EQ(reply.body, R"({"ok":true,"version":"desktop-0.1"})");
    EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(HelperRoutes, DiscoverWithoutReadersAnswersAnEmptyList) {
    // Only loopback here: nothing answers, and nothing leaves this namespace.
    const auto reply = rawHttp(helper.port(), requestHead("GET", "/discover", {host()}));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"devices":[],"ok":true})");
}

TEST_F(HelperRoutes, SendRelaysTheFileToTheReader) {
    const std::string data = bookBytes(300000);
    const auto reply = sendForm(readerForm(filePart("My Book.epub", data),
                                           {field("folder", "/Books/Helper/"), field("username", "u"),
                                            field("password", "p")}));
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The folder was sent with its closing slash, and the path joins it to the name without
    // doubling it. The byte count is that of the file, not of the form around it.
    EXPECT_EQ(reply.body, R"({"bytes":300000,"ok":true,"remotePath":"/Books/Helper/My Book.epub"})");
    EXPECT_EQ(reader.file("/Books/Helper/My Book.epub"), data);
    // The reader's API takes no account: user name and password are not passed on.
    for (const auto& request : reader.requests()) EXPECT_EQ(request.headers.count("authorization"), 0u);
}

TEST_F(HelperRoutes, SendNamesTheFileByTheNameRule) {
    // What the table pins down: only the part after the last slash or backslash is kept,
    // characters such as < > | ? * : and control bytes are dropped, and dots and blanks at the
    // ends are trimmed. So "C:\Users\me\a<b>.epub" becomes "a<b>.epub" and then "ab.epub". The
    // type follows the .epub ending in either case, while non-ASCII letters stay as they are.
    const struct {
        std::string sent;
        std::string stored;
        std::string mime;
    } cases[] = {
        {"C:\\Users\\me\\a<b>.epub", "ab.epub", "application/epub+zip"},
        {"/home/me/Book.EPUB", "Book.EPUB", "application/epub+zip"},
        {" .. x .. ", "x", "application/octet-stream"},
        {"notes.txt", "notes.txt", "application/octet-stream"},
        {"a\x01\x1f|?*:\".epub", "a.epub", "application/epub+zip"},
        {"Caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve.epub", "Caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve.epub", "application/epub+zip"},
    };
    for (const auto& c : cases) {
        // The reader outlives the single case. Without this the loop below would also meet the
        // uploads of earlier cases and compare their names with the current one.
        reader.clearRequests();
        const auto reply = sendForm(readerForm(filePart(c.sent, "bytes")));
        ASSERT_EQ(reply.status, 200) << c.sent << ": " << reply.body;
        EXPECT_EQ(reply.json()["remotePath"], "/Books/Quillbeam/" + c.stored) << c.sent;
        // The name and type are checked inside a loop that may find no upload at all; this flag
        // turns that silence into a failure.
        bool uploaded = false;
        for (const auto& request : reader.requests()) {
            if (request.path != "/upload") continue;
            uploaded = true;
            EXPECT_EQ(request.uploadName, c.stored) << c.sent;
            EXPECT_EQ(request.uploadType, c.mime) << c.sent;
        }
        EXPECT_TRUE(uploaded) << c.sent;
    }
}

TEST_F(HelperRoutes, SendRefusesWhatItCannotUse) {
    const std::string missing = "The \"file\" field is missing.";
    const std::string hostText = "The host must be a host name or an IPv4 address.";
    const std::string number = "The port must be a number.";
    const std::string range = "The port must be from 1 to 65535.";
    const std::string folder = "The folder must start with \"/\".";
    // Puts a usable file in front so that the check under test is reached. The file is judged
    // before the other fields: the cases with an empty or unusable file name send no host either,
    // and still get the answer about the file.
    const auto withFile = [](std::vector<FormPart> parts) {
        parts.insert(parts.begin(), filePart("a.epub", "x"));
        return parts;
    };
    // The content type is judged before the form, so its cases need no parts, and its comparison
    // is case-sensitive. For ports the length comes before the value: "65536" has five digits and
    // is out of range, while "000080" has six and is not taken as a number, although it would read
    // as 80.
    const struct {
        std::string what;
        std::optional<std::string> contentType;
        std::vector<FormPart> parts;
        std::string code;
        std::string error;
    } cases[] = {
        {"no content type", std::nullopt, {}, "unknown", "Send multipart/form-data."},
        {"capitals", "MULTIPART/FORM-DATA; boundary=" + kBoundary, {}, "unknown", "Send multipart/form-data."},
        {"json", "application/json", {}, "unknown", "Send multipart/form-data."},
        {"no file part", kMultipart, {field("host", "127.0.0.1")}, "unknown", missing},
        {"file without name", kMultipart, {field("file", "x"), field("host", "127.0.0.1")}, "unknown", missing},
        {"file with empty name", kMultipart, {filePart("", "x")}, "unknown", missing},
        {"dots only", kMultipart, {filePart("...", "x")}, "unknown", "The file has no usable name."},
        {"folder path", kMultipart, {filePart("books/", "x")}, "unknown", "The file has no usable name."},
        {"no host", kMultipart, withFile({}), "unknown", hostText},
        {"host with scheme", kMultipart, withFile({field("host", "http://192.168.1.50")}), "unknown", hostText},
        {"host with port", kMultipart, withFile({field("host", "192.168.1.50:80")}), "unknown", hostText},
        {"port 0", kMultipart, withFile({field("host", "h"), field("port", "0")}), "unknown", range},
        {"port 65536", kMultipart, withFile({field("host", "h"), field("port", "65536")}), "unknown", range},
        {"six digits", kMultipart, withFile({field("host", "h"), field("port", "000080")}), "unknown", number},
        {"letter", kMultipart, withFile({field("host", "h"), field("port", "8o")}), "unknown", number},
        {"plus", kMultipart, withFile({field("host", "h"), field("port", "+80")}), "unknown", number},
        {"empty port", kMultipart, withFile({field("host", "h"), field("port", "")}), "unknown", number},
        {"relative folder", kMultipart, withFile({field("host", "h"), field("folder", "Books/")}), "unknown", folder},
        {"empty folder", kMultipart, withFile({field("host", "h"), field("folder", "")}), "unknown", folder},
        {"method in capitals", kMultipart, withFile({field("host", "h"), field("method", "WebDAV")}), "unsupported",
         "Unknown method \"WebDAV\". Use webdav or crosspoint-http."},
        {"other method", kMultipart, withFile({field("host", "h"), field("method", "crosspoint-ws")}), "unsupported",
         "Unknown method \"crosspoint-ws\". Use webdav or crosspoint-http."},
        {"method not UTF-8", kMultipart, withFile({field("host", "h"), field("method", "ftp\xff")}), "unsupported",
         "Unknown method \"ftp\xEF\xBF\xBD\". Use webdav or crosspoint-http."},
    };
    for (const auto& c : cases) {
        // The body is framed as multipart even where the header says otherwise or is absent, so
        // the header alone decides those cases.
        const auto reply = post("/send", c.contentType, qbtest::multipartBody(kBoundary, c.parts));
        expectFailure(reply, 400, c.code, c.error, c.what);
    }
    EXPECT_TRUE(reader.requests().empty());
}

TEST_F(HelperRoutes, FieldsComeFromTheFormThenTheQuery) {
    const std::string port = std::to_string(reader.port());
    // Only in the query.
    auto reply = sendForm({filePart("q.epub", "1"), field("method", "crosspoint-http")},
                          "?host=127.0.0.1&port=" + port + "&folder=%2FQuery%2F");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(reader.file("/Query/q.epub").has_value());

    // The form wins over the query.
    reply = sendForm(readerForm(filePart("f.epub", "2"), {field("folder", "/Form/")}),
                     "?host=bad%20host&port=0&folder=nope&method=WebDAV");
    // Each value in that query would be refused by itself: a blank inside the host, port 0, a
    // folder without a slash and an unknown method. Success therefore shows that none of them was
    // used.
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(reader.file("/Form/f.epub").has_value());

    // An empty part is empty, not the fallback.
    reply = sendForm(readerForm(filePart("e.epub", "3"), {field("folder", "")}));
    EXPECT_EQ(reply.json()["error"], "The folder must start with \"/\".");

    // The first part of a name counts; blanks around host and port pass.
    reply = sendForm({filePart("first.epub", "4"), filePart("second.epub", "5"), field("host", " 127.0.0.1 "),
                      field("host", "other"), field("port", " " + port + " "), field("method", "crosspoint-http")});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reader.file("/Books/Quillbeam/first.epub"), "4");
    EXPECT_FALSE(reader.file("/Books/Quillbeam/second.epub").has_value());
}

TEST_F(HelperRoutes, SendTakesAFormOfAtMost32Parts) {
    // Both sides of the bound are sent plain and compressed, since a small gzip body can unfold
    // into any number of parts: the count has to hold for the decoded form.
    for (const std::size_t parts : {32, 33}) {
        for (const bool gzip : {false, true}) {
            const std::string name = "parts" + std::to_string(parts) + (gzip ? "gz" : "") + ".epub";
            auto form = readerForm(filePart(name, "x"));
            // Filling starts at the parts already present. readerForm gives four, so 28 empty
            // fields make 32 and 29 make 33.
            for (std::size_t i = form.size(); i < parts; ++i) form.push_back(field("extra" + std::to_string(i), ""));
            const std::string plain = qbtest::multipartBody(kBoundary, form);
            const std::string body = gzip ? qbtest::gzipOf(plain) : plain;
            // The length is that of the bytes on the wire, hence taken after compression. sendForm
            // cannot be used because it has no way to add the Content-Encoding line.
            std::vector<std::string> lines = {host(), "Content-Type: " + kMultipart,
                                              "Content-Length: " + std::to_string(body.size())};
            if (gzip) lines.push_back("Content-Encoding: gzip");
            const auto reply = rawHttp(helper.port(), requestHead("POST", "/send", lines), body);
            if (parts == 32) {
                EXPECT_EQ(reply.status, 200) << name << ": " << reply.body;
            } else {
                expectFailure(reply, 400, "unknown", "The form has too many fields (limit 32).", name);
            }
            // The name differs for each of the four rounds, so a file stored by an earlier round
            // cannot stand in for this one.
            EXPECT_EQ(reader.file("/Books/Quillbeam/" + name).has_value(), parts == 32) << name;
        }
    }
}

TEST_F(HelperRoutes, FormsHeldAtOnceStayWithinTheirBound) {
    // Room for one form with a file of 2 MiB at a time.
    helper.setHeldBodiesLimit(3 << 20);
    // With uploads stalled, the first send stays in progress for as long as the test wants, and
    // its form stays held with it. Two forms of a little over 2 MiB need more than 4 MiB, above
    // the 3 MiB allowed.
    reader.stallUploads(true);
    const std::string data = bookBytes(2 << 20);
    const auto sendBook = [&](const std::string& name) {
        const std::string body = qbtest::multipartBody(kBoundary, readerForm(filePart(name, data)));
        const std::string head = requestHead(
            "POST", "/send", {host(), "Content-Type: " + kMultipart, "Content-Length: " + std::to_string(body.size())});
        // rawHttp asks the callback for the next piece until it returns false; here the whole body
        // is one piece. The piece is only a view, so the body must live until rawHttp returns,
        // which it does as a local of this lambda.
        return rawHttp(helper.port(), head,
                       [&body](std::string_view& piece) {
                           piece = body;
                           return false;
                       },
                       20000);
    };
    // Runs on its own thread because the call returns only when the reader lets the upload go. The
    // future of std::async also waits in its destructor, so the objects captured by reference
    // outlive the send.
    auto first = std::async(std::launch::async, [&] { return sendBook("first.epub"); });
    // The first holds its form while the reader takes its file: the second finds no room.
    ASSERT_TRUE(qbtest::waitUntil([&] { return reader.stalledUploads() == 1; }));
    const auto secondStart = std::chrono::steady_clock::now();
    expectFailure(sendBook("second.epub"), 503, "unknown", "The helper is busy; try again in a moment.", "second");
    // Told at once: body workers are free, so no wait for one (5 s) stands before the answer.
    EXPECT_LT(std::chrono::steady_clock::now() - secondStart, kRoomAnswerWithin);

    // New uploads stop being stalled before the waiting one is released; the third send further
    // down would otherwise be held as well, with nothing left to release it.
    reader.stallUploads(false);
    reader.releaseStall();
    // Waiting for this reply comes before the third send, which needs the room that the first form
    // occupied.
    EXPECT_EQ(first.get().status, 200);
    // Its room is free again.
    EXPECT_EQ(sendBook("third.epub").status, 200);
    EXPECT_TRUE(reader.file("/Books/Quillbeam/third.epub").has_value());
    EXPECT_FALSE(reader.file("/Books/Quillbeam/second.epub").has_value());
}

TEST_F(HelperRoutes, SendTakesABrowserShapedForm) {
    // As a browser sends it: its own boundary, a type line for the file, a long file name of
    // 255 bytes of UTF-8, and an empty optional field.
    const std::string boundary = "----WebKitFormBoundaryq2Xv8LpM0aWz3RkT";
    // Two-byte letters are added while two more bytes and the five of ".epub" still fit. The loop
    // ends at 125 letters, or 250 bytes, and the ending brings the name to exactly 255. Counted in
    // characters it would be only 130.
    std::string longName;
    while (longName.size() + 2 + 5 <= 255) longName += "\xD0\xBA";
    longName += ".epub";
    const std::string data = bookBytes(5000);
    // Written out by hand so that the exact bytes are fixed. The delimiter is "--" followed by the
    // boundary, which itself starts with four dashes, so six stand in the body. The empty field is
    // a blank line directly followed by the line end that belongs to the next delimiter.
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + longName +
                             "\"\r\nContent-Type: application/epub+zip\r\n\r\n" + data + "\r\n--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"host\"\r\n\r\n127.0.0.1\r\n--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"port\"\r\n\r\n" + std::to_string(reader.port()) +
                             "\r\n--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"method\"\r\n\r\ncrosspoint-http\r\n--" +
                             boundary + "\r\nContent-Disposition: form-data; name=\"username\"\r\n\r\n\r\n--" +
                             boundary + "--\r\n";
    const auto reply = post("/send", "multipart/form-data; boundary=" + boundary, body);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reader.file("/Books/Quillbeam/" + longName), data);
}

TEST_F(HelperRoutes, AFieldHeadPastItsBoundIsRefusedBeforeItIsParsed) {
    // A field whose head holds many lines of 8 KiB in which a pattern would go back and forth:
    // refused at its bound, not worked through line by line.
    std::string repeated;
    // Each repetition is 12 bytes, so 675 of them give 8100 and the finished line has 8141. That
    // is just under 8 KiB, yet about twice the 4 KiB allowed for one line, so the first line is
    // already over the bound.
    for (int i = 0; i < 675; ++i) repeated += "\";filename=\"";
    const std::string line = "Content-Disposition: form-data; name=\"" + repeated + "\"\r\n";
    const std::string tooLarge = "A form field's header is too large (limit 16 lines of 4 KiB, 8 KiB in all).";
    // About 0.8 MB and 3.3 MB of head lines. Both must get the same answer, however much follows
    // the point where the bound is passed.
    for (const int lines : {100, 400}) {
        std::string body = "--" + kBoundary + "\r\n";
        for (int i = 0; i < lines; ++i) body += line;
        body += "\r\nx\r\n--" + kBoundary + "--\r\n";
        expectFailure(post("/send", kMultipart, body), 400, "unknown", tooLarge, std::to_string(lines) + " lines");
    }
    // The same bound holds for a field of many short lines.
    std::string body = "--" + kBoundary + "\r\n";
    // These 17 lines come to fewer than 200 bytes, so neither size bound is touched and only the
    // limit of 16 lines can refuse the field. The line that names the field comes after them.
    for (int i = 0; i < 17; ++i) body += "X-Line: " + std::to_string(i) + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"a.epub\"\r\n\r\nx\r\n--" + kBoundary + "--\r\n";
    expectFailure(post("/send", kMultipart, body), 400, "unknown", tooLarge, "17 lines");
}

TEST_F(HelperRoutes, AFormIsGivenItsWholeRoomWhenItStarts) {
    // Room for one and a half forms of 24 MiB.
    constexpr std::size_t kForm = 24 << 20;
    // The limit is 24 + 12 + 1 = 37 MiB. Counting only bytes already read, half of the first form
    // and all of the second would be 36 MiB and fit. Counting the whole first form from its start
    // leaves 13 MiB, too little for the second. The numbers are chosen to tell these two apart, so
    // change them together.
    helper.setHeldBodiesLimit(kForm + kForm / 2 + (1 << 20));
    reader.stallUploads(true);
    const auto bodyOf = [&](const std::string& name) {
        std::string body = qbtest::multipartBody(kBoundary, readerForm(filePart(name, std::string(kForm, 'e'))));
        return body;
    };
    // The full length is declared even when only half the body is sent at first. That is what lets
    // the helper know the size of a form before it has arrived.
    const auto headOf = [&](const std::string& body) {
        return requestHead("POST", "/send",
                           {host(), "Content-Type: " + kMultipart, "Content-Length: " + std::to_string(body.size())});
    };
    // The first sends half its form, then waits: its route has started long before the half
    // is sent (a worker takes it once its head and first 256 KiB have come), though it has
    // read no more than the half.
    const std::string first = bodyOf("first.epub");
    // Two signals between the threads: halfSent tells the test that the first half has been handed
    // over, and goOn lets the sender continue. A promise can be set only once, which matters for
    // the clean-up below.
    std::promise<void> halfSent;
    std::promise<void> goOn;
    auto goOnLater = goOn.get_future().share();
    auto firstReply = std::async(std::launch::async, [&] {
        int calls = 0;
        return rawHttp(
            helper.port(), headOf(first),
            [&](std::string_view& piece) {
                // The first call hands out 12 MiB and returns true, so rawHttp calls again. The
                // second call announces that, blocks until the test allows it, and returns false
                // with the rest. Both pieces are views into the string first, declared earlier and
                // so destroyed later than the future.
                if (calls++ == 0) {
                    piece = std::string_view(first).substr(0, kForm / 2);
                    return true;
                }
                halfSent.set_value();
                goOnLater.wait();
                piece = std::string_view(first).substr(kForm / 2);
                return false;
            },
            60000);
    });
    // Needed when an assertion leaves the test early: the destructor of firstReply would wait for
    // a thread that is itself waiting for goOn. Being declared after firstReply, this object is
    // destroyed before it and sets the signal. On the normal path goOn is already set, set_value
    // throws, and the catch swallows it, since an exception leaving a destructor would end the
    // program.
    struct Release {
        std::promise<void>& goOn;
        qbtest::FakeReaderHttp& reader;
        ~Release() {
            try {
                goOn.set_value();
            } catch (...) {
            }
            reader.stallUploads(false);
            reader.releaseStall();
        }
    } release{goOn, reader};
    halfSent.get_future().wait();

    // The second, whole, finds the room taken by the first and is told so at once, unread.
    const std::string second = bodyOf("second.epub");
    const auto secondStart = std::chrono::steady_clock::now();
    auto secondReply = std::async(std::launch::async, [&] { return rawHttp(helper.port(), headOf(second), second); });
    // Either outcome ends the wait: an answer, as expected, or an upload stalled at the reader,
    // which would mean that the second form was read and relayed. The wait_for of zero seconds
    // only polls. The assertion after it then says which of the two happened.
    ASSERT_TRUE(qbtest::waitUntil([&] {
        return secondReply.wait_for(std::chrono::seconds(0)) == std::future_status::ready || reader.stalledUploads() > 0;
    }));
    EXPECT_LT(std::chrono::steady_clock::now() - secondStart, kRoomAnswerWithin);
    ASSERT_EQ(reader.stalledUploads(), 0) << "the second was read while the first had started";
    expectFailure(secondReply.get(), 503, "unknown", "The helper is busy; try again in a moment.", "second");

    // The first goes on and is relayed.
    goOn.set_value();
    // A first send that is refused instead of relayed also ends this wait, so the status check
    // below reports it rather than a timeout here.
    ASSERT_TRUE(qbtest::waitUntil([&] {
        return reader.stalledUploads() > 0 || firstReply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    reader.stallUploads(false);
    reader.releaseStall();
    EXPECT_EQ(firstReply.get().status, 200);
    EXPECT_TRUE(reader.file("/Books/Quillbeam/first.epub").has_value());
    EXPECT_FALSE(reader.file("/Books/Quillbeam/second.epub").has_value());
}

// The status tells the client that the far side failed, and the code tells how: "device" when the
// reader answers with an error, "network" when nothing listens on the port.
TEST_F(HelperRoutes, AFailedTransferAnswers502WithItsKind) {
    reader.setStatusReply(500, "oops");
    reader.overrideRoute("POST", "/upload", 500, "card full");
    auto reply = sendForm(readerForm(filePart("a.epub", "x")));
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(reply.json()["code"], "device");
    EXPECT_FALSE(reply.json()["error"].get<std::string>().empty());

    // The list is written out because readerForm already contains the port of the running reader,
    // and a second port field after it would be ignored.
    reply = sendForm({filePart("a.epub", "x"), field("host", "127.0.0.1"),
                      field("port", std::to_string(qbtest::closedLoopbackPort())), field("method", "crosspoint-http")});
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(reply.json()["code"], "network");
}

TEST_F(HelperRoutes, TestAsksTheReaderForItsStatus) {
    const std::string port = std::to_string(reader.port());
    // A port is taken as a JSON number or as a string, blanks around host and port are trimmed,
    // and members that are not known are ignored.
    for (const std::string& body : {R"({"host":"127.0.0.1","port":)" + port + "}",
                                    R"({"host":" 127.0.0.1 ","port":")" + port + "\"}",
                                    R"({"host":"127.0.0.1","port":" )" + port + " \",\"extra\":[1]}"}) {
        const auto reply = test(body);
        ASSERT_EQ(reply.status, 200) << body << ": " << reply.body;
        const auto json = reply.json();
        EXPECT_EQ(json["ok"], true);
        EXPECT_EQ(json["info"]["version"], "1.2.0") << body;
        // The latency varies from run to run, so only its type is checked.
        EXPECT_TRUE(json["latencyMs"].is_number_integer());
    }
}

TEST_F(HelperRoutes, TestRefusesWhatItCannotUse) {
    const std::string hostText = "The host must be a host name or an IPv4 address.";
    const std::string number = "The port must be a number.";
    const std::string range = "The port must be from 1 to 65535.";
    const std::string sendJson = "Send JSON {host, port}.";
    // For a JSON number the form of the literal decides: an integer of any length is out of range,
    // while 80.0 and 8e1 are no port numbers although their value is 80. 18446744073709551616 is
    // 2^64, one more than 64 bits hold, and still gets the range answer. In a string the digit
    // rule of form fields applies, so the same long run of nines is "range" as a number and
    // "number" in quotes.
    const struct {
        std::string body;
        std::string error;
    } cases[] = {
        {"", hostText},  // an empty body reads as {}
        {"{}", hostText},
        {"[]", sendJson},
        {"not json", sendJson},
        {"\"host\"", sendJson},
        {R"({"host":5})", hostText},
        {R"({"host":"http://h"})", hostText},
        {R"({"host":"h","port":0})", range},
        {R"({"host":"h","port":-5})", range},
        {R"({"host":"h","port":65536})", range},
        {R"({"host":"h","port":18446744073709551615})", range},
        // Integers too long for 64 bits, and for a double, are still integers.
        {R"({"host":"h","port":18446744073709551616})", range},
        {R"({"host":"h","port":99999999999999999999999})", range},
        {R"({"host":"h","port":-99999999999999999999999})", range},
        {R"({"host":"h","port":)" + std::string(400, '9') + "}", range},
        {R"({"host":"h","port":99999999999999999999999.0})", number},
        {R"({"host":"h","port":1.5})", number},
        {R"({"host":"h","port":1e3})", number},
        {R"({"host":"h","port":"99999999999999999999999"})", number},
        {R"({"host":"h","port":099999999999999999999999})", sendJson},
        {R"({"host":"h","port":"65536"})", range},
        {R"({"host":"h","port":80.0})", number},
        {R"({"host":"h","port":8e1})", number},
        {R"({"host":"h","port":true})", number},
        {R"({"host":"h","port":null})", number},
        {R"({"host":"h","port":[80]})", number},
        {R"({"host":"h","port":"8o"})", number},
        {R"({"host":"h","port":"123456"})", number},
    };
    for (const auto& c : cases) expectFailure(test(c.body), 400, "unknown", c.error, c.body);
}

// A POST /test body for the fake reader of exactly size bytes: {"host","port","pad"}.
std::string paddedTest(int port, std::size_t size) {
    const std::string head = R"({"host":"127.0.0.1","port":)" + std::to_string(port) + R"(,"pad":")";
    // The 2 stands for the closing quote and brace. With a five-digit port the head has 40 bytes,
    // so a size of 65536 takes 65494 letters. The size must be at least the head plus 2: the
    // subtraction is unsigned and would wrap to a huge length.
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
}

// The body in chunks of the chunked transfer coding, then the last chunk.
std::function<bool(std::string_view&)> inChunks(const std::string& body) {
    // The pieces are copied into shared storage because the returned function outlives this call
    // and hands out views into them. Copies of a std::function then share both the strings and the
    // position.
    auto pieces = std::make_shared<std::vector<std::string>>();
    for (std::size_t at = 0; at < body.size(); at += 16384) {
        const std::string part = body.substr(at, 16384);
        char size[24];
        // Chunk sizes are hexadecimal: a full piece of 16384 bytes is announced as "4000". A body
        // of 65536 bytes gives four such chunks, and one of 65537 adds a fifth announced as "1".
        // The buffer holds 16 hex digits, the line end and the terminating zero with room to
        // spare.
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        pieces->push_back(size + part + "\r\n");
    }
    // The chunk of size zero and the empty line after it end the body. An empty body consists of
    // this piece alone, so there is always at least one to hand out.
    pieces->push_back("0\r\n\r\n");
    auto next = std::make_shared<std::size_t>(0);
    return [pieces, next](std::string_view& piece) {
        // The position moves on before the comparison, so the call that hands out the last piece
        // is the one that returns false. The function must not be called again after that, as the
        // index would then be past the end.
        piece = (*pieces)[(*next)++];
        return *next < pieces->size();
    };
}

TEST_F(HelperRoutes, TestReadsABodyOfAtMost64KiB) {
    const std::string tooLarge = R"({"code":"unknown","error":"The request is too large (limit 200 MiB).","ok":false})";
    constexpr std::size_t kLimit = 65536;
    // Each size is sent with a declared length and in chunks. Chunks carry no total, so there the
    // limit can take effect only while the body is being read; 65536 bytes pass and one more is
    // refused either way.
    const struct {
        std::size_t size;
        bool chunked;
        int status;
    } cases[] = {
        {kLimit, false, 200},     {kLimit, true, 200},     {kLimit + 1, false, 413},
        {kLimit + 1, true, 413},  {1 << 20, false, 413},   {1 << 20, true, 413},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.size) + (c.chunked ? " bytes in chunks" : " bytes");
        // The accepted cases leave a status request at the reader, which would spoil the check for
        // an untouched reader in the refused ones.
        reader.clearRequests();
        const std::string body = paddedTest(reader.port(), c.size);
        const auto reply = c.chunked ? rawHttp(helper.port(),
                                               requestHead("POST", "/test",
                                                           {host(), "Content-Type: application/json",
                                                            "Transfer-Encoding: chunked"}),
                                               inChunks(body))
                                     : test(body);
        ASSERT_EQ(reply.status, c.status) << what << ": " << reply.body;
        if (c.status == 413) {
            EXPECT_EQ(reply.body, tooLarge) << what;
            // The body names the reader: parsed, it would have been asked for its status.
            EXPECT_TRUE(reader.requests().empty()) << what;
        } else {
            EXPECT_EQ(reply.json()["info"]["version"], "1.2.0") << what;
        }
    }
    // A declared length above the limit is answered without waiting for the body.
    const auto declared = rawHttp(helper.port(),
                                  requestHead("POST", "/test", {host(), "Content-Length: " + std::to_string(1 << 20)}),
                                  {}, 10000);
    EXPECT_EQ(declared.status, 413);
    EXPECT_EQ(declared.body, tooLarge);
}

TEST_F(HelperRoutes, TestReadsTheSameBytesWhateverTheContentType) {
    const std::string port = std::to_string(reader.port());
    const std::string sendJson = "Send JSON {host, port}.";
    const struct {
        std::string what;
        std::string body;
        std::string error;  // "": the reader's status comes back
    } bodies[] = {
        {"request of 9000 bytes", paddedTest(reader.port(), 9000), ""},
        {"short request", R"({"host":"127.0.0.1","port":)" + port + "}", ""},
        {"9000 bytes of text", std::string(9000, 'x'), sendJson},
        {"form fields", "host=127.0.0.1&port=" + port, sendJson},
        {"form parts", qbtest::multipartBody(kBoundary, {field("host", "127.0.0.1"), field("port", port)}), sendJson},
    };
    // Every body is sent under each of these five, the last of which sends no Content-Type line at
    // all. Valid JSON has to work even when labelled as a form, and form data has to be refused as
    // bad JSON even when labelled correctly.
    const std::optional<std::string> types[] = {"application/json", "application/x-www-form-urlencoded",
                                                "text/plain", kMultipart, std::nullopt};
    for (const auto& b : bodies) {
        for (const auto& type : types) {
            const std::string what = b.what + " as " + type.value_or("no type");
            const auto reply = post("/test", type, b.body);
            if (b.error.empty()) {
                ASSERT_EQ(reply.status, 200) << what << ": " << reply.body;
                EXPECT_EQ(reply.json()["info"]["version"], "1.2.0") << what;
            } else {
                expectFailure(reply, 400, "unknown", b.error, what);
            }
        }
    }
}

TEST_F(HelperRoutes, AFailedStatusRequestAnswers502WithItsKind) {
    const std::string port = std::to_string(reader.port());
    reader.setStatusReply(404, "");
    auto reply = test(R"({"host":"127.0.0.1","port":)" + port + "}");
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(reply.json()["code"], "not-found");

    // Success at the HTTP level is not enough: the answer has to be JSON as well, and otherwise
    // counts as a "device" failure. The reply set here replaces the 404 from above.
    reader.setStatusReply(200, "<html>not a reader</html>");
    reply = test(R"({"host":"127.0.0.1","port":)" + port + "}");
    expectFailure(reply, 502, "device",
                  "The device answered, but /api/status did not return JSON. Is this a CrossPoint device?", "html");

    reply = test(R"({"host":"127.0.0.1","port":)" + std::to_string(qbtest::closedLoopbackPort()) + "}");
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(reply.json()["code"], "network");
}

TEST(HelperPort, DigitsFromOneTo65535) {
    // Zero can mark a refusal because it is never a valid port. Up to five ASCII digits are
    // accepted with leading zeros, so "00080" is 80, and blanks are trimmed only at the ends: " 80
    // " passes, "8 0" does not.
    const struct {
        std::string text;
        int port;  // 0: refused
        std::string error;
    } cases[] = {
        {"80", 80, ""},         {" 80 ", 80, ""},        {"00080", 80, ""},      {"1", 1, ""},
        {"65535", 65535, ""},   {"0", 0, "range"},       {"00000", 0, "range"},  {"65536", 0, "range"},
        {"99999", 0, "range"},  {"000080", 0, "number"}, {"", 0, "number"},      {"  ", 0, "number"},
        {"+80", 0, "number"},   {"-1", 0, "number"},     {"8 0", 0, "number"},   {"8a", 0, "number"},
        {"0x50", 0, "number"},  {"\xd9\xa3", 0, "number"},
    };
    for (const auto& c : cases) {
        if (c.port != 0) {
            EXPECT_EQ(qb::net::parsePort(c.text), c.port) << c.text;
            continue;
        }
        // The failure line runs only if parsePort returns, since a throw jumps past it. An
        // exception of another type is not caught here and reaches GoogleTest, which reports it as
        // a failure.
        try {
            qb::net::parsePort(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const qb::net::HelperFail& failure) {
            EXPECT_EQ(failure.httpStatus, 400);
            EXPECT_EQ(failure.kind, 7);
            EXPECT_EQ(failure.message,
                      c.error == "range" ? "The port must be from 1 to 65535." : "The port must be a number.")
                << c.text;
        }
    }
}

// The real WebDAV server behind the helper.
class HelperWebDav : public HelperRoutes {
protected:
    void SetUp() override {
        // The check comes first because GTEST_SKIP returns from SetUp, and the test body is then
        // not run. The base SetUp has to be called explicitly; without it the helper would not be
        // started.
        if (!qbtest::WebDavServer::available()) GTEST_SKIP() << "rclone is not installed: WebDAV tests skipped";
        HelperRoutes::SetUp();
    }
    // Names no method, so these sends also exercise the default. A test that wants one named adds
    // it through extra.
    std::vector<FormPart> davForm(const FormPart& file, int port, std::vector<FormPart> extra = {}) {
        std::vector<FormPart> parts = {file, field("host", "127.0.0.1"), field("port", std::to_string(port))};
        parts.insert(parts.end(), extra.begin(), extra.end());
        return parts;
    }
    // A member rather than a local, so it is destroyed after the WebDavServer that each test
    // creates in its body and that serves this folder.
    qbtest::TempDir dir;
};

TEST_F(HelperWebDav, WebDavIsTheDefaultMethodAndTakesTheAccount) {
    qbtest::WebDavServer dav(dir.str(), {"reader", "s3cret", false});
    const std::string data = bookBytes(200000);
    auto reply = sendForm(davForm(filePart("b.epub", data), dav.port(),
                                  {field("username", "reader"), field("password", "s3cret")}));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, R"({"bytes":200000,"ok":true,"remotePath":"/Books/Quillbeam/b.epub"})");
    EXPECT_EQ(qbtest::readAll(dir / "Books" / "Quillbeam" / "b.epub"), data);

    // The same send with the method spelled out and a wrong password. The client sees 502 with the
    // code "auth", not a 401 of the helper's own, because it was the far server that refused the
    // account.
    reply = sendForm(davForm(filePart("c.epub", data), dav.port(),
                             {field("method", "webdav"), field("username", "reader"), field("password", "wrong")}));
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(reply.json()["code"], "auth");
    EXPECT_FALSE(fs::exists(dir / "Books" / "Quillbeam" / "c.epub"));
}

TEST_F(HelperWebDav, ADeliveredFileWithAnInvalidNameIsReportedAsDelivered) {
    qbtest::WebDavServer dav(dir.str());
    const auto reply = sendForm(davForm(filePart("bad\xff\xfe name.epub", "bytes"), dav.port()));
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The name had two bytes that are not valid UTF-8, and each comes back as U+FFFD, three bytes
    // in UTF-8. JSON text must be UTF-8, and nlohmann's dump throws on invalid bytes by default;
    // that would turn a file already delivered into a reported error.
    EXPECT_EQ(reply.json()["remotePath"], "/Books/Quillbeam/bad\xEF\xBF\xBD\xEF\xBF\xBD name.epub");
    EXPECT_EQ(reply.json()["bytes"], 5);
}

TEST_F(HelperWebDav, OverlappingSendsAllArrive) {
    qbtest::WebDavServer dav(dir.str());
    constexpr int kSends = 4;
    // Both vectors have their full size before the first thread starts, so no element moves while
    // threads use it. Each thread writes only to its own reply, which is why no lock is needed.
    std::vector<std::string> data(kSends);
    std::vector<RawReply> replies(kSends);
    std::vector<std::thread> clients;
    for (int i = 0; i < kSends; ++i) {
        // The bytes follow the same pattern for every book, so the shorter contents are beginnings
        // of the longer ones. Only the different lengths, 1500000, 1501000 and so on, would show
        // that two files had been swapped.
        data[i] = bookBytes(1500000 + i * 1000);
        clients.emplace_back([&, i] {
            replies[i] = sendForm(davForm(filePart("book" + std::to_string(i) + ".epub", data[i]), dav.port(),
                                          {field("folder", "/Shelf/")}));
        });
    }
    // The server answers other requests meanwhile.
    const auto status = rawHttp(helper.port(), requestHead("GET", "/status", {host()}));
    // All threads are joined before the first ASSERT below: leaving the test with a joinable
    // std::thread would terminate the program. The replies may also be read only from here on.
    for (auto& c : clients) c.join();
    EXPECT_EQ(status.status, 200);
    for (int i = 0; i < kSends; ++i) {
        ASSERT_EQ(replies[i].status, 200) << replies[i].body;
        EXPECT_EQ(qbtest::readAll(dir / "Shelf" / ("book" + std::to_string(i) + ".epub")), data[i]);
    }
}

}  // namespace
