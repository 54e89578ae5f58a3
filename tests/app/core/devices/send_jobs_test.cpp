// Sending the current article and built files from the application core to readers of every
// kind (the fake CrossPoint reader over HTTP and WebSocket, rclone's WebDAV server, a folder),
// with the send state the window draws, the library's transfer records and explained failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "../app_test_support.h"
#include "../send_test_support.h"
#include "app/core/app.h"
#include "app/core/clock.h"
#include "app/core/devices/device_actions.h"
#include "app/core/devices/send_jobs.h"
#include "app/core/labels.h"
#include "net/crosspoint_ws_transport.h"
#include "net/explain_error.h"
#include "output/file_names.h"
#include "store/data_dir_fixture.h"
#include "store/library_store.h"
#include "support/fake_reader_http.h"
#include "support/fake_ws_reader.h"
#include "support/http_server.h"
#include "support/mount_namespace.h"
#include "support/test_images.h"
#include "support/test_readers.h"
#include "support/webdav_server.h"
#include "support/zip_reader.h"

namespace {

using apptest::drain;
using apptest::drainWatching;
using apptest::logHas;
using apptest::sampleArticle;
using apptest::storeAndChoose;
using qb::DeviceProfile;
using qb::TransferPhase;
using qb::app::App;
using qb::app::JobKind;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Gives each test one App on top of the data directory fixture. Tests that walk through a table of
// cases build an App per case instead, so that toasts, log lines and send state from one case
// cannot satisfy the checks of the next.
class SendJobsTest : public storetest::DataDirTest {
protected:
    App app;

    void loadArticle(qb::Article article) { app.setArticle(std::move(article), {}); }

    // The one record the library holds for the current article.
    qb::TransferRecord onlyRecord() {
        // Reads the entry back from the library store rather than from the App, so the record is
        // known to have been saved.
        const auto entry = qb::store::loadLibraryEntry(app.article->id);
        EXPECT_TRUE(entry.has_value());
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // one. The failure is added by hand and an empty record goes back, which also keeps
        // transfers[0] from being read on an empty list.
        if (!entry || entry->transfers.size() != 1) {
            ADD_FAILURE() << "expected one transfer record";
            return {};
        }
        return entry->transfers[0];
    }
};

// The parameter is the name of a reader kind. It chooses the reader to build and is also the word
// expected after "via" in the log.
class SendToEveryReader : public SendJobsTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SendToEveryReader, ArticleArrivesWithProgressRecordAndConnectionMark) {
    const auto reader = qbtest::makeTestReader(GetParam());
    if (!reader) GTEST_SKIP() << "SKIPPED LOUDLY: rclone is not installed";
    const DeviceProfile device = storeAndChoose(app, reader->profile());
    loadArticle(sampleArticle());

    qb::app::jobSend(app);
    ASSERT_EQ(app.jobs.size(), 1u);
    const auto ctl = app.jobs.front();
    EXPECT_EQ(ctl->name, "Send to " + device.name);
    // Nothing has been pumped yet, so jobSend itself must have set this state before returning.
    // The fraction of -1 means that no share is known while the book is being built.
    EXPECT_EQ(app.sendProgress.phase, TransferPhase::connecting);
    EXPECT_EQ(app.sendProgress.message, "Building file");
    EXPECT_EQ(app.sendProgress.fraction, -1.0);

    std::vector<qb::TransferProgress> seen;
    // Takes a copy of the progress at each step of the drain, because the App keeps just the
    // latest value and the upload phase would be gone by the end.
    drainWatching(app, [&] { seen.push_back(app.sendProgress); });

    const std::string fileName = "Rivers of the North.epub";
    const std::string remote = "/Books/Quillbeam/" + fileName;
    const auto arrived = reader->received(remote);
    ASSERT_TRUE(arrived.has_value()) << "nothing arrived at " << remote;
    // Zip files begin with "PK", and the mimetype member is what marks the zip as an EPUB.
    // Together they show that a whole book arrived and not merely a file of the right name.
    EXPECT_EQ(arrived->substr(0, 2), "PK");
    EXPECT_EQ(qbtest::zipMember(*arrived, "mimetype"), "application/epub+zip");
    const std::string size = qb::app::formatBytes(arrived->size());

