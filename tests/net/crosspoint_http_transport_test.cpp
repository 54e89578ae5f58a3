/*
 * Sends files over HTTP to a fake reader on the loopback address and checks both sides: the
 * requests the reader logged and the result and progress the caller got. A send makes the folder
 * level by level, uploads, deletes and retries once if the name is taken, and then reads the
 * device's file list, which decides whether the send succeeded. The tests bend one of these steps
 * at a time by overriding a route, dropping or stalling the upload, or pointing the profile at a
 * closed port. The rest covers the status probe, its size limit and its cleaning of device text.
 */
#include "net/crosspoint_http_transport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "support/cpu_growth.h"
#include "support/fake_reader_http.h"
#include "support/http_server.h"

using namespace qb;
using qb::net::detail::CrossPointHttpTransport;

namespace {

OutputFile epub(const std::string& name, std::string data) {
    OutputFile f;
    f.fileName = name;
    f.mimeType = "application/epub+zip";
    f.data = std::move(data);
    return f;
}

// Binary test data: 3, 10, 17 and so on, wrapping at 256. As 7 is odd, 256 bytes in a row hold
// every byte value once, including zero and line breaks, so a transfer that treats the data as
// text would damage it.
std::string bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

// Collects the reports of a send. The callback keeps a pointer to this object, so the recorder
// must outlive the send. The lock covers only the adding; the tests read reports after send has
// returned.
struct Recorder {
    std::mutex mutex;
    std::vector<TransferProgress> reports;
    ProgressCallback callback() {
        return [this](const TransferProgress& p) {
            std::lock_guard<std::mutex> lock(mutex);
            reports.push_back(p);
        };
    }
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& r : reports)
            if (!r.message.empty()) out.push_back(r.message);
        return out;
    }
};

// GoogleTest builds a new fixture for each test, so no test sees the files, overrides, logged
// requests or reports of another. Within one test they add up over several sends, unless the
// requests are cleared.
class CrossPointHttpTest : public ::testing::Test {
protected:
    void SetUp() override { reader.start(); }
    TransferResult send(const OutputFile& file, const std::string& folder = "/Books/Quillbeam/",
                        const CancelFlag* cancel = nullptr) {
        return CrossPointHttpTransport::instance().send(reader.profile(folder), file, rec.callback(), cancel);
    }
    void expectFailure(const TransferResult& r, int kind, const std::string& message) {
        EXPECT_FALSE(r.ok);
        // A failed ASSERT leaves only this helper, not the calling test. It is here so that the
        // lines below do not read an error that is not there.
        ASSERT_TRUE(r.error.has_value());
        EXPECT_EQ(r.error->kind, kind);
        EXPECT_EQ(r.error->message, message);
    }
    qbtest::FakeReaderHttp reader;
    Recorder rec;
};

}  // namespace

