/*
 * Runs the WebSocket upload against scripted readers and checks the frames they received, the
 * reports and the final result. A send opens the connection, announces name, size and folder in a
 * START text, waits for READY, sends the file in binary frames and waits for DONE. Most tests
 * script a reader that departs from this order at one point and check which wait or error ends the
 * send. The upload port is shared global state, which the fixture sets for a reader and puts back
 * afterwards. Single replies, the text for waited times and the probe are tested separately.
 */
#include "net/crosspoint_ws_transport.h"
#include "net/crosspoint_http_transport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/device.h"
#include "core/settings.h"
#include "net/elapsed.h"
#include "net/upload_limit.h"
#include "support/fake_reader_http.h"
#include "support/fake_ws_reader.h"
#include "support/http_server.h"

using namespace qb::net::detail;
using qbtest::FakeWsReader;
using qbtest::WsReaderSession;
using Clock = std::chrono::steady_clock;

namespace {

// Phases are compared as plain numbers, so renumbering the enumeration makes these tests fail. The
// error kinds below follow their enumeration instead.
constexpr int kConnecting = 1, kUploading = 2, kVerifying = 3, kComplete = 4, kFailed = 5;
constexpr int kNotFound = static_cast<int>(qb::TransferErrorKind::notFound);
constexpr int kExists = static_cast<int>(qb::TransferErrorKind::exists);
constexpr int kCancelled = static_cast<int>(qb::TransferErrorKind::cancelled);
constexpr int kDevice = static_cast<int>(qb::TransferErrorKind::device);

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The contents run through all 256 byte values, starting 7, 138, 13, so the data check covers
// bytes that could not travel as text.
qb::OutputFile fileOf(std::size_t size, const std::string& name = "article.epub") {
    qb::OutputFile file;
    file.fileName = name;
    file.mimeType = "application/epub+zip";
    file.data.resize(size);
    for (std::size_t i = 0; i < size; ++i) file.data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return file;
}

qb::DeviceProfile profileFor(const std::string& folder = "/Books/Quillbeam/") {
    qb::DeviceProfile p;
    p.method = qb::TransportMethod::crosspointWs;
    p.host = "127.0.0.1";
    p.port = 8080;  // only the status check uses it
    p.targetFolder = folder;
    return p;
}

// Runs one upload as send does, with short waits, recording every report.
struct Upload {
    std::vector<qb::TransferProgress> reports;
    qb::TransferResult result;
    long long tookMs = 0;