    // The pill went through a measured upload and ended on the result.
    ASSERT_FALSE(seen.empty());
    // One measured upload state is enough, since how many are seen depends on timing. The lower
    // bound of 0 rules out the -1 of an unknown share.
    const bool uploadShown = std::any_of(seen.begin(), seen.end(), [](const qb::TransferProgress& p) {
        return p.phase == TransferPhase::uploading && p.fraction >= 0.0 && p.fraction <= 1.0;
    });
    EXPECT_TRUE(uploadShown);
    EXPECT_EQ(seen.back().phase, TransferPhase::complete);
    EXPECT_EQ(app.sendProgress.phase, TransferPhase::complete);
    EXPECT_EQ(app.sendProgress.fraction, 1.0);
    EXPECT_EQ(app.sendProgress.message, "Saved as " + remote);
    EXPECT_EQ(ctl->progress.load(), 1.0f);
    EXPECT_EQ(app.sendStatus, "Sent " + fileName + " (" + size + ").");
    EXPECT_EQ(app.sendDetail, "");
    EXPECT_FALSE(app.lastVoduZiror.has_value());
    ASSERT_FALSE(app.toasts.empty());
    // The toast kinds seen in these tests are 0 for a finished send, 1 for a refused start and 2
    // for a failed send.
    EXPECT_EQ(app.toasts.back().kind, 0);
    EXPECT_EQ(app.toasts.back().text, "sent " + fileName + " to " + device.name + " (" + size + ")");

    EXPECT_TRUE(logHas(app, "Start: Send to " + device.name));
    EXPECT_TRUE(logHas(app, "Sent: " + remote + " (" + size + ")."));
    const std::string via = " to " + device.name + " via " + GetParam() + " at " + device.host + ":" +
                            std::to_string(device.port);
    // The line is matched by its start and its end, which leaves the size in the middle open. The
    // length check must come before the compare: the subtraction is unsigned, so a line shorter
    // than the ending would wrap round to a huge position and make compare throw.
    EXPECT_TRUE(std::any_of(app.log.begin(), app.log.end(), [&](const qb::app::LogLine& l) {
        return l.text.rfind("Send " + fileName + " (", 0) == 0 && l.text.size() > via.size() &&
               l.text.compare(l.text.size() - via.size(), via.size(), via) == 0;
    })) << "no start line ending in" << via;

    const qb::TransferRecord record = onlyRecord();
    EXPECT_TRUE(record.ok);
    EXPECT_EQ(record.articleId, app.article->id);
    EXPECT_EQ(record.deviceId, device.id);
    EXPECT_EQ(record.deviceName, device.name);
    EXPECT_EQ(record.method, device.method);
    EXPECT_EQ(record.format, qb::OutputFormat::epub);
    EXPECT_EQ(record.fileName, fileName);
    // For a successful send the record holds the bytes transferred, here equal to what the reader
    // got. A failed send records the size of the built file instead.
    EXPECT_EQ(record.bytes, arrived->size());
    EXPECT_EQ(record.error, "");
    const auto entry = qb::store::loadLibraryEntry(app.article->id);
    EXPECT_EQ(entry->fileName, fileName);
    EXPECT_EQ(entry->article.title, "Rivers of the North");

    // The stored device now counts as confirmed, and the App re-read it.
    ASSERT_EQ(app.devices.size(), 1u);
    EXPECT_FALSE(app.devices[0].lastConnectedAt.empty());
}