TEST_F(CrossPointHttpTest, SendsMakesFoldersAndChecksTheList) {
    const auto file = epub("My Book.epub", bytes(200000));
    const auto r = send(file);
    ASSERT_TRUE(r.ok) << r.error->message;
    EXPECT_EQ(r.remotePath, "/Books/Quillbeam/My Book.epub");
    EXPECT_EQ(r.bytes, file.data.size());
    EXPECT_EQ(reader.file("/Books/Quillbeam/My Book.epub"), file.data);

    const auto requests = reader.requests();
    // Two folder levels, one upload and one list request. A delete or a second upload would show
    // up here as an extra request.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "POST /mkdir");
    // The folder name and its parent go as separate form fields, with the slash of the path
    // escaped as %2F.
    EXPECT_EQ(requests[0].body, "name=Books&path=%2F");
    EXPECT_EQ(requests[1].body, "name=Quillbeam&path=%2FBooks");
    EXPECT_EQ(requests[1].headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[2].target, "/upload?path=%2FBooks%2FQuillbeam");
    EXPECT_EQ(requests[2].uploadName, "My Book.epub");
    EXPECT_EQ(requests[2].uploadType, "application/epub+zip");
    EXPECT_EQ(requests[3].method + " " + requests[3].target, "GET /api/files?path=%2FBooks%2FQuillbeam");

    const auto& reports = rec.reports;
    // Only a minimum, because the number of upload reports depends on how the data is handed to
    // the socket. For the same reason the checks below count from the front and from the back.
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports.front().phase, TransferPhase::connecting);
    EXPECT_EQ(reports.front().message, "Connecting to 127.0.0.1:" + std::to_string(reader.port()));
    EXPECT_EQ(reports[1].message, "Uploading My Book.epub");
    EXPECT_EQ(reports[reports.size() - 2].phase, TransferPhase::verifying);
    EXPECT_EQ(reports[reports.size() - 2].message, "Checking the file on the device");
    EXPECT_EQ(reports.back().phase, TransferPhase::complete);
    EXPECT_EQ(reports.back().message, "Saved as /Books/Quillbeam/My Book.epub");
    for (const auto& p : reports) {
        // done and total count the bytes of the file alone, so whatever wraps the file in the
        // request must not push done past the total.
        if (p.phase != TransferPhase::uploading) continue;
        EXPECT_LE(p.fraction, 1.0);
        EXPECT_LE(p.done, file.data.size());
        EXPECT_EQ(p.total, file.data.size());
    }
}

TEST_F(CrossPointHttpTest, RootFolderAndMessyFolders) {
    auto r = send(epub("a.epub", "abc"), "/");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.remotePath, "/a.epub");
    auto lines = reader.requestLines();
    // The root needs no folder request, so the upload comes first.
    EXPECT_EQ(lines, (std::vector<std::string>{"POST /upload?path=%2F", "GET /api/files?path=%2F"}));

    reader.clearRequests();
    // Backslashes separate levels like slashes, blanks around a level are trimmed, and the levels
    // "." and ".." are dropped. The ".." does not climb: otherwise "Sci Fi" would be missing from
    // the path. The last level is an e with an acute accent in UTF-8, which must arrive unchanged
    // in the form fields.
    r = send(epub("b.epub", "abc"), "\\ Sci Fi \\./..\\Caf\xC3\xA9\\");
    ASSERT_TRUE(r.ok) << r.error->message;
    EXPECT_EQ(r.remotePath, "/Sci Fi/Caf\xC3\xA9/b.epub");
    const auto requests = reader.requests();
    EXPECT_EQ(requests[0].form.at("name"), "Sci Fi");
    EXPECT_EQ(requests[0].form.at("path"), "/");
    EXPECT_EQ(requests[1].form.at("name"), "Caf\xC3\xA9");
    EXPECT_EQ(requests[1].form.at("path"), "/Sci Fi");
    EXPECT_TRUE(reader.file("/Sci Fi/Caf\xC3\xA9/b.epub").has_value());
}

TEST_F(CrossPointHttpTest, MakesEveryLevelOfADeepFolderInOrder) {
    // The reader makes a folder only inside one that exists.
    const auto r = send(epub("a.epub", "abc"), "/Books/News/Daily");
    ASSERT_TRUE(r.ok) << r.error->message;
    EXPECT_EQ(r.remotePath, "/Books/News/Daily/a.epub");
    EXPECT_EQ(reader.file("/Books/News/Daily/a.epub"), "abc");
    const auto requests = reader.requests();
    ASSERT_EQ(requests.size(), 5u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(requests[i].method + " " + requests[i].target, "POST /mkdir") << i;
    EXPECT_EQ(requests[0].body, "name=Books&path=%2F");
    EXPECT_EQ(requests[1].body, "name=News&path=%2FBooks");
    EXPECT_EQ(requests[2].body, "name=Daily&path=%2FBooks%2FNews");
    EXPECT_EQ(requests[3].target, "/upload?path=%2FBooks%2FNews%2FDaily");
}

TEST_F(CrossPointHttpTest, ReplacesAnExistingFileOnce) {
    reader.addFile("/Books/Quillbeam/a.epub", "old");
    const auto r = send(epub("a.epub", "new content"));
    ASSERT_TRUE(r.ok) << r.error->message;
    EXPECT_EQ(reader.file("/Books/Quillbeam/a.epub"), "new content");
    const auto requests = reader.requests();
    // Two folder requests, the refused upload at index 2, the delete at 3, the second upload at 4
    // and the list at 5.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[3].method + " " + requests[3].target, "POST /delete");
    EXPECT_EQ(requests[3].form.at("paths"), R"(["/Books/Quillbeam/a.epub"])");
    EXPECT_EQ(requests[4].target, "/upload?path=%2FBooks%2FQuillbeam");
    const auto messages = rec.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "The file exists on the device. Replacing it."), messages.end());
}