    // The constructor does the whole upload and returns when it has ended, so an Upload is
    // complete once it exists. The callback keeps a pointer to this object, which is fine because
    // it is used only during the construction.
    Upload(const qb::DeviceProfile& profile, const qb::OutputFile& file, const WsWaits& waits = fast(),
           const qb::CancelFlag* cancel = nullptr) {
        const qb::ProgressCallback progress = [this](const qb::TransferProgress& p) { reports.push_back(p); };
        const auto start = Clock::now();
        result = runTransfer(file, progress, [&] { return wsUpload(profile, file, progress, cancel, waits); });
        tookMs = msSince(start);
    }
    // 400 ms for READY and 600 ms for the confirmation. The fourth value, the limit for the whole
    // wait for READY, keeps its default.
    static WsWaits fast() { return WsWaits{400, 600, 600}; }
    // -1 stands for no error, because 0 is itself an error kind.
    int errorKind() const { return result.error ? result.error->kind : -1; }
    std::string errorMessage() const { return result.error ? result.error->message : ""; }
    std::vector<qb::TransferProgress> ofPhase(int phase) const {
        std::vector<qb::TransferProgress> out;
        for (const auto& r : reports)
            if (static_cast<int>(r.phase) == phase) out.push_back(r);
        return out;
    }
};

// The seconds a time-out message states ("... within 1.2 s."), or -1.
double statedSeconds(const std::string& message) {
    // " within " has 8 characters and " s." has 3. In "x within 1.2 s.", 15 characters long, the
    // match is at 1, so the number starts at 9 and has 15 - 3 - 1 - 8 = 3 characters. The length
    // test has to come before the comparison, as size() - 3 would wrap around for a shorter text.
    const auto at = message.rfind(" within ");
    if (at == std::string::npos || message.size() < 3 || message.compare(message.size() - 3, 3, " s.") != 0) return -1;
    try {
        return std::stod(message.substr(at + 8, message.size() - 3 - at - 8));
    } catch (const std::exception&) {
        return -1;
    }
}

// A time-out message states the time the wait really took: at least its limit, at most what
// the whole upload took.
void expectStatedWait(const Upload& upload, int limitMs) {
    // The stated time is cut to tenths of a second, so the limit should be a whole number of
    // tenths: 450 ms would read as 0.4 s and fail here. The 1 ms allows for floating-point
    // rounding.
    const double stated = statedSeconds(upload.errorMessage());
    EXPECT_GE(stated * 1000, limitMs - 1) << upload.errorMessage();
    // tookMs is itself cut to whole milliseconds, hence the extra one.
    EXPECT_LE(stated * 1000, upload.tookMs + 1) << upload.errorMessage();
}

class WsTransport : public ::testing::Test {
protected:
    // The port is global to the process, so two of these tests must not run at the same time in
    // one process. A test that needs a second reader calls this again before its next upload.
    void use(FakeWsReader& reader) { setWsUploadPort(reader.port()); }
    // Runs even when an ASSERT has ended the test early, so the next test starts from the default
    // port.
    void TearDown() override { setWsUploadPort(81); }
};

TEST_F(WsTransport, SendsTheFileInFramesAndConfirms) {
    // DONE comes a little later, so the upload reaches its final wait (a DONE that is already
    // there after the last frame ends the send without it).
    FakeWsReader reader([](WsReaderSession& s) {
        s.readStart();
        s.sendText("READY");
        if (!s.receiveBytes(s.startSize)) return;
        s.pause(100);
        s.sendText("DONE");
        s.waitForClose();
    });
    use(reader);
    const auto file = fileOf(40000);
    std::vector<qb::TransferProgress> reports;
    // Goes through the public send with its normal waits; most other tests use Upload with short
    // ones.
    const auto result = CrossPointWsTransport::instance().send(
        profileFor(), file, [&](const qb::TransferProgress& p) { reports.push_back(p); }, nullptr);
    ASSERT_TRUE(result.ok) << result.error->message;
    EXPECT_EQ(result.remotePath, "/Books/Quillbeam/article.epub");
    EXPECT_EQ(result.bytes, 40000u);

    // The log is read only after the session has ended, when the reader's side has taken in the
    // closing frame too.
    ASSERT_TRUE(reader.waitSessions(1));
    const auto log = reader.logs().at(0);
    EXPECT_EQ(log.texts, std::vector<std::string>{"START:article.epub:40000:/Books/Quillbeam"});
    // 2 * 16384 = 32768, which leaves 7232 of the 40000 bytes for the last frame.
    EXPECT_EQ(log.binaryFrames, (std::vector<std::size_t>{16384, 16384, 7232}));
    EXPECT_EQ(log.data, file.data);
    EXPECT_TRUE(log.closeReceived);

    const std::string where = "127.0.0.1:" + std::to_string(reader.port());
    struct Expected {
        int phase;
        std::string message;
        double fraction;
        uint64_t done, total;
    };
    // One report follows each frame, the first after 16384 of 40000 bytes, a fraction of 0.4096.
    // While connecting there is no known share, which is stated as -1 with a total of 0. Only the
    // first upload report carries a message.
    const std::vector<Expected> expected = {
        {kConnecting, "Connecting to " + where, -1, 0, 0},
        {kUploading, "Uploading article.epub", 0, 0, 40000},
        {kUploading, "", 16384 / 40000.0, 16384, 40000},
        {kUploading, "", 32768 / 40000.0, 32768, 40000},
        {kUploading, "", 1, 40000, 40000},
        {kVerifying, "Waiting for the device to confirm", 1, 40000, 40000},
        {kComplete, "Saved as /Books/Quillbeam/article.epub", 1, 40000, 40000},
    };
    ASSERT_EQ(reports.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<int>(reports[i].phase), expected[i].phase);
        EXPECT_EQ(reports[i].message, expected[i].message);
        EXPECT_DOUBLE_EQ(reports[i].fraction, expected[i].fraction);
        EXPECT_EQ(reports[i].done, expected[i].done);
        EXPECT_EQ(reports[i].total, expected[i].total);
    }
}

struct FrameCase {
    std::size_t size;
    std::vector<std::size_t> frames;
};

class WsFrames : public WsTransport, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(WsFrames, SplitsIntoFramesOfAtMost16384Bytes) {
    const auto& c = GetParam();
    FakeWsReader reader(FakeWsReader::standard());
    use(reader);
    const Upload upload(profileFor(), fileOf(c.size));
    ASSERT_TRUE(upload.result.ok) << upload.errorMessage();
    ASSERT_TRUE(reader.waitSessions(1));
    const auto log = reader.logs().at(0);
    EXPECT_EQ(log.binaryFrames, c.frames);
    EXPECT_EQ(log.texts.at(0), "START:article.epub:" + std::to_string(c.size) + ":/Books/Quillbeam");
    if (c.size == 0) {
        // No frame at all: straight to the wait for the confirmation.
        const auto verifying = upload.ofPhase(kVerifying);
        ASSERT_EQ(verifying.size(), 1u);
        // With a total of 0 the fraction cannot come from a division; an empty file counts as
        // fully sent.
        EXPECT_DOUBLE_EQ(verifying[0].fraction, 1.0);
        EXPECT_EQ(verifying[0].done, 0u);
        EXPECT_EQ(verifying[0].total, 0u);
    }
}

