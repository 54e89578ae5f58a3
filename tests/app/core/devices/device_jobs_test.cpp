// Connection tests and confirmations of devices against the fake CrossPoint reader, with the
// store's devices.json as the evidence of what was kept.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "../app_test_support.h"
#include "../send_test_support.h"
#include "app/core/app.h"
#include "app/core/devices/device_actions.h"
#include "app/core/devices/device_jobs.h"
#include "app/core/labels.h"
#include "store/data_dir_fixture.h"
#include "support/epubcheck.h"
#include "support/fake_reader_http.h"
#include "support/http_server.h"
#include "support/mount_namespace.h"
#include "support/temp_dir.h"

namespace {

using apptest::drain;
using apptest::logHas;
using qb::DeviceProfile;
using qb::TransferPhase;
using qb::app::App;
using qb::app::JobKind;
using qb::app::TestTarget;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Runs connection tests and confirmations as app jobs against a fake reader on loopback, and
// compares the app's state with what the store wrote. A test leaves its result with the saved
// device or with the form, depending on its target. A confirmation first sends a test book and
// stores the device only once the book has arrived, so the tests stop it at each stage in turn:
// the form's checks, the upload, the store and the connection mark. The reader is started in the
// setup because its profile carries the port it listens on. Several tests look at the app twice,
// before drain and after it.
class DeviceJobsTest : public storetest::DataDirTest {
protected:
    App app;
    qbtest::FakeReaderHttp reader;

    void SetUp() override { reader.start(); }

    DeviceProfile named(DeviceProfile p, const std::string& name) {
        p.name = name;
        return p;
    }
    // Collects the texts in list order, so a test can pin the whole sequence and notice an extra
    // toast.
    std::vector<std::string> toastTexts() const {
        std::vector<std::string> out;
        for (const auto& t : app.toasts) out.push_back(t.text);
        return out;
    }
};

TEST(DeviceEndpointKey, HoldsOnlyTrimmedHostPortAndMethod) {
    DeviceProfile p;
    p.host = "  192.168.1.50 ";
    p.port = 80;
    p.method = qb::TransportMethod::crosspointHttp;
    // The spaces around the host are gone, and the parts are joined by colons with the method's
    // stored name at the end.
    EXPECT_EQ(qb::app::deviceEndpointKey(p), "192.168.1.50:80:crosspoint-http");
    DeviceProfile other = p;
    other.name = "x";
    other.targetFolder = "/Other/";
    other.password = "pw";
    other.notes = "n";
    // Name, folder, password and notes do not affect whether the endpoint can be reached, so
    // changing them must leave the key alone.
    EXPECT_EQ(qb::app::deviceEndpointKey(other), qb::app::deviceEndpointKey(p));
    other.method = qb::TransportMethod::webdav;
    EXPECT_EQ(qb::app::deviceEndpointKey(other), "192.168.1.50:80:webdav");
}

TEST_F(DeviceJobsTest, SavedDeviceTestMarksItConnected) {
    const DeviceProfile stored = apptest::storeAndChoose(app, reader.profile());
    // An older result is put in place so that its removal at the start of the test can be seen.
    app.deviceTest = qb::net::ProbeResult{};
    qb::app::jobTest(app, stored, TestTarget::SavedDevice);
    EXPECT_FALSE(app.deviceTest.has_value()) << "cleared when the test starts";
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs.front()->name, "Test 127.0.0.1");
    EXPECT_EQ(app.jobs.front()->kind, JobKind::Test);
    drain(app);
    ASSERT_TRUE(app.deviceTest.has_value());
    EXPECT_TRUE(app.deviceTest->ok);
    EXPECT_GE(app.deviceTest->latencyMs, 0);
    // The latency is measured and differs from run to run, so the expected log line and toast are
    // built from the result itself.
    const std::string ms = std::to_string(app.deviceTest->latencyMs);
    EXPECT_TRUE(logHas(app, "Test connection: crosspoint-http 127.0.0.1:" + std::to_string(reader.port())));
    EXPECT_TRUE(logHas(app, "Test OK (" + ms + " ms)."));
    EXPECT_THAT(toastTexts(), ElementsAre("connected (" + ms + " ms)"));
    ASSERT_EQ(app.devices.size(), 1u);
    // The list in the app was read again after the test, so it already shows the new connection
    // time.
    EXPECT_FALSE(app.devices[0].lastConnectedAt.empty());
    EXPECT_FALSE(app.deviceForm.test.has_value());
}