INSTANTIATE_TEST_SUITE_P(Readers, SendToEveryReader, ::testing::ValuesIn(qbtest::testReaderKinds()),
                         [](const auto& info) {
                             std::string name = info.param;
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's test name, so a kind spelled "a-b" becomes "a_b".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// What the window shows of a failed send, checked the same way for every cause.
void expectExplainedFailure(const App& app, int kind, const std::string& message) {
    // Compares the failure state, explanation, log and toast with each other, so the wording can
    // change without touching the tests. An ASSERT in here leaves this helper but not the calling
    // test, which goes on with its own checks.
    EXPECT_EQ(app.sendProgress.phase, TransferPhase::failed);
    ASSERT_TRUE(app.lastVoduZiror.has_value());
    EXPECT_EQ(app.lastVoduZiror->kind, kind);
    // An empty expected message matches any text. Cases use that where just the kind of the
    // failure matters.
    EXPECT_THAT(app.lastVoduZiror->message, HasSubstr(message));
    EXPECT_EQ(app.sendProgress.message, app.lastVoduZiror->message);
    EXPECT_EQ(app.sendStatus, "");
    // The explanation is worked out again from the stored error and the method of the last send,
    // since the advice can differ by method.
    const auto explained = qb::net::explainTransferError(*app.lastVoduZiror, app.lastSendMethod);
    EXPECT_THAT(app.sendDetail, StartsWith(explained.title + "\n"));
    // The error's own words, once, unless they only say the title again.
    const std::string& said = app.lastVoduZiror->message;
    const std::size_t at = app.sendDetail.find(said);
    // Both sides are booleans: the message must be present exactly when it differs from the title
    // plus a full stop. With the title "The device refused access" and the message "Wrong
    // password." both are true, so the words have to appear.
    EXPECT_EQ(at != std::string::npos, said != explained.title + ".") << app.sendDetail;
    if (at != std::string::npos) {
        // The search starts one character past the first hit, so a second copy anywhere later in
        // the text fails the test.
        EXPECT_EQ(app.sendDetail.find(said, at + 1), std::string::npos) << app.sendDetail;
    }
    // The first hint is checked here and the last one in the log below, so a list cut short at
    // either end is noticed.
    EXPECT_THAT(app.sendDetail, HasSubstr("\nWhat you can do:\n- " + explained.hints.front()));
    EXPECT_TRUE(logHas(app, "Send failed: " + qb::net::errorKindKey(kind) + ": " + app.lastVoduZiror->message));
    EXPECT_TRUE(logHas(app, "Send failed: " + explained.title));
    EXPECT_TRUE(logHas(app, "  reason: " + explained.detail.front()));
    EXPECT_TRUE(logHas(app, "  try: " + explained.hints.back()));
    ASSERT_FALSE(app.toasts.empty());
    EXPECT_EQ(app.toasts.back().kind, 2);
    EXPECT_EQ(app.toasts.back().text, "send failed: " + explained.detail.front());
}

TEST_F(SendJobsTest, FailuresAreExplainedAndStillRecorded) {
    struct Case {
        const char* name;
        // Each case owns a different type of reader. A shared_ptr<void> can hold them all and
        // still runs the right destructor, and it is null where no reader is needed.
        std::function<std::shared_ptr<void>(DeviceProfile&)> setUp;  // keeps the reader alive
        int kind;
        std::string message;
    };
    const bool rclone = qbtest::WebDavServer::available();
    const std::vector<Case> cases = {
        {"refused",
         [](DeviceProfile& p) {
             p.name = "Gone";
             p.host = "127.0.0.1";
             // Nothing listens on this port, so the connection itself is refused and no reader has
             // to be kept alive.
             p.port = qbtest::closedLoopbackPort();
             p.method = qb::TransportMethod::crosspointHttp;
             return nullptr;
         },
         0, ""},
        {"wrong credentials",
         [](DeviceProfile& p) -> std::shared_ptr<void> {
             auto root = std::make_shared<qbtest::TempDir>();
             auto dav = std::make_shared<qbtest::WebDavServer>(root->str(),
                                                                qbtest::WebDavServer::Options{"reader", "secret", false});
             p.name = "Locked";
             p.host = dav->host();
             p.port = dav->port();
             p.method = qb::TransportMethod::webdav;
             p.username = "reader";
             p.password = "wrong";
             // The server needs its root directory for as long as it runs, so both are kept
             // together. A pair destroys its second member first, which takes the server down
             // before the directory.
             return std::make_shared<std::pair<decltype(root), decltype(dav)>>(root, dav);
         },
         2, ""},
        {"reader error",
         [](DeviceProfile& p) -> std::shared_ptr<void> {
             auto reader = std::make_shared<qbtest::FakeReaderHttp>();
             reader->start();
             // The reader is reachable and answers other requests as usual; just the upload fails.
             // The body of its reply must come through as the error message.
             reader->overrideRoute("POST", "/upload", 500, "SD card write failed");
             p = reader->profile();
             return reader;
         },
         6, "SD card write failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without rclone this one case is passed over and the others still run. The skip is
        // reported after the loop, so that it does not cut them off.
        if (std::string(c.name) == "wrong credentials" && !rclone) continue;
        qbtest::TempDir data;
        // A data directory of its own for each case keeps the library at one transfer record. The
        // variable is set before the App is built, and is restored before the directory goes
        // because it was declared later.
        qbtest::ScopedEnv env("QB_DATA_DIR", data.str());
        App a;
        DeviceProfile profile;
        const auto keep = c.setUp(profile);
        const DeviceProfile device = storeAndChoose(a, profile);
        a.setArticle(sampleArticle(), {});
        qb::app::jobSend(a);
        drain(a);
        expectExplainedFailure(a, c.kind, c.message);

        const auto entry = qb::store::loadLibraryEntry(a.article->id);
        ASSERT_TRUE(entry.has_value());
        ASSERT_EQ(entry->transfers.size(), 1u);
        const auto& record = entry->transfers[0];
        EXPECT_FALSE(record.ok);
        // The record and the window take the same message, so the history later tells the same
        // story as the pill did.
        EXPECT_EQ(record.error, a.lastVoduZiror->message);
        EXPECT_GT(record.bytes, 1000u);  // the rendered book's size
        EXPECT_EQ(record.deviceId, device.id);
        ASSERT_EQ(a.devices.size(), 1u);
        // lastConnectedAt is filled by a successful send, as the test for the reader kinds shows,
        // and must stay empty here.
        EXPECT_EQ(a.devices[0].lastConnectedAt, "") << "a failed send does not confirm the device";
    }
    if (!rclone) GTEST_SKIP() << "SKIPPED LOUDLY: rclone is not installed (wrong credentials not tried)";
}

TEST_F(SendJobsTest, FullDriveIsExplained) {
    const std::string drive = (dir / "reader").string();
    std::filesystem::create_directories(drive);
    // All that is checked leaves the lambda as one string with "|" between the fields, and the
    // assertions run on that string outside the namespace.
    const auto out = qbtest::inMountNamespace([&] {
        // A marker that none of the other results can equal, so a machine that cannot mount is
        // skipped instead of counted as a failure.
        if (!qbtest::mountTmpfs(drive, "64k")) return std::string("\x01");
        // The target folder is made while there is still room. After the drive is filled, what
        // fails is writing the book and not creating its folder.
        std::filesystem::create_directories(drive + "/Books/Quillbeam");
        qbtest::fillFileSystem(drive);
        App a;
        DeviceProfile p;
        p.name = "Drive";
        p.host = drive;
        p.method = qb::TransportMethod::folder;
        storeAndChoose(a, p);
        a.setArticle(sampleArticle(), {});
        qb::app::jobSend(a);
        drain(a);
        if (!a.lastVoduZiror) return std::string("no error");
        return std::to_string(static_cast<int>(a.sendProgress.phase)) + "|" + std::to_string(a.lastVoduZiror->kind) +
               "|" + a.lastVoduZiror->message + "|" + a.sendDetail + "|" + a.toasts.back().text;
    });
    if (!out || *out == "\x01") GTEST_SKIP() << "SKIPPED LOUDLY: cannot mount a small tmpfs in a mount namespace here";
    const qb::TransferError error(6, "The write failed. The drive can be full.", qb::FailureCause::folderNotWritable);
    // The fields are the phase as a number, the error kind, the message, the explanation and the
    // toast. The explanation is built with the folder method, the same one the send used.
    EXPECT_EQ(*out, "5|6|" + error.message + "|" + qb::app::sendFailureDetail(error, qb::TransportMethod::folder) +
                        "|send failed: The write failed. The drive can be full.");
    EXPECT_THAT(*out, HasSubstr("The folder is not writable\n"));
    EXPECT_THAT(*out, HasSubstr("\nWhat you can do:\n- "));
    // Network advice makes no sense for a local folder, so the method has to reach the
    // explanation.
    EXPECT_THAT(*out, Not(HasSubstr("Wi-Fi")));
}

// A stalled reader keeps the transfer waiting; "cancel all" ends it well within the 1.5 s the
// program grants its jobs at exit, through the ordinary failure path.
TEST_F(SendJobsTest, CancelAllStopsAStalledSend) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>(DeviceProfile&)> setUp;
    };
    const Case cases[] = {
        {"http",
         [](DeviceProfile& p) -> std::shared_ptr<void> {
             auto reader = std::make_shared<qbtest::FakeReaderHttp>();
             reader->start();
             reader->stallUploads(true);
             p = reader->profile();
             return reader;
         }},
        {"websocket",
         [](DeviceProfile& p) -> std::shared_ptr<void> {
             qbtest::FakeWsReader::Options options;
             // A small receive buffer fills quickly once the reader stops reading, so the sender
             // is held up instead of handing the whole book to the socket.
             options.receiveBufferBytes = 4096;
             auto reader = std::make_shared<qbtest::FakeWsReader>(
                 [](qbtest::WsReaderSession& s) {
                     // The reader takes the start message and answers READY before it stalls. The
                     // sender is then past the handshake, and the stall hits the upload itself.
                     if (!s.readStart()) return;
                     s.sendText("READY");
                     s.stall();
                 },
                 options);
             // The WebSocket port is a setting of the whole process and not part of the profile,
             // so it is set here and put back to 81 at the end of each case.
             qb::net::detail::setWsUploadPort(reader->port());
             p.name = "Stalled";
             p.host = "127.0.0.1";
             p.method = qb::TransportMethod::crosspointWs;
             return reader;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App a;
        DeviceProfile profile;
        const auto keep = c.setUp(profile);
        storeAndChoose(a, profile);
        // Each added paragraph carries a new UUID. Random text hardly compresses, whereas a
        // thousand equal paragraphs would shrink to almost nothing in the zipped book.
        qb::Article article = sampleArticle();
        // A body large enough that the upload cannot finish into the socket buffers.
        for (int i = 0; i < 1000; ++i)
            article.bodyHtml += "<p>Paragraph " + std::to_string(i * 7919 % 10007) + " " + qb::newUuid() + "</p>";
        a.setArticle(std::move(article), {});
        qb::app::jobSend(a);
        // Under way: uploading, or waiting for the reader once the socket took every byte.
        const auto underWay = [&] {
            return a.sendProgress.phase == TransferPhase::uploading || a.sendProgress.phase == TransferPhase::verifying;
        };
        // Progress reaches the App through pump, so the loop has to pump as well as sleep. It
        // gives up after 2000 rounds of 5 ms, about ten seconds.
        for (int i = 0; i < 2000 && !underWay(); ++i) {
            a.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(underWay()) << static_cast<int>(a.sendProgress.phase);
        // A further 200 ms shows that the send is really stuck. If it could finish or fail by
        // itself, the check after the cancel would prove nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(a.isJobRunning(JobKind::Send)) << "the stalled send ended by itself";

        a.cancelAllJobs();
        const double start = qb::app::monotonicSeconds();
        // Pumping goes on after the cancel because that is how a finished job leaves the list. The
        // limit uses the monotonic clock, which a change of the system time does not move.
        while (!a.jobs.empty() && qb::app::monotonicSeconds() - start < 1.5) {
            a.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(a.jobs.empty()) << "the send did not stop within 1.5 s of cancel all";
        drain(a);
        expectExplainedFailure(a, 5, "The transfer was cancelled.");
        EXPECT_TRUE(logHas(a, "Send failed: cancelled: The transfer was cancelled."));
        const auto entry = qb::store::loadLibraryEntry(a.article->id);
        ASSERT_TRUE(entry && entry->transfers.size() == 1);
        // A cancelled send is kept in the library as a failed transfer and not dropped.
        EXPECT_FALSE(entry->transfers[0].ok);
        // Later cases and tests in this process would otherwise go to the port of a reader that no
        // longer exists.
        qb::net::detail::setWsUploadPort(81);
    }
}

TEST_F(SendJobsTest, StartGuardsSayWhatIsMissing) {
    qbtest::FakeReaderHttp reader;
    reader.start();
    struct Case {
        bool device;
        bool article;
        const char* status;
    };
    // With both missing the device is named first, so the order of the guards is part of what is
    // tested.
    const Case cases[] = {
        {false, false, "Add or choose a device first."},
        {false, true, "Add or choose a device first."},
        {true, false, "Load an article first."},
    };
    for (const Case& c : cases) {
        App a;
        if (c.device) storeAndChoose(a, reader.profile());
        if (c.article) a.setArticle(sampleArticle(), {});
        // Stands for the result of an earlier send. A refused start must leave it on display and
        // not reset it to connecting.
        a.sendProgress.phase = TransferPhase::complete;
        // Taken after the setup, so that lines logged while storing the device or loading the
        // article do not count.
        const auto logSize = a.log.size();
        qb::app::jobSend(a);
        EXPECT_EQ(a.sendStatus, c.status);
        EXPECT_TRUE(a.jobs.empty());
        EXPECT_TRUE(a.toasts.empty());
        EXPECT_EQ(a.log.size(), logSize);
        EXPECT_EQ(a.sendProgress.phase, TransferPhase::complete);
    }
    // An id that names no saved device is no device either.
    App a;
    storeAndChoose(a, reader.profile());
    // The send button stays enabled for such an id, so this guard is what stops the send.
    a.selectedDeviceId = "gone";
    a.setArticle(sampleArticle(), {});
    qb::app::jobSend(a);
    EXPECT_EQ(a.sendStatus, "Add or choose a device first.");
    // Covers the table above as well, as those cases use the same reader: no refused start sent it
    // a request.
    EXPECT_TRUE(reader.requests().empty());
}

TEST_F(SendJobsTest, SendShortcutRepeatsARefusalAndLeavesARunningSendAlone) {
    qb::app::runSendShortcut(app);
    ASSERT_EQ(app.toasts.size(), 1u);
    // jobSend alone puts the refusal in sendStatus and raises no toast. The shortcut adds the
    // toast, with the same words.
    EXPECT_EQ(app.toasts[0].kind, 1);
    EXPECT_EQ(app.toasts[0].text, "Add or choose a device first.");

    // While a send runs the shortcut does nothing at all.
    std::vector<std::function<void()>> held;
    // Keeping the body unstarted holds the send in its running state for as long as the test
    // needs, without depending on timing.
    app.launchThread = [&](std::function<void()> body) { held.push_back(std::move(body)); };
    qbtest::FakeReaderHttp reader;
    reader.start();
    storeAndChoose(app, reader.profile());
    loadArticle(sampleArticle());
    qb::app::runSendShortcut(app);
    EXPECT_EQ(held.size(), 1u);
    EXPECT_EQ(app.toasts.size(), 1u);
    // A text planted to catch a wrong order of checks: a shortcut that repeated the status before
    // noticing the running send would show it as a toast.
    app.sendStatus = "Sent old.epub (1 KB).";
    qb::app::runSendShortcut(app);
    EXPECT_EQ(held.size(), 1u);
    EXPECT_EQ(app.toasts.size(), 1u);
    // The send now runs on the test's own thread. Draining then delivers its results to the App.
    for (auto& body : held) body();
    drain(app);
    EXPECT_EQ(reader.requestLines().empty(), false);
}

TEST_F(SendJobsTest, ImagesAreFetchedForTheSendAndStoredOnlyWhenCached) {
    qbtest::LoopbackHttpServer site;
    const std::string png = qbtest::solidPng(40, 30, 200, 20, 20);
    // The handler runs on a thread of the server while the test reads the count, hence the atomic.
    std::atomic<int> hits{0};
    site.server().Get("/pic.png", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content(png, "image/png");
    });
    site.start();
    qbtest::FakeReaderHttp reader;
    reader.start();
    // All three cases send a book with the same title to this one reader. If it refused existing
    // files, the second case would fail for the wrong reason.
    reader.setRefuseExisting(false);

    struct Case {
        bool includeImages;
        bool cacheImages;
        bool fetched;
        bool stored;
    };
    // The last row asks for caching but not for images: nothing is fetched, so there is nothing to
    // store. Caching does not cause a download by itself.
    const Case cases[] = {{true, true, true, true}, {true, false, true, false}, {false, true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.includeImages) + std::to_string(c.cacheImages));
        App a;
        a.settings.includeImages = c.includeImages;
        a.settings.cacheImages = c.cacheImages;
        storeAndChoose(a, reader.profile());
        qb::Article article = sampleArticle();
        article.bodyHtml += "<p><img src=\"" + site.url("/pic.png") + "\" alt=\"red\"/></p>";
        article.images.push_back({site.url("/pic.png"), "red"});
        // The images job of the article is held back: the send must not wait for it.
        std::vector<std::function<void()>> held;
        // Holds back the job that setArticle starts for the article's images. Any hit on the site
        // is then the work of the send.
        a.launchThread = [&](std::function<void()> body) { held.push_back(std::move(body)); };
        a.setArticle(std::move(article), {});
        // Real threads are put back after setArticle, because the send below has to run.
        a.launchThread = qb::app::launchDetachedThread;
        a.jobs.clear();  // the held images job never runs
        hits = 0;
        qb::app::jobSend(a);
        drain(a);
        EXPECT_EQ(a.sendProgress.phase, TransferPhase::complete);
        EXPECT_EQ(hits.load() > 0, c.fetched);
        // What the send fetched is the article's too.
        EXPECT_EQ(a.images.size(), c.fetched ? 1u : 0u);
        EXPECT_EQ(a.imagesReady, c.fetched);
        const auto book = reader.file("/Books/Quillbeam/" + a.article->title + ".epub");
        ASSERT_TRUE(book.has_value());
        bool hasImage = false;
        // Looks for any member under images/ in the zip, which shows that the picture went into
        // the book and not just into the App.
        for (const auto& name : qbtest::zipNames(*book)) hasImage = hasImage || name.find("images/") != std::string::npos;
        EXPECT_EQ(hasImage, c.fetched);
        // Storage follows cacheImages, while the App's own images follow the fetch. The second row
        // tells the two apart: fetched and usable, yet not stored.
        EXPECT_EQ(!qb::store::loadEntryImages(a.article->id).empty(), c.stored);
    }
}

TEST_F(SendJobsTest, AFailureThenASuccessLeavesOnlyTheSuccess) {
    qbtest::FakeReaderHttp reader;
    reader.start();
    const DeviceProfile device = storeAndChoose(app, reader.profile());
    loadArticle(sampleArticle());
    // The first send reaches the reader and is turned away at the upload, which leaves an error
    // and an explanation for the second send to clear.
    reader.overrideRoute("POST", "/upload", 500, "busy");
    qb::app::jobSend(app);
    drain(app);
    ASSERT_TRUE(app.lastVoduZiror.has_value());
    ASSERT_FALSE(app.sendDetail.empty());

    reader.clearOverrides();
    qb::app::jobSend(app);
    // Checked before any pump, so this is the state jobSend leaves by itself: the error is gone at
    // once, while the old explanation still stands.
    EXPECT_FALSE(app.lastVoduZiror.has_value()) << "cleared when the send starts";
    EXPECT_FALSE(app.sendDetail.empty()) << "kept until the result";
    drain(app);
    EXPECT_EQ(app.sendProgress.phase, TransferPhase::complete);
    EXPECT_FALSE(app.lastVoduZiror.has_value());
    EXPECT_EQ(app.sendDetail, "");
    EXPECT_THAT(app.sendStatus, StartsWith("Sent Rivers of the North.epub ("));
    const auto entry = qb::store::loadLibraryEntry(app.article->id);
    // The window forgets the failure but the library does not. Records are kept in the order of
    // the sends, so the failed one comes first.
    ASSERT_EQ(entry->transfers.size(), 2u);
    EXPECT_FALSE(entry->transfers[0].ok);
    EXPECT_TRUE(entry->transfers[1].ok);
    EXPECT_EQ(device.id, entry->transfers[1].deviceId);
}

// Two saved devices share one id: the send box names the first and the send goes to it.
TEST_F(SendJobsTest, DuplicateIdsMeanTheFirstDeviceEverywhere) {
    qbtest::FakeReaderHttp first;
    qbtest::FakeReaderHttp second;
    first.start();
    second.start();
    DeviceProfile a = first.profile();
    a.id = "same";
    a.name = "First";
    a.createdAt = "2024-01-01T00:00:00Z";
    DeviceProfile b = second.profile();
    b.id = "same";
    b.name = "Second";
    b.createdAt = "2024-01-02T00:00:00Z";
    // The store accepts the shared id and gives back both devices, as the size check after loading
    // confirms.
    qb::store::saveDevices({a, b});
    app.loadDevices();
    ASSERT_EQ(app.devices.size(), 2u);
    app.selectedDeviceId = "same";
    // The id and the method are set by hand because storeAndChoose is not used here.
    app.selectedMethod = static_cast<std::int32_t>(qb::TransportMethod::crosspointHttp);

    const DeviceProfile* shown = qb::app::findDevice(app.devices, app.selectedDeviceId);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(qb::app::deviceLabel(*shown), "First  127.0.0.1");
    // findDevice, currentDevice and jobSend each have to settle on the same device; otherwise the
    // box could name one reader while the book went to another.
    EXPECT_EQ(app.currentDevice()->name, shown->name);

    loadArticle(sampleArticle());
    qb::app::jobSend(app);
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs.front()->name, "Send to First");
    drain(app);
    EXPECT_TRUE(first.file("/Books/Quillbeam/Rivers of the North.epub").has_value());
    // The second reader must see no request at all, not even one that just asks for its status.
    EXPECT_TRUE(second.requests().empty());
}

TEST_F(SendJobsTest, ABuiltFileGoesToAnUnsavedDeviceWithoutRecordOrMark) {
    qbtest::FakeReaderHttp reader;
    reader.start();
    qb::OutputFile file;
    file.fileName = "notes.txt";
    file.data = "plain words";
    file.format = qb::OutputFormat::txt;
    // Leftovers of an earlier send. The start must replace the phase and drop the error, but leave
    // the status text until there is a result.
    app.sendProgress.phase = TransferPhase::failed;
    app.lastVoduZiror = qb::TransferError(0, "old");
    app.sendStatus = "kept";
    qb::app::jobSendFileTo(app, reader.profile(), file);
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs.front()->name, "Send notes.txt");
    EXPECT_EQ(app.sendProgress.phase, TransferPhase::connecting);
    EXPECT_EQ(app.sendProgress.message, "Connecting");
    EXPECT_FALSE(app.lastVoduZiror.has_value());
    EXPECT_EQ(app.sendStatus, "kept");
    drain(app);
    EXPECT_EQ(reader.file("/Books/Quillbeam/notes.txt"), "plain words");
    // "plain words" has 11 characters, which gives the 11 B here and in the toast.
    EXPECT_EQ(app.sendStatus, "Sent notes.txt (11 B).");
    EXPECT_EQ(app.toasts.back().text, "sent notes.txt to Fake reader (11 B)");
    // The profile was passed in directly and never saved. Sending to it must not create a device
    // list, nor a library entry for a file that belongs to no article.
    EXPECT_FALSE(exists("devices.json"));
    EXPECT_FALSE(exists("library"));
}

// A fault outside the transfer (rendering, building the test book) must not leave the pill
// at "connecting": it ends failed with the reason, and the job's failure is reported too.
TEST_F(SendJobsTest, AnExceptionEndsTheSendStateAsFailed) {
    // The state a send has just after its start, set by hand so that the throw is the one thing
    // under test.
    app.sendProgress = qb::TransferProgress{TransferPhase::connecting, -1.0, 0, 0, "Building file"};
    app.startJob(JobKind::Send, "Send to Reader", [](qb::app::JobCtx& ctx) {
        // failSendOnThrow sets the send state and lets the exception go on to the job, which is
        // why the job's own failure line appears in the log below.
        qb::app::failSendOnThrow(ctx, [] { throw std::runtime_error("zip: finalize failed"); });
    });
    drain(app);
    EXPECT_EQ(app.sendProgress.phase, TransferPhase::failed);
    EXPECT_EQ(app.sendProgress.message, "zip: finalize failed");
    ASSERT_TRUE(app.lastVoduZiror.has_value());
    EXPECT_EQ(app.lastVoduZiror->message, "zip: finalize failed");
    EXPECT_THAT(app.sendDetail, StartsWith("The transfer failed\n- zip: finalize failed\n"));
    EXPECT_TRUE(logHas(app, "Send to Reader failed: zip: finalize failed"));
    // Both the send state and the job learn of the failure, yet the user gets a single toast.
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].text, "zip: finalize failed");
    EXPECT_EQ(app.libraryStatus, "zip: finalize failed");
}