// The sizes around the limit: exactly one full frame must not be followed by an empty one, and one
// byte more makes a second frame of 1 byte.
INSTANTIATE_TEST_SUITE_P(Sizes, WsFrames,
                         ::testing::Values(FrameCase{0, {}}, FrameCase{1, {1}}, FrameCase{16384, {16384}},
                                           FrameCase{16385, {16384, 1}}));

TEST_F(WsTransport, SendsTheNormalisedFolderAndReturnsThePathInIt) {
    // The first text is the folder in the START line, the second the path given back to the
    // caller. The folder is the last field of START, so a colon in it does no harm, unlike one in
    // the file name.
    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> table = {
        {"Books//Quillbeam", {"/Books/Quillbeam", "/Books/Quillbeam/a.txt"}},
        {"", {"/", "/a.txt"}},
        {"\\News\\ Today \\", {"/News/Today", "/News/Today/a.txt"}},
        {"/odd:folder/", {"/odd:folder", "/odd:folder/a.txt"}},
    };
    for (const auto& [folder, want] : table) {
        SCOPED_TRACE(folder);
        FakeWsReader reader(FakeWsReader::standard());
        use(reader);
        const Upload upload(profileFor(folder), fileOf(10, "a.txt"));
        ASSERT_TRUE(upload.result.ok) << upload.errorMessage();
        EXPECT_EQ(upload.result.remotePath, want.second);
        ASSERT_TRUE(reader.waitSessions(1));
        EXPECT_EQ(reader.logs().at(0).texts.at(0), "START:a.txt:10:" + want.first);
    }
}

TEST_F(WsTransport, RefusesFileNamesTheProtocolCannotCarry) {
    FakeWsReader reader(FakeWsReader::standard());
    use(reader);
    for (const std::string name : {"a:b.epub", "a\nb.epub", "a\rb.epub"}) {
        const Upload upload(profileFor(), fileOf(10, name));
        EXPECT_FALSE(upload.result.ok);
        EXPECT_EQ(upload.errorKind(), kDevice);
        EXPECT_EQ(upload.errorMessage(),
                  "The file name contains \":\" or a line break. The WebSocket protocol cannot send it.");
        // The name is checked before the connecting report, and the connection count below
        // confirms that the reader was never contacted.
        ASSERT_EQ(upload.reports.size(), 1u);  // only the failed report
        EXPECT_EQ(static_cast<int>(upload.reports[0].phase), kFailed);
    }
    EXPECT_EQ(reader.connections(), 0u);
}

TEST_F(WsTransport, ReadyIsTrimmedButCaseSensitive) {
    FakeWsReader spaced([](WsReaderSession& s) {
        s.readStart();
        s.sendText("  READY\r\n");
        s.receiveBytes(s.startSize);
        s.sendText("DONE");
        s.waitForClose();
    });
    use(spaced);
    EXPECT_TRUE(Upload(profileFor(), fileOf(100)).result.ok);

    FakeWsReader lower([](WsReaderSession& s) {
        s.readStart();
        // In lower case this is no READY but just another reply, so the upload ends by its time
        // limit. The connection is still closed with a proper closing frame.
        s.sendText("ready");
        s.waitForClose();
    });
    use(lower);
    const Upload upload(profileFor(), fileOf(100));
    EXPECT_EQ(upload.errorKind(), kNotFound);
    EXPECT_EQ(upload.errorMessage().rfind("127.0.0.1:" + std::to_string(lower.port()) + " did not answer READY within ", 0),
              0u);
    expectStatedWait(upload, 400);
    EXPECT_GE(upload.tookMs, 400);
    ASSERT_TRUE(lower.waitSessions(1));
    EXPECT_TRUE(lower.logs().at(0).closeReceived);
}

TEST_F(WsTransport, EveryOtherReplyRestartsTheReadyWait) {
    // Each pause of 300 ms stays under the 400 ms wait, but together they make 900 ms. The upload
    // can succeed only if the two early replies each restart the wait.
    FakeWsReader reader([](WsReaderSession& s) {
        s.readStart();
        s.pause(300);
        s.sendText("PROGRESS:0");
        s.pause(300);
        s.sendText("DONE");  // before READY: changes nothing
        s.pause(300);
        s.sendText("READY");
        s.receiveBytes(s.startSize);
        s.sendText("DONE");
        s.waitForClose();
    });
    use(reader);
    const Upload upload(profileFor(), fileOf(5000));
    ASSERT_TRUE(upload.result.ok) << upload.errorMessage();
    EXPECT_GE(upload.tookMs, 900);
    ASSERT_TRUE(reader.waitSessions(1));
    EXPECT_EQ(reader.logs().at(0).data.size(), 5000u);
}