TEST_F(DeviceJobsTest, FailedTestsAreStoredForTheirTargetAndMarkNothing) {
    DeviceProfile gone = reader.profile();
    // Nothing listens on this port, so the connection fails without needing the fake reader to
    // misbehave.
    gone.port = qbtest::closedLoopbackPort();
    const DeviceProfile stored = apptest::storeAndChoose(app, gone);
    for (const TestTarget target : {TestTarget::SavedDevice, TestTarget::DeviceForm}) {
        // A new App for each target keeps the log and toasts of the first failure out of the
        // second round's counts.
        App a;
        a.loadDevices();
        qb::app::jobTest(a, stored, target);
        drain(a);
        // Both branches name members of the same type, so the reference binds to the chosen one
        // without a copy.
        const auto& result = target == TestTarget::SavedDevice ? a.deviceTest : a.deviceForm.test;
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->ok);
        ASSERT_TRUE(result->error.has_value());
        EXPECT_TRUE(logHas(a, "Test failed: " + result->error->message));
        ASSERT_EQ(a.toasts.size(), 1u);
        EXPECT_EQ(a.toasts[0].kind, 2);
        EXPECT_EQ(a.toasts[0].text, "test failed: " + result->error->message);
        // Read from the store and not from the app: a failed test must not leave a connection time
        // behind for either target.
        EXPECT_EQ(qb::store::listDevices().at(0).lastConnectedAt, "");
    }
}

TEST_F(DeviceJobsTest, FormTestKeepsTheTypedHostInItsNameAndTheTrimmedOneInItsKey) {
    DeviceProfile typed = named(reader.profile(), "Desk");
    typed.host = " 127.0.0.1";
    qb::app::editDevice(app, typed, false);
    app.deviceForm.test = qb::net::ProbeResult{};
    qb::app::pressFormTest(app);
    EXPECT_TRUE(app.deviceForm.errors.empty());
    ASSERT_EQ(app.jobs.size(), 1u);
    // The two spaces are the one after "Test" and the one typed before the address; the name shows
    // the host as typed, while the key below holds it trimmed.
    EXPECT_EQ(app.jobs.front()->name, "Test  127.0.0.1");
    EXPECT_FALSE(app.deviceForm.test.has_value());
    EXPECT_EQ(app.deviceForm.testKey, "127.0.0.1:" + std::to_string(reader.port()) + ":crosspoint-http");
    drain(app);
    ASSERT_TRUE(app.deviceForm.test.has_value());
    EXPECT_TRUE(app.deviceForm.test->ok) << (app.deviceForm.test->error ? app.deviceForm.test->error->message : "");
    EXPECT_TRUE(qb::app::formTested(app.deviceForm));
    EXPECT_FALSE(app.deviceTest.has_value());
    // Testing from the form only tries the connection; the profile has not been stored, so there
    // is no devices file yet.
    EXPECT_FALSE(exists("devices.json"));

    // Which edits make the result stale.
    struct Edit {
        const char* what;
        std::function<void(DeviceProfile&)> change;
        bool stillTested;
    };
    // Only a change of host, port or method makes the result stale. Extra spaces around the same
    // host do not count, because the key is built from the trimmed host.
    const Edit edits[] = {
        {"name", [](DeviceProfile& p) { p.name = "Other"; }, true},
        {"folder", [](DeviceProfile& p) { p.targetFolder = "/Else/"; }, true},
        {"password", [](DeviceProfile& p) { p.password = "pw"; }, true},
        {"spaces around the host", [](DeviceProfile& p) { p.host = "  127.0.0.1  "; }, true},
        {"port", [](DeviceProfile& p) { p.port += 1; }, false},
        {"host", [](DeviceProfile& p) { p.host = "127.0.0.2"; }, false},
        {"method", [](DeviceProfile& p) { p.method = qb::TransportMethod::webdav; }, false},
    };
    const DeviceProfile tested = app.deviceForm.profile;
    for (const Edit& e : edits) {
        // Each edit starts from the tested profile; otherwise the first one that breaks the match
        // would spoil all that follow.
        app.deviceForm.profile = tested;
        e.change(app.deviceForm.profile);
        EXPECT_EQ(qb::app::formTested(app.deviceForm), e.stillTested) << e.what;
    }
}