TEST_F(CrossPointHttpTest, ReplacementFailures) {
    reader.addFile("/Books/Quillbeam/a.epub", "old");
    reader.setDeleteStatus(404);
    expectFailure(send(epub("a.epub", "new")), 3,
                  "a.epub already exists on the device, and the device did not delete it (HTTP 404). Rename the file or "
                  "delete it on the device.");
    // A refused delete ends the send without touching the old file. The second half of the test
    // needs that file to be still there.
    EXPECT_EQ(reader.file("/Books/Quillbeam/a.epub"), "old");

    // The delete claims success but the name is still taken: no third upload.
    reader.clearRequests();
    reader.setDeleteStatus(200);
    expectFailure(send(epub("a.epub", "new")), 3,
                  "a.epub already exists on the device. Rename the file or delete it on the device.");
    int uploads = 0;
    // rfind with position 0 matches only at the start of the line, and the comparison adds 1 or 0.
    // Two is the refused upload plus the one retry.
    for (const auto& line : reader.requestLines()) uploads += line.rfind("POST /upload", 0) == 0;
    EXPECT_EQ(uploads, 2);
}

TEST_F(CrossPointHttpTest, UploadRefusals) {
    struct Case {
        int status;
        std::string body;
        int kind;
        std::string message;
    };
    // Only status 400 together with a body about an existing file counts as a taken name, in
    // either letter case. A 400 with another text or a 409 with the same words is a plain device
    // error. In the first case the override also answers the retry, so the send ends with the name
    // still taken. In the last, the control byte 01 is dropped and the invalid byte FF becomes the
    // replacement character, EF BF BD in UTF-8.
    const std::vector<Case> cases = {
        {400, "FILE ALREADY EXISTS", 3, "a.epub already exists on the device. Rename the file or delete it on the device."},
        {400, "No space left", 6, "The upload failed: the device returned HTTP 400: No space left."},
        {409, "already exists", 6, "The upload failed: the device returned HTTP 409: already exists."},
        {401, "Unauthorized", 2, "The upload was refused (HTTP 401). Check the username and the password."},
        {500, "boom\x01\xFF", 6, "The upload failed: the device returned HTTP 500: boom\xEF\xBF\xBD."},
    };
    for (const auto& c : cases) {
        reader.addFile("/Books/Quillbeam/a.epub", "old");  // so that a replacement's delete succeeds
        reader.overrideRoute("POST", "/upload", c.status, c.body);
        expectFailure(send(epub("a.epub", "x")), c.kind, c.message);
    }
}