TEST_F(WsTransport, AReaderThatChatsButNeverSaysReadyFailsAtTheWholeWait) {
    // A progress reply every 100 ms for 8 s: each restarts the short wait, none the whole one.
    FakeWsReader reader([](WsReaderSession& s) {
        s.readStart();
        s.chat("PROGRESS:0", 100, 8000);
    });
    use(reader);
    // The fourth value limits the whole wait for READY to 1.2 s, three times the wait between two
    // replies.
    const Upload upload(profileFor(), fileOf(1000), WsWaits{400, 600, 600, 1200});
    EXPECT_EQ(upload.errorKind(), kNotFound);
    EXPECT_EQ(upload.errorMessage().rfind("127.0.0.1:" + std::to_string(reader.port()) + " did not answer READY within ", 0),
              0u);
    expectStatedWait(upload, 1200);
    EXPECT_TRUE(upload.ofPhase(kUploading).empty());
    EXPECT_GE(upload.tookMs, 1200);
    // Well below the 8 s of chatter, so the limit must have ended the upload and not the reader
    // falling silent.
    EXPECT_LT(upload.tookMs, 4000);
    reader.stop();
}

TEST_F(WsTransport, FramesThatAreNoReplyNeverHoldAWaitPastItsLimit) {
    // Raw frames as a reader sends them: pings (answered inside the frame reader), one-byte
    // binary frames, and a text message that never ends, in empty continuation frames.
    struct Flood {
        const char* name;
        std::string first, repeated;
    };
    // The bytes are WebSocket frame headers: 89 is a complete ping, 82 a complete binary frame
    // with a length of 1, 01 the start of a text message with more to come, and 00 a continuation
    // that is not the last either. The lengths are given explicitly because a string built from
    // the literal alone would end at the first zero byte.
    const std::vector<Flood> floods = {
        {"pings", "", std::string("\x89\x00", 2)},
        {"binary frames", "", std::string("\x82\x01x", 3)},
        {"empty continuations", std::string("\x01\x00", 2), std::string("\x00\x00", 2)},
    };
    // The 5000 ms lie above the bound of 3500 ms checked below, so a wait that ends by that value
    // fails the test.
    const WsWaits waits{400, 600, 5000, 1200};
    for (const auto& flood : floods) {
        for (const bool afterReady : {false, true}) {
            SCOPED_TRACE(std::string(flood.name) + (afterReady ? " after READY" : " before READY"));
            // The flood lasts 8 s: a wait that does not end at its limit ends with it.
            FakeWsReader reader([&flood, afterReady](WsReaderSession& s) {
                s.readStart();
                if (afterReady) s.sendText("READY");
                s.flood(flood.first, flood.repeated, 8000);
            });
            use(reader);
            const Upload upload(profileFor(), fileOf(40000), waits);
            EXPECT_LT(upload.tookMs, 3500);
            if (afterReady) {
                // The reader never reads the file here. The 40000 bytes still fit into the
                // connection's buffers, so the frames go out and the upload gets as far as the
                // final wait.
                EXPECT_EQ(upload.errorKind(), kDevice);
                EXPECT_EQ(upload.errorMessage().rfind("The device did not confirm the upload within ", 0), 0u)
                    << upload.errorMessage();
                expectStatedWait(upload, waits.doneMs);
            } else {
                EXPECT_EQ(upload.errorKind(), kNotFound);
                EXPECT_EQ(upload.errorMessage().rfind("127.0.0.1:" + std::to_string(reader.port()) +
                                                          " did not answer READY within ",
                                                      0),
                          0u)
                    << upload.errorMessage();
                expectStatedWait(upload, waits.readyMs);
                EXPECT_TRUE(upload.ofPhase(kUploading).empty());
            }
            reader.stop();
        }
    }
}