TEST_F(DeviceJobsTest, FormButtonsValidateFirstAndStartNothingOnRefusal) {
    DeviceProfile bad = reader.profile();
    // A name of one space counts as no name, and "Books" lacks the leading slash, so both errors
    // are expected, in this order.
    bad.name = " ";
    bad.targetFolder = "Books";
    qb::app::editDevice(app, bad, false);
    // Both buttons have the same signature and must refuse in the same way, so they run through
    // one loop with the errors emptied in between.
    for (auto press : {qb::app::pressFormTest, qb::app::pressFormConfirm}) {
        app.deviceForm.errors.clear();
        press(app);
        EXPECT_THAT(app.deviceForm.errors,
                    ElementsAre("Enter a name for the device.", "The target folder must start with \"/\"."));
        EXPECT_TRUE(app.jobs.empty());
    }
    // No request reached the reader, which shows that the checks come before any network traffic.
    EXPECT_TRUE(reader.requests().empty());
}

TEST_F(DeviceJobsTest, ConfirmationStoresTheDeviceAndMakesItCurrent) {
    if (!qbtest::epubcheckAvailable()) GTEST_SKIP() << "SKIPPED LOUDLY: epubcheck is not installed";
    // The form and the app are filled with leftovers from earlier work, so the checks below can
    // tell what the confirmation clears.
    app.deviceForm.view = 1;
    app.deviceForm.profile = named(reader.profile(), " Desk reader ");
    app.deviceForm.errors = {"old"};
    app.deviceForm.browserOpen = true;
    app.deviceTest = qb::net::ProbeResult{};
    app.sendStatus = "Sent x";
    app.lastVoduZiror = qb::TransferError(0, "old");
    qb::app::pressFormConfirm(app);
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs.front()->name, "Confirm  Desk reader ");
    EXPECT_EQ(app.jobs.front()->kind, JobKind::Send);
    // These values are set when the button is pressed, before the job has finished, so the window
    // shows progress and no old status from the first frame on.
    EXPECT_EQ(app.sendProgress.phase, TransferPhase::connecting);
    EXPECT_EQ(app.sendProgress.message, "Connecting");
    EXPECT_EQ(app.sendStatus, "");
    EXPECT_FALSE(app.lastVoduZiror.has_value());
    EXPECT_TRUE(app.deviceForm.errors.empty());
    drain(app);

    const auto book = reader.file("/Books/Quillbeam/quillbeam-test.epub");
    ASSERT_TRUE(book.has_value());
    qbtest::TempDir out;
    // The checker takes file paths, so the bytes the reader received are written out first; this
    // tests the book as it arrived.
    qbtest::writeAll(out / "quillbeam-test.epub", *book);
    const auto checked = qbtest::epubcheck({(out / "quillbeam-test.epub").string()});
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_TRUE(checked.begin()->second.ok) << checked.begin()->second.output;

    const auto devices = qb::store::listDevices();
    ASSERT_EQ(devices.size(), 1u);
    const DeviceProfile& stored = devices[0];
    // The name was typed as " Desk reader " and is stored trimmed, while the job's name above
    // keeps the typed spaces.
    EXPECT_EQ(stored.name, "Desk reader");
    EXPECT_FALSE(stored.id.empty());
    EXPECT_FALSE(stored.lastConnectedAt.empty());
    EXPECT_EQ(app.selectedDeviceId, stored.id);
    EXPECT_EQ(app.selectedMethod, static_cast<std::int32_t>(qb::TransportMethod::crosspointHttp));
    EXPECT_EQ(app.settings.defaultDeviceId, stored.id);
    EXPECT_TRUE(app.settingsDirty);
    EXPECT_EQ(app.currentDevice()->id, stored.id);
    EXPECT_EQ(app.deviceForm.view, 0);
    EXPECT_FALSE(app.deviceForm.browserOpen);
    EXPECT_EQ(app.deviceForm.profile.name, "");
    // The flag is set on the way back to the list, so returning from a confirmation does not start
    // another automatic discovery.
    EXPECT_TRUE(app.deviceForm.autoDiscovered);
    EXPECT_FALSE(app.deviceTest.has_value());
    const std::string size = qb::app::formatBytes(book->size());
    // The first toast comes from the send and still uses the typed name, hence the doubled spaces;
    // the second uses the stored, trimmed one.
    EXPECT_THAT(toastTexts(), ElementsAre("sent quillbeam-test.epub to  Desk reader  (" + size + ")",
                                          "device confirmed: Desk reader"));
    EXPECT_TRUE(logHas(app, "Device confirmed: Desk reader (127.0.0.1)."));
    EXPECT_EQ(app.sendStatus, "Sent quillbeam-test.epub (" + size + ").");
    EXPECT_FALSE(exists("library")) << "the test book is not a library entry";
}