TEST_F(CrossPointHttpTest, TheListDecides) {
    struct Case {
        std::string list;
        bool ok;
        std::string message;
    };
    const std::string missing = "The upload finished, but a.epub is not in /Books/Quillbeam on the device.";
    // The file sent has 5 bytes. A folder of the same name or a name in other letter case is no
    // match, and entries that are not objects are skipped. The size is compared only if it is a
    // number: text or no size passes, 5.9 is cut to 5 and passes, and -1 wraps to the largest
    // 64-bit value and fails. With two entries of the same name the first one decides, so 4 before
    // 5 is a failure.
    const std::vector<Case> cases = {
        {"[]", false, missing},
        {"{}", false, missing},
        {"not json", false, "The device returned a file list that is not JSON."},
        {R"([{"name":"a.epub","isDirectory":true,"size":5}])", false, missing},
        {R"([{"name":"A.EPUB","size":5}])", false, missing},
        {R"([1,"a.epub",{"name":"a.epub"}])", true, ""},
        {R"([{"name":"a.epub","size":"12"}])", true, ""},
        {R"([{"name":"a.epub","size":5.9}])", true, ""},
        {R"([{"name":"a.epub","size":6}])", false,
         "The device reports 6 bytes, but the file has 5 bytes. Send the file again."},
        {R"([{"name":"a.epub","size":-1}])", false,
         "The device reports 18446744073709551615 bytes, but the file has 5 bytes. Send the file again."},
        {R"([{"name":"a.epub","size":4},{"name":"a.epub","size":5}])", false,
         "The device reports 4 bytes, but the file has 5 bytes. Send the file again."},
    };
    for (const auto& c : cases) {
        reader.overrideRoute("GET", "/api/files", 200, c.list);
        const auto r = send(epub("a.epub", "12345"));
        EXPECT_EQ(r.ok, c.ok) << c.list;
        if (!c.ok) expectFailure(r, 6, c.message);
    }
    // Entries of the wrong kind: the reply is not understood, said as such.
    const std::vector<std::pair<std::string, std::string>> typed = {
        {R"([{"name":7}])", "a name that is not text"},
        {R"([{"name":"b.epub"},{"name":["a.epub"]},{"name":"a.epub"}])", "a name that is not text"},
        {R"([{"name":"a.epub","isDirectory":"no"}])", "an isDirectory that is neither true nor false"},
        {R"([{"name":"a.epub","isDirectory":null}])", "an isDirectory that is neither true nor false"},
    };
    for (const auto& [list, what] : typed) {
        reader.overrideRoute("GET", "/api/files", 200, list);
        expectFailure(send(epub("a.epub", "12345")), 6,
                      "The device's reply was not understood: its file list has " + what + ".");
    }
    // An entry of the wrong kind after the deciding one is not looked at; one with another
    // name may have any isDirectory.
    for (const std::string list : {R"([{"name":"a.epub","size":5},{"name":7}])",
                                   R"([{"name":"b","isDirectory":1},{"name":"a.epub","isDirectory":false}])"}) {
        reader.overrideRoute("GET", "/api/files", 200, list);
        EXPECT_TRUE(send(epub("a.epub", "12345")).ok) << list;
    }

    // With an empty body the message stops after the status, without a colon and device text.
    reader.overrideRoute("GET", "/api/files", 500, "");
    expectFailure(send(epub("a.epub", "12345")), 6, "The check after upload failed: the device returned HTTP 500.");
}

TEST_F(CrossPointHttpTest, ALongFileListIsReadInLinearTime) {
    // Empty objects before the file's entry, 64 KiB and eight times as many: a send that reads
    // the list in one pass takes at most about eight times the processor time; one that goes
    // over the list again after each object, about 64 times.
    const auto list = [](std::size_t bytes) {
        // An entry of 3 bytes keeps the count high: 64 KiB takes 21845 empty objects before the
        // real one.
        std::string text = "[";
        while (text.size() < bytes) text += "{},";
        return text + R"({"name":"a.epub","size":5}])";
    };
    // Built before the measurement, so that the time for making the text does not count as time
    // for reading it.
    const std::map<std::size_t, std::string> lists = {{64u << 10, list(64u << 10)}, {512u << 10, list(512u << 10)}};
    const double growth = qbtest::cpuTimeGrowth(
        [&](std::size_t bytes) {
            reader.overrideRoute("GET", "/api/files", 200, lists.at(bytes));
            const auto r = send(epub("a.epub", "12345"));
            EXPECT_TRUE(r.ok) << (r.error ? r.error->message : "");
        },
        64u << 10, 512u << 10);
    // Lies between the factor of 8 for one pass and 64 for repeated passes, with room for noise on
    // both sides.
    EXPECT_LT(growth, 20.0);
}