TEST_F(WsTransport, AReaderThatTakesTheFileATrickleAtATimeFailsAtTheUploadLimit) {
    // 8 MiB may take 60 + 2048 "seconds" of 1 ms here: about 2.1 s.
    const ScopedUploadTuning tuning(UploadTuning{std::chrono::milliseconds(1)});
    // 50 KiB/s keeps the stall detector content; after 8 s the reader gives up.
    FakeWsReader reader(
        [](WsReaderSession& s) {
            s.readStart();
            s.sendText("READY");
            // 1 KiB every 20 ms makes 400 KiB in 8 s, only a small part of the 8 MiB, so the
            // reader is never near the end of the file.
            for (int i = 0; i < 400; ++i) {
                if (!s.receivePart(1024)) return;
                s.pause(20);
            }
            s.drop();
        },
        {4096});
    use(reader);
    const Upload upload(profileFor(), fileOf(8u << 20), WsWaits{400, 600, 30000});
    EXPECT_EQ(upload.errorKind(), kDevice);
    EXPECT_EQ(upload.errorMessage(), "The device took the file too slowly over the WebSocket.");
    EXPECT_GE(upload.tookMs, 2000);
    // Below the 8 s after which the reader drops the connection, so the error comes from the limit
    // on the sending side.
    EXPECT_LT(upload.tookMs, 6000);
    reader.stop();
}

TEST_F(WsTransport, MissingReadyFailsAfterTheWait) {
    // The reader accepts the connection but does not react to START at all.
    FakeWsReader reader([](WsReaderSession& s) { s.waitForClose(); });
    use(reader);
    const Upload upload(profileFor(), fileOf(10));
    EXPECT_EQ(upload.errorKind(), kNotFound);
    EXPECT_GE(upload.tookMs, 400);
    EXPECT_LT(upload.tookMs, 3000);
}

TEST_F(WsTransport, DoneBeforeTheWholeFileIsNoSuccess) {
    // The reader confirms after the first frame while the rest is still on its way.
    FakeWsReader reader(
        [](WsReaderSession& s) {
            s.readStart();
            s.sendText("READY");
            s.receivePart(16384);
            s.sendText("DONE");
            s.pause(300);
            s.waitForClose();
        },
        {4096});
    use(reader);
    // 16 MiB against the 16384 bytes the reader has taken, so DONE arrives while most of the file
    // is still unsent.
    const Upload upload(profileFor(), fileOf(16u << 20));
    EXPECT_FALSE(upload.result.ok);
    EXPECT_EQ(upload.errorKind(), kDevice);
    // The byte count that follows depends on how much had gone out by then, so only the fixed part
    // is compared.
    EXPECT_NE(upload.errorMessage().find("The device confirmed the upload after only "), std::string::npos)
        << upload.errorMessage();
    EXPECT_TRUE(upload.result.remotePath.empty());
}

struct ErrorCase {
    std::string reply;
    int kind;
    std::string message;
};

class WsErrorReplies : public WsTransport, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(WsErrorReplies, FailTheSendWithTheDevicesWords) {
    const auto& c = GetParam();
    // c is captured by reference, which holds because the parameter outlives the reader.
    FakeWsReader reader([&](WsReaderSession& s) {
        s.readStart();
        s.sendText("READY");
        s.receiveBytes(s.startSize);
        s.sendText(c.reply);
        s.waitForClose();
    });
    use(reader);
    const Upload upload(profileFor(), fileOf(3000));
    EXPECT_FALSE(upload.result.ok);
    EXPECT_EQ(upload.errorKind(), c.kind);
    EXPECT_EQ(upload.errorMessage(), c.message);
    ASSERT_TRUE(reader.waitSessions(1));
    // After an error from the device the connection is closed properly and not just dropped.
    EXPECT_TRUE(reader.logs().at(0).closeReceived);
}

// The word "exists" in any letter case makes the error one about an existing file. The text after
// the first colon is kept with its own colons and trimmed; if it is blank or there is no colon,
// the message says "unknown error". "ERRORS happen" shows that the prefix ERROR is enough. In the
// last case 01, 7F and the escape character are dropped and the tab becomes a space, which leaves
// two spaces in a row.
INSTANTIATE_TEST_SUITE_P(
    Table, WsErrorReplies,
    ::testing::Values(
        ErrorCase{"ERROR:File already EXISTS", kExists, "The device reported an error: File already EXISTS"},
        ErrorCase{"ERROR", kDevice, "The device reported an error: unknown error"},
        ErrorCase{"ERROR:   ", kDevice, "The device reported an error: unknown error"},
        ErrorCase{"ERROR: SD card: full ", kDevice, "The device reported an error: SD card: full"},
        ErrorCase{"ERRORS happen", kDevice, "The device reported an error: unknown error"},
        ErrorCase{"ERROR:disk\x01 \x7f\tfull\x1b[0m", kDevice, "The device reported an error: disk  full[0m"}));

TEST(WsErrorText, DeviceTextIsMadeSafeForTheScreenAndJson) {
    try {
        (void)wsReadReply("ERROR:bad \xff\xfe name\x07", nullptr, 10);
        FAIL() << "no error";
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind, kDevice);
        EXPECT_EQ(e.message, "The device reported an error: bad \xEF\xBF\xBD\xEF\xBF\xBD name");
    }
}