TEST_F(SendJobsTest, TransferRecordsFollowTheOutcome) {
    DeviceProfile device;
    device.id = "dev1";
    device.name = "Reader";
    device.method = qb::TransportMethod::crosspointWs;
    qb::OutputFile file;
    file.fileName = "a.md";
    file.data = std::string(500, 'x');
    file.format = qb::OutputFormat::md;
    qb::TransferResult ok;
    ok.ok = true;
    // Differs from the 500 bytes of the file, so the record shows which of the two numbers was
    // taken.
    ok.bytes = 480;
    qb::TransferResult failed;
    failed.bytes = 7;
    failed.error = qb::TransferError(2, "Wrong password.");
    qb::TransferResult bare;  // not ok and no error

    struct Case {
        const qb::TransferResult* result;
        bool ok;
        std::uint64_t bytes;
        const char* error;
    };
    // Success records the 480 bytes of the result. Failure records the 500 of the file and not the
    // 7 that got through, and a result without an error gives an empty text.
    const Case cases[] = {{&ok, true, 480, ""}, {&failed, false, 500, "Wrong password."}, {&bare, false, 500, ""}};
    std::set<std::string> ids;
    for (const Case& c : cases) {
        const auto r = qb::app::makeTransferRecord("art", device, file, *c.result);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.bytes, c.bytes);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.articleId, "art");
        EXPECT_EQ(r.deviceId, "dev1");
        EXPECT_EQ(r.deviceName, "Reader");
        EXPECT_EQ(r.method, qb::TransportMethod::crosspointWs);
        EXPECT_EQ(r.format, qb::OutputFormat::md);
        EXPECT_EQ(r.fileName, "a.md");
        // A UTC time such as "2024-05-01T10:00:00Z" is 20 characters long. The length is checked
        // because the time itself changes with each run.
        EXPECT_EQ(r.at.size(), 20u) << r.at;
        ids.insert(r.id);
    }
    // The inputs are nearly the same each time, so three different ids show that each record gets
    // its own.
    EXPECT_EQ(ids.size(), 3u);
}