TEST_F(DeviceJobsTest, ConfirmationWhoseBookDoesNotArriveStoresNothing) {
    DeviceProfile p = named(reader.profile(), "Desk");
    // The upload is answered with status 500, so the reader can be reached but the book does not
    // arrive.
    reader.overrideRoute("POST", "/upload", 500, "card full");
    qb::app::editDevice(app, p, false);
    qb::app::pressFormConfirm(app);
    drain(app);
    EXPECT_EQ(app.deviceForm.view, 1);
    EXPECT_EQ(app.deviceForm.profile.name, "Desk");
    // A failed transfer is reported through the send fields and not the form's errors; the form
    // stays open with its values so the user can try again.
    EXPECT_TRUE(app.deviceForm.errors.empty());
    EXPECT_EQ(app.sendProgress.phase, TransferPhase::failed);
    ASSERT_TRUE(app.lastVoduZiror.has_value());
    EXPECT_FALSE(app.sendDetail.empty());
    EXPECT_FALSE(exists("devices.json"));
    EXPECT_TRUE(app.selectedDeviceId.empty());
}

TEST_F(DeviceJobsTest, ConfirmationTheStoreRefusesKeepsTheFormWithOneLine) {
    // Profiles the form would not pass reach the store only through the job itself.
    DeviceProfile nameless = reader.profile();
    nameless.name = "";
    qb::app::editDevice(app, nameless, false);
    // Starting the job directly goes round the form's checks, so the empty name is first refused
    // by the store, after the book has been sent.
    qb::app::jobConfirmDevice(app, nameless);
    drain(app);
    EXPECT_THAT(app.deviceForm.errors,
                ElementsAre("The file arrived, but the device was not saved: Enter a name for the device."));
    EXPECT_EQ(app.deviceForm.view, 1);
    // The send keeps its own success message, because the book did arrive even though the device
    // was not saved.
    EXPECT_THAT(app.sendStatus, StartsWith("Sent quillbeam-test.epub ("));
    EXPECT_FALSE(exists("devices.json"));
    ASSERT_EQ(app.toasts.size(), 1u) << "only the send's toast";

    // A data folder that cannot be written.
    const auto out = qbtest::inMountNamespace([&] {
        // Unlike the name case, this profile is valid; the folder is made read-only before
        // anything is stored, so the write itself fails.
        if (!qbtest::mountTmpfs(dir.str(), "1m") || !qbtest::remountReadOnly(dir.str())) return std::string("\x01");
        App a;
        qb::app::editDevice(a, named(reader.profile(), "Desk"), false);
        qb::app::pressFormConfirm(a);
        drain(a);
        std::string text;
        for (const auto& e : a.deviceForm.errors) text += e + "\n";
        // The string holds one line per error, then the form's view, a bar and the selected id.
        // The expected end "devices.json\n1|" therefore means the form is still open and nothing
        // is selected.
        return text + std::to_string(a.deviceForm.view) + "|" + a.selectedDeviceId;
    });
    if (!out || *out == "\x01") GTEST_SKIP() << "SKIPPED LOUDLY: cannot mount a read-only tmpfs in a mount namespace here";
    EXPECT_THAT(*out, StartsWith("The file arrived, but the device was not saved: Could not write "));
    EXPECT_THAT(*out, ::testing::EndsWith("devices.json\n1|"));
}

// The store kept the device but could not stamp it afterwards: the device is stored, already
// carrying its connection time, and the confirmation counts; confirming it again later
// replaces that one device instead of adding a second.
TEST_F(DeviceJobsTest, AFailedConnectionMarkAfterStoringStillConfirms) {
    std::vector<std::string> logged;
    // The store and mark steps are passed in as functions, so the mark can be made to throw while
    // the real store still writes the device.
    const auto failingMark = [](const std::string&) { throw std::runtime_error("Could not write devices.json"); };
    const auto outcome = qb::app::storeConfirmedDevice(
        named(reader.profile(), "Desk"), [&](const std::string& line) { logged.push_back(line); },
        qb::store::upsertDevice, failingMark);
    // The outcome's error stays empty and the failure only reaches the log, because the device is
    // already stored at this point.
    EXPECT_EQ(outcome.error, "");
    EXPECT_FALSE(outcome.stored.id.empty());
    EXPECT_THAT(logged, ElementsAre("markConnected: Could not write devices.json"));

    app.deviceForm.view = 1;
    qb::app::showConfirmation(app, outcome);
    EXPECT_EQ(app.deviceForm.view, 0);
    EXPECT_TRUE(app.deviceForm.errors.empty());
    EXPECT_EQ(app.selectedDeviceId, outcome.stored.id);
    ASSERT_EQ(app.devices.size(), 1u);
    EXPECT_FALSE(app.devices[0].lastConnectedAt.empty()) << "listed as confirmed";

    // Editing and confirming it again.
    qb::app::editDevice(app, app.devices[0], true);
    app.deviceForm.profile.name = "Desk 2";
    // The form's profile carries the stored id, so the store updates that entry: still one device,
    // with the same id and creation time and the new name.
    qb::app::pressFormConfirm(app);
    drain(app);
    const auto devices = qb::store::listDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].id, outcome.stored.id);
    EXPECT_EQ(devices[0].name, "Desk 2");
    EXPECT_EQ(devices[0].createdAt, outcome.stored.createdAt);
}