TEST_F(WsTransport, ErrorBeforeReadyFailsAtOnce) {
    FakeWsReader reader([](WsReaderSession& s) {
        s.readStart();
        s.sendText("ERROR:no space");
        s.waitForClose();
    });
    use(reader);
    const Upload upload(profileFor(), fileOf(3000));
    EXPECT_EQ(upload.errorMessage(), "The device reported an error: no space");
    // No upload report means that no frame was started. An error reply ends the wait for READY
    // without running down its time.
    EXPECT_TRUE(upload.ofPhase(kUploading).empty());
}

TEST_F(WsTransport, ProgressRepliesDoNotExtendTheFinalWait) {
    FakeWsReader reader([](WsReaderSession& s) {
        s.readStart();
        s.sendText("READY");
        s.receiveBytes(s.startSize);
        // The replies go on for 2 s, far beyond the 600 ms of the final wait. They may be reported
        // as progress, but the time limit keeps running.
        for (int i = 0; i < 20; ++i) {
            s.sendText("PROGRESS:" + std::to_string(s.startSize));
            s.pause(100);
        }
        s.waitForClose();
    });
    use(reader);
    const Upload upload(profileFor(), fileOf(2000));
    EXPECT_EQ(upload.errorKind(), kDevice);
    EXPECT_EQ(upload.errorMessage().rfind("The device did not confirm the upload within ", 0), 0u);
    expectStatedWait(upload, 600);
    EXPECT_GE(upload.tookMs, 600);
    // Less than the 2 s of progress replies, so an upload that waited until they stopped would
    // fail here.
    EXPECT_LT(upload.tookMs, 1800);
}

TEST_F(WsTransport, ReaderThatClosesOrDropsInsteadOfConfirmingFails) {
    // A closing frame and a broken connection lead to the same message, because the missing
    // confirmation is what counts for the user.
    for (const bool politely : {true, false}) {
        FakeWsReader reader([politely](WsReaderSession& s) {
            s.readStart();
            s.sendText("READY");
            s.receiveBytes(s.startSize);
            if (politely)
                s.sendClose();
            else
                s.drop();
        });
        use(reader);
        const Upload upload(profileFor(), fileOf(2000));
        EXPECT_FALSE(upload.result.ok);
        EXPECT_EQ(upload.errorKind(), kDevice);
        EXPECT_EQ(upload.errorMessage(), "The device closed the connection before it confirmed the upload.");
    }
}

TEST_F(WsTransport, ConnectionDroppedMidUploadIsNoSuccess) {
    FakeWsReader reader([](WsReaderSession& s) {
        s.readStart();
        s.sendText("READY");
        s.receivePart(100000);
        s.drop();
    });
    use(reader);
    const Upload upload(profileFor(), fileOf(8u << 20));
    EXPECT_FALSE(upload.result.ok);
    EXPECT_EQ(upload.errorKind(), kDevice);
    // Either text is right, depending on whether the upload meets the broken connection while
    // writing a frame or while looking for replies.
    EXPECT_TRUE(upload.errorMessage().rfind("The WebSocket send failed: ", 0) == 0 ||
                upload.errorMessage() == "The device closed the connection before it confirmed the upload.")
        << upload.errorMessage();
    EXPECT_EQ(static_cast<int>(upload.reports.back().phase), kFailed);
}

TEST_F(WsTransport, ReaderThatStopsReadingFailsTheSend) {
    FakeWsReader reader(
        [](WsReaderSession& s) {
            s.readStart();
            s.sendText("READY");
            s.stall();
        },
        {4096});
    use(reader);
    // 24 MiB is meant to be more than the buffers on both sides can take in, so that sending
    // really comes to a halt.
    const Upload upload(profileFor(), fileOf(24u << 20));
    EXPECT_EQ(upload.errorKind(), kDevice);
    EXPECT_EQ(upload.errorMessage(), "The device stopped taking data over the WebSocket.");
    reader.stop();
}