TEST_F(CrossPointHttpTest, WrongSizeInTheRealListingIsNotASuccess) {
    reader.setListedSizeDelta(-100);
    expectFailure(send(epub("a.epub", bytes(1000))), 6,
                  "The device reports 900 bytes, but the file has 1000 bytes. Send the file again.");
}

TEST_F(CrossPointHttpTest, FolderRequestsMayFailButAnUnreachableReaderEndsTheSend) {
    reader.overrideRoute("POST", "/mkdir", 500, "nope");
    // The folder has to exist already, because the overridden route no longer makes it. The send
    // ignores the refusals, and the upload and the list decide.
    reader.addFolder("/Books/Quillbeam");
    EXPECT_TRUE(send(epub("a.epub", "x")).ok);

    auto profile = reader.profile();
    profile.port = qbtest::closedLoopbackPort();
    const auto r = CrossPointHttpTransport::instance().send(profile, epub("a.epub", "x"), rec.callback(), nullptr);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error->kind, 0);
    EXPECT_EQ(r.error->message.rfind("Could not reach 127.0.0.1.", 0), 0u);
}

TEST_F(CrossPointHttpTest, NoCredentialsAreSent) {
    auto profile = reader.profile();
    profile.username = "user";
    profile.password = "pw";
    // The empty callback also shows that a send works when nobody listens to its progress.
    ASSERT_TRUE(CrossPointHttpTransport::instance().send(profile, epub("a.epub", "x"), {}, nullptr).ok);
    for (const auto& request : reader.requests()) EXPECT_EQ(request.headers.count("authorization"), 0u);
}

TEST_F(CrossPointHttpTest, ConnectionDroppedMidUploadIsAFailure) {
    reader.dropUploadsAfter(100000);
    // 4 MiB is far more than the 100000 bytes the reader takes before it drops the connection, so
    // the break comes while data is still being sent.
    const auto r = send(epub("big.epub", bytes(4u << 20)));
    EXPECT_FALSE(r.ok);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, 0) << r.error->message;
    EXPECT_EQ(r.bytes, 0u);
    EXPECT_EQ(rec.reports.back().phase, TransferPhase::failed);
    EXPECT_FALSE(reader.file("/Books/Quillbeam/big.epub").has_value());
}

TEST_F(CrossPointHttpTest, CancelEndsASendToAReaderThatStoppedReading) {
    reader.stallUploads(true);
    CancelFlag cancel{false};
    std::atomic<bool> uploading{false};
    // A plain variable shared by two threads. It is written before the canceller ends and read
    // only after join, which orders the two accesses. The two flags are polled while both threads
    // run and therefore have to be atomic.
    std::chrono::steady_clock::time_point setAt;
    std::thread canceller([&] {
        while (!uploading) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        setAt = std::chrono::steady_clock::now();
        cancel = true;
    });
    // 24 MiB is meant to exceed what the socket buffers can hold, so that the sender is really
    // blocked when the flag is set.
    const auto r = CrossPointHttpTransport::instance().send(
        reader.profile(), epub("big.epub", bytes(24u << 20)),
        [&](const TransferProgress& p) {
            if (p.phase == TransferPhase::uploading) uploading = true;
        },
        &cancel);
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error->kind, 5);
    EXPECT_EQ(r.error->message, "The transfer was cancelled.");
    EXPECT_LT(ended - setAt, std::chrono::milliseconds(1500));
}