TEST_F(DeviceJobsTest, DevicesFileAfterAddEditAndDelete) {
    // Add.
    qb::app::editDevice(app, named(reader.profile(), "Desk"), false);
    qb::app::pressFormConfirm(app);
    drain(app);
    const auto path = dir / "devices.json";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds passwords";
    auto doc = nlohmann::json::parse(get("devices.json"));
    ASSERT_TRUE(doc.is_array());
    ASSERT_EQ(doc.size(), 1u);
    const std::string id = doc[0]["id"];
    std::vector<std::string> keys;
    // The JSON library keeps object keys sorted by name, so the expected list is alphabetical
    // whatever order the fields were written in.
    for (auto it = doc[0].begin(); it != doc[0].end(); ++it) keys.push_back(it.key());
    EXPECT_THAT(keys, ElementsAre("createdAt", "defaultFormat", "firmware", "host", "id", "lastConnectedAt", "method",
                                  "name", "notes", "password", "port", "targetFolder", "updatedAt", "username"));
    EXPECT_EQ(doc[0]["name"], "Desk");
    EXPECT_EQ(doc[0]["host"], "127.0.0.1");
    EXPECT_EQ(doc[0]["port"], reader.port());
    EXPECT_EQ(doc[0]["method"], "crosspoint-http");
    EXPECT_EQ(doc[0]["firmware"], "crosspoint");
    EXPECT_EQ(doc[0]["targetFolder"], "/Books/Quillbeam/");
    EXPECT_EQ(doc[0]["defaultFormat"], "epub");
    const std::string created = doc[0]["createdAt"];
    // A time such as 2024-05-01T10:00:00Z has 20 characters: 10 for the date, 1 for the T, 8 for
    // the time and 1 for the Z.
    EXPECT_EQ(created.size(), 20u);

    // Edit: a new folder and a password; the id and creation time stay.
    qb::app::editDevice(app, app.devices.at(0), true);
    app.deviceForm.profile.targetFolder = "/Books/News/";
    app.deviceForm.profile.password = "pw";
    qb::app::pressFormConfirm(app);
    drain(app);
    // Parsed again from disk, because the document read after adding is a copy that does not
    // follow the file.
    doc = nlohmann::json::parse(get("devices.json"));
    ASSERT_EQ(doc.size(), 1u);
    EXPECT_EQ(doc[0]["id"], id);
    EXPECT_EQ(doc[0]["createdAt"], created);
    EXPECT_EQ(doc[0]["targetFolder"], "/Books/News/");
    EXPECT_EQ(doc[0]["password"], "pw");
    // The confirmation sends its book to the edited folder, so the new target is proven before it
    // is stored.
    EXPECT_TRUE(reader.file("/Books/News/quillbeam-test.epub").has_value());

    // Delete.
    app.deviceForm.pendingDeleteId = id;
    EXPECT_EQ(qb::app::pendingDeleteLabel(app), "Desk (127.0.0.1)");
    qb::app::deletePendingDevice(app);
    // Deleting the last device leaves an empty array in place; the file itself is not removed.
    EXPECT_EQ(get("devices.json"), "[]");
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The permissions are checked again because the file was written anew, and each write has to
    // keep it readable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(logHas(app, "Device deleted: Desk (127.0.0.1)"));
    EXPECT_EQ(app.settings.defaultDeviceId, "");
    EXPECT_EQ(app.selectedDeviceId, "");
    EXPECT_TRUE(app.devices.empty());
    // The delete has emptied the pending id, and an empty id gives an empty label instead of the
    // name of a device that is gone.
    EXPECT_EQ(qb::app::pendingDeleteLabel(app), "");
}

}  // namespace