TEST_F(WsTransport, CancelEndsTheSendPromptlyWhereverItWaits) {
    struct Where {
        const char* name;
        FakeWsReader::Behaviour behaviour;
    };
    // One script for each place where an upload can block: waiting for READY, writing to a full
    // connection, and waiting for DONE.
    const std::vector<Where> table = {
        {"waiting for READY", [](WsReaderSession& s) { s.waitForClose(); }},
        {"sending to a stalled reader",
         [](WsReaderSession& s) {
             s.readStart();
             s.sendText("READY");
             s.stall();
         }},
        {"waiting for DONE",
         [](WsReaderSession& s) {
             s.readStart();
             s.sendText("READY");
             s.receiveBytes(s.startSize);
             s.waitForClose();
         }},
    };
    for (const auto& where : table) {
        SCOPED_TRACE(where.name);
        FakeWsReader reader(where.behaviour, {4096});
        use(reader);
        qb::CancelFlag cancel{false};
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            cancel.store(true);
        });
        // Only the name "sending to a stalled reader" starts with an s, and only that case needs a
        // file too big for the buffers. The waits of 5 and 30 s are far longer than the test
        // allows, so a time limit cannot be what ends the upload.
        const Upload upload(profileFor(), fileOf(where.name[0] == 's' ? 24u << 20 : 1000),
                            WsWaits{5000, 30000, 30000}, &cancel);
        // The thread uses the local flag, so it has to end before the flag goes out of scope.
        later.join();
        EXPECT_EQ(upload.errorKind(), kCancelled);
        EXPECT_EQ(upload.errorMessage(), "The transfer was cancelled.");
        // 200 ms until the flag is set plus 1.5 s for the upload to notice it and close.
        EXPECT_LT(upload.tookMs, 200 + 1500);
        reader.stop();
    }
}

TEST_F(WsTransport, CancelledBeforeTheStartConnectsNowhere) {
    FakeWsReader reader(FakeWsReader::standard());
    use(reader);
    qb::CancelFlag cancel{true};
    const Upload upload(profileFor(), fileOf(10), Upload::fast(), &cancel);
    EXPECT_EQ(upload.errorKind(), kCancelled);
    // The flag is looked at before the connection is opened, not just during the waits.
    EXPECT_EQ(reader.connections(), 0u);
}

TEST(WsWaitText, WholeSecondsAndTenthsBelowTen) {
    // Times are cut and never rounded up: 9999 ms is 99 whole tenths and reads 9.9 s, not 10 s. A
    // zero tenth is left out, as in 5099 giving 5 s, and from 10 s on the tenths go altogether. A
    // negative time counts as 0.
    const std::vector<std::pair<int64_t, std::string>> table = {
        {0, "0 s"}, {99, "0 s"}, {400, "0.4 s"}, {5000, "5 s"}, {5099, "5 s"}, {5100, "5.1 s"},
        {9999, "9.9 s"}, {10000, "10 s"}, {30049, "30 s"}, {305000, "305 s"}, {-5, "0 s"},
    };
    for (const auto& [ms, text] : table) EXPECT_EQ(waitedText(ms), text) << ms;
}

// --- Replies one by one ---------------------------------------------------------------------

struct ReplyCase {
    // The reply, whether it confirms the upload, and whether it leads to a report. The two numbers
    // are compared only if a report is expected.
    std::string reply;
    bool done;
    bool reports;
    uint64_t reportedDone;
    uint64_t reportedTotal;
};

// Needs no reader and no port, so it does not build on the WsTransport fixture.
class WsReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(WsReplies, ReadOneReply) {
    const auto& c = GetParam();
    std::vector<qb::TransferProgress> reports;
    // The 2000 is the size of the file, used as the total when the reply does not state a usable
    // one.
    const bool done = wsReadReply(c.reply, [&](const qb::TransferProgress& p) { reports.push_back(p); }, 2000);
    EXPECT_EQ(done, c.done);
    ASSERT_EQ(reports.size(), c.reports ? 1u : 0u);
    if (c.reports) {
        EXPECT_EQ(static_cast<int>(reports[0].phase), kVerifying);
        EXPECT_EQ(reports[0].message, "Waiting for the device to confirm");
        EXPECT_DOUBLE_EQ(reports[0].fraction, 1.0);
        EXPECT_EQ(reports[0].done, c.reportedDone);
        EXPECT_EQ(reports[0].total, c.reportedTotal);
    }
}

// Progress is reported only once the device claims the whole file. The total is the second number,
// or the file size of 2000 if there is none or it is 0: 500:500 is reported, 499:500 and 1000 are
// not. A leading blank and trailing letters are tolerated, as in " 2500x". A second colon with
// nothing after it makes the reply invalid, and so does a number beyond 64 bits, while the largest
// 64-bit value is still accepted.
INSTANTIATE_TEST_SUITE_P(Table, WsReplies,
                         ::testing::Values(ReplyCase{"DONE", true, false, 0, 0}, ReplyCase{"READY", false, false, 0, 0},
                                           ReplyCase{"done", false, false, 0, 0},
                                           ReplyCase{"PROGRESS:1000", false, false, 0, 0},
                                           ReplyCase{"PROGRESS:2000", false, true, 2000, 2000},
                                           ReplyCase{"PROGRESS: 2500x", false, true, 2500, 2000},
                                           ReplyCase{"PROGRESS:500:500", false, true, 500, 500},
                                           ReplyCase{"PROGRESS:499:500", false, false, 0, 0},
                                           ReplyCase{"PROGRESS:2000:0", false, true, 2000, 2000},
                                           ReplyCase{"PROGRESS:abc", false, false, 0, 0},
                                           ReplyCase{"PROGRESS:", false, false, 0, 0},
                                           ReplyCase{"PROGRESS:3000:", false, false, 0, 0},
                                           ReplyCase{"PROGRESS:99999999999999999999", false, false, 0, 0},
                                           ReplyCase{"PROGRESS:18446744073709551615", false, true,
                                                     18446744073709551615ull, 2000}));