// A result re-reads the library only while its window is open: a success, a failure, and a
// built file that stores nothing alike.
TEST_F(SendJobsTest, AResultRefreshesTheLibraryOnlyWhileItIsOpen) {
    qb::TransferResult sent;
    sent.ok = true;
    sent.remotePath = "/Books/Quillbeam/a.epub";
    sent.bytes = 1200;
    for (const bool open : {false, true}) {
        for (const qb::TransferResult& result : {sent, qb::TransferResult{}}) {
            SCOPED_TRACE(std::string(open ? "open" : "closed") + (result.ok ? " ok" : " failed"));
            App a;
            a.libraryOpen = open;
            qb::app::showSendResult(a, result, "a.epub", "Reader");
            // Looked up before the drain: showSendResult starts the library job directly, and its
            // start line is already in the log.
            EXPECT_EQ(logHas(a, "Start: Read library"), open);
            // Lets a library job that was started finish before its App goes out of scope.
            drain(a);
        }
    }
}

TEST_F(SendJobsTest, AResultWithoutErrorIsShownAsAnUnknownFailure) {
    // A default result is not ok and carries no error. An error of kind 7 is put in its place, so
    // the window still has something to explain.
    qb::app::showSendResult(app, qb::TransferResult{}, "a.epub", "Reader");
    ASSERT_TRUE(app.lastVoduZiror.has_value());
    EXPECT_EQ(app.lastVoduZiror->kind, 7);
    EXPECT_EQ(app.lastVoduZiror->message, "The send failed.");
    EXPECT_EQ(app.sendDetail, qb::app::sendFailureDetail(qb::TransferError(7, "The send failed.")));
    EXPECT_EQ(app.toasts.back().text, "send failed: The send failed.");
}

}  // namespace