TEST_F(CrossPointHttpTest, StatusProbe) {
    auto p = CrossPointHttpTransport::instance().probe(reader.profile());
    ASSERT_TRUE(p.ok);
    EXPECT_GE(p.latencyMs, 0);
    // The status is parsed and written out again, so the keys come in alphabetical order and
    // without spaces, whatever the device sent.
    EXPECT_EQ(p.info, R"({"freeHeap":151000,"ip":"127.0.0.1","mode":"STA","rssi":-48,"uptime":321,"version":"1.2.0"})");

    reader.setStatusReply(200, "{}");
    EXPECT_EQ(net::fetchDeviceStatus(reader.profile()).info, "{}");

    // Device text in the status reaches the screen and JSON replies clean.
    reader.setStatusReply(200, R"({"name":"X4\u0007\u001b[2J","ver\nsion":["1\t2"]})");
    // Line breaks and tabs become spaces, and other control characters are dropped, in keys as
    // well as in values. Without its escape character, the rest of the terminal sequence, "[2J",
    // is harmless text.
    EXPECT_EQ(net::fetchDeviceStatus(reader.profile()).info, R"({"name":"X4[2J","ver sion":["1 2"]})");

    // 500000 arrays inside one another, which must end as an ordinary error and not exhaust the
    // stack. The text is also longer than the 64 KiB that the next test sets as the limit.
    const std::string tooDeep = "{\"a\":" + std::string(500000, '[') + std::string(500000, ']') + "}";
    // The first two are valid JSON but not objects, and the one with the byte FF is not valid
    // UTF-8. They get the same error as an HTML page or an empty reply.
    for (const std::string& body :
         std::vector<std::string>{"[]", "\"text\"", "", "<html>hi</html>", "{\"bad\":\"\xFF\"}", tooDeep}) {
        reader.setStatusReply(200, body);
        p = net::fetchDeviceStatus(reader.profile());
        EXPECT_FALSE(p.ok) << body.substr(0, 40);
        EXPECT_EQ(p.info, "");
        ASSERT_TRUE(p.error.has_value());
        EXPECT_EQ(p.error->kind, 6);
        EXPECT_EQ(p.error->message,
                  "The device answered, but /api/status did not return JSON. Is this a CrossPoint device?");
        EXPECT_GE(p.latencyMs, 0);
    }

    reader.setStatusReply(401, "go away");
    p = net::fetchDeviceStatus(reader.profile());
    ASSERT_TRUE(p.error.has_value());
    EXPECT_EQ(p.error->kind, 2);
    EXPECT_EQ(p.error->message, "The status request was refused (HTTP 401). Check the username and the password.");

    auto closed = reader.profile();
    closed.port = qbtest::closedLoopbackPort();
    p = net::fetchDeviceStatus(closed);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error->kind, 0);
    EXPECT_GE(p.latencyMs, 0);
}

TEST_F(CrossPointHttpTest, StatusRepliesAreReadUpTo64KiB) {
    // A JSON object of exactly `size` bytes: {"pad":"xx..."}.
    const auto statusOf = [](std::size_t size) { return "{\"pad\":\"" + std::string(size - 10, 'x') + "\"}"; };
    // The limit itself, 65536 bytes, passes and one byte more fails. An oversized reply gets the
    // message for a reply that is not JSON, although its text is valid JSON.
    const struct {
        std::size_t size;
        bool ok;
    } cases[] = {{64 * 1024, true}, {64 * 1024 + 1, false}, {16u << 20, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string body = statusOf(c.size);
        ASSERT_EQ(body.size(), c.size);
        reader.setStatusReply(200, body);
        const auto p = net::fetchDeviceStatus(reader.profile());
        EXPECT_EQ(p.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(p.info, body);
        } else {
            ASSERT_TRUE(p.error.has_value());
            EXPECT_EQ(p.error->kind, 6);
            EXPECT_EQ(p.error->message,
                      "The device answered, but /api/status did not return JSON. Is this a CrossPoint device?");
            EXPECT_EQ(p.info, "");
        }
    }
}

TEST(CrossPointHttpTransport, Identity) {
    auto& t = CrossPointHttpTransport::instance();
    EXPECT_EQ(&t, &CrossPointHttpTransport::instance());
    EXPECT_EQ(t.methodIndex(), 1);
    EXPECT_TRUE(t.isAvailable());
    EXPECT_EQ(t.hints(), (std::vector<std::string>{
                             "The device must show the File Transfer screen and be on the same network as this computer.",
                             "The device rejects a file with the same name. The app deletes the old file and tries "
                             "again one time."}));
}