// --- Port, hints and probe ------------------------------------------------------------------

TEST(WsTransportSetup, UploadPortAndHints) {
    EXPECT_EQ(wsUploadPort(), 81);
    // 0 and 65536 lie just outside the valid ports and leave 81 in force. 65535 is the highest one
    // accepted.
    setWsUploadPort(0);
    EXPECT_EQ(wsUploadPort(), 81);
    setWsUploadPort(65536);
    EXPECT_EQ(wsUploadPort(), 81);
    setWsUploadPort(65535);
    EXPECT_EQ(wsUploadPort(), 65535);
    // This test has no fixture to put the port back, so it does so itself for the tests that
    // follow.
    setWsUploadPort(81);

    auto& t = CrossPointWsTransport::instance();
    EXPECT_EQ(&t, &CrossPointWsTransport::instance());
    EXPECT_EQ(t.methodIndex(), 2);
    EXPECT_TRUE(t.isAvailable());
    const auto hints = t.hints();
    ASSERT_EQ(hints.size(), 2u);
    EXPECT_EQ(hints[0], "The device must show the File Transfer screen and be on the same network as this computer.");
    EXPECT_EQ(hints[1], "The WebSocket upload uses port 81. The port in the profile is used only for the status check.");
}

class WsProbe : public WsTransport {};

TEST_F(WsProbe, PutsTheUploadPortIntoTheStatus) {
    qbtest::FakeReaderHttp http;
    // The device claims port 9999, but the probe has to show the port it really uses for uploads.
    // The profile points at the HTTP server, while the upload port leads to the scripted WebSocket
    // reader.
    http.setStatusReply(200, R"({"version":"1.0","wsPort":9999,"mode":"STA"})");
    http.start();
    FakeWsReader reader([](WsReaderSession& s) { s.waitForClose(); });
    use(reader);
    auto profile = http.profile();
    profile.method = qb::TransportMethod::crosspointWs;
    const auto result = CrossPointWsTransport::instance().probe(profile);
    ASSERT_TRUE(result.ok) << result.error->message;
    EXPECT_FALSE(result.error.has_value());
    EXPECT_GE(result.latencyMs, 0);
    EXPECT_EQ(result.info, R"({"mode":"STA","version":"1.0","wsPort":)" + std::to_string(reader.port()) + "}");
    ASSERT_TRUE(reader.waitSessions(1));
    // The probe opens a WebSocket connection only to see that it is answered, and closes it
    // properly without sending a file.
    EXPECT_TRUE(reader.logs().at(0).closeReceived);
}

TEST_F(WsProbe, StatusWithoutWebSocketServiceFails) {
    qbtest::FakeReaderHttp http;
    http.start();
    setWsUploadPort(qbtest::closedLoopbackPort());
    auto profile = http.profile();
    // Fetched separately, to have the plain status text to compare with the probe's answer below.
    const auto status = qb::net::fetchDeviceStatus(profile);
    ASSERT_TRUE(status.ok);
    const auto result = CrossPointWsTransport::instance().probe(profile);
    EXPECT_FALSE(result.ok);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->kind, static_cast<int>(qb::TransferErrorKind::network));
    EXPECT_NE(result.error->message.find("(WebSocket port "), std::string::npos);
    // The status that was already read is kept although the probe as a whole has failed, so the
    // caller can still show what the device said.
    EXPECT_EQ(result.info, status.info);
    EXPECT_GE(result.latencyMs, 0);
}

TEST_F(WsProbe, FailedStatusIsReturnedUnchanged) {
    qbtest::FakeReaderHttp http;
    http.setStatusReply(500, "{}");
    http.start();
    FakeWsReader reader([](WsReaderSession& s) { s.waitForClose(); });
    use(reader);
    const auto result = CrossPointWsTransport::instance().probe(http.profile());
    EXPECT_FALSE(result.ok);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->kind, kDevice);
    // Without a good status the probe stops early and does not try the WebSocket port at all.
    EXPECT_EQ(reader.connections(), 0u);
}

}  // namespace
