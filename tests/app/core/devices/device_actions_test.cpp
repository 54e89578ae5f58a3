// The state changes behind the devices window and the send box: choosing, opening, editing
// and deleting devices, the form's steps and the list's one automatic discovery.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "../app_test_support.h"
#include "../send_test_support.h"
#include "app/core/app.h"
#include "app/core/devices/device_actions.h"
#include "app/core/devices/device_jobs.h"
#include "app/core/devices/discover_job.h"
#include "store/data_dir_fixture.h"
#include "support/mount_namespace.h"

namespace {

using apptest::logHas;
using qb::DeviceProfile;
using qb::app::App;
using qb::app::JobKind;

// Stores device profiles in the test's data folder, loads them into an App and checks which fields
// each device action changes and which it leaves alone. The store, the app's device list, the
// chosen device, the settings and the form state are checked together, because one action often
// touches several of them. A profile counts as confirmed when lastConnectedAt is filled, which is
// what the helper's flag decides. Discovery jobs are held back rather than run, so their state can
// be stepped by hand.
DeviceProfile device(const std::string& name, const std::string& host, bool confirmed) {
    DeviceProfile p;
    p.name = name;
    p.host = host;
    p.method = qb::TransportMethod::webdav;
    if (confirmed) p.lastConnectedAt = "2024-05-01T10:00:00Z";
    return qb::store::upsertDevice(p);
}

class DeviceActionsTest : public storetest::DataDirTest {
protected:
    App app;
    std::vector<std::function<void()>> held;  // job bodies that never run

    // Swaps the thread launcher for one that only keeps the body, so a started job stays
    // unfinished until the test sets done and pumps. It has to be called before the action that
    // starts the job.
    void holdJobs() {
        app.launchThread = [this](std::function<void()> body) { held.push_back(std::move(body)); };
    }
};

TEST(NewDeviceFromFound, StartsOnWebDavAtTheReadersAddress) {
    qb::net::FoundReader found{"10.0.0.7", "X4", 81, "crosspoint (on X4)"};
    struct Case {
        const qb::net::FoundReader* reader;
        const char* host;
    };
    // A null reader stands for adding a device by hand, and the host then falls back to the
    // reader's mDNS name.
    for (const Case c : {Case{&found, "10.0.0.7"}, Case{nullptr, qb::kReaderMdnsHost}}) {
        const DeviceProfile p = qb::app::newDeviceFromFound(c.reader);
        EXPECT_EQ(p.name, "X4 Pro");
        EXPECT_EQ(p.host, c.host);
        // The found reader reports port 81, yet the profile gets 80: only the address is taken
        // over from the discovery.
        EXPECT_EQ(p.port, 80);
        EXPECT_EQ(p.method, qb::TransportMethod::webdav);
        EXPECT_EQ(p.firmware, qb::DeviceKind::crosspoint);
        EXPECT_EQ(p.targetFolder, "/Books/Quillbeam/");
        // The empty id and connection time mark a profile that is neither stored nor confirmed
        // yet.
        EXPECT_EQ(p.id, "");
        EXPECT_EQ(p.lastConnectedAt, "");
    }
}

TEST(FoundReaderKind, TellsHowTheReaderAnswered) {
    struct Case {
        std::string raw;
        const char* kind;
        std::string tooltip;
    };
    // The start of the raw answer decides the kind, and case matters: "httpd" still counts as
    // http, while "MDNS" falls through to udp like any other text. An empty answer is also udp,
    // and its tooltip then ends without a colon.
    const Case cases[] = {
        {"crosspoint (on X4);81", "udp", "via udp: crosspoint (on X4);81"},
        {"mdns", "mdns", "via mdns: mdns"},
        {"http {\"version\":\"1\"}", "http", "via http: http {\"version\":\"1\"}"},
        {"httpd", "http", "via http: httpd"},
        {"", "udp", "via udp"},
        {"MDNS", "udp", "via udp: MDNS"},
    };
    for (const Case& c : cases) {
        const qb::net::FoundReader r{"10.0.0.7", "", 81, c.raw};
        EXPECT_EQ(qb::app::foundReaderKind(r), c.kind) << c.raw;
        EXPECT_EQ(qb::app::foundReaderTooltip(r), c.tooltip);
    }
}

TEST(ChooseFirmware, TakesPortAndMethodOnly) {
    DeviceProfile p = qb::app::newDeviceFromFound(nullptr);
    p.port = 8080;
    p.name = "Mine";
    p.targetFolder = "/Mine/";
    struct Case {
        qb::DeviceKind kind;
        qb::TransportMethod method;
    };
    for (const Case c : {Case{qb::DeviceKind::ostrel, qb::TransportMethod::ble},
                         Case{qb::DeviceKind::other, qb::TransportMethod::webdav},
                         Case{qb::DeviceKind::crosspoint, qb::TransportMethod::crosspointHttp}}) {
        // Set again in each round, so the 80 expected below comes from this call and not from the
        // round before.
        p.port = 8080;
        qb::app::chooseFirmware(p, c.kind);
        EXPECT_EQ(p.firmware, c.kind);
        EXPECT_EQ(p.method, c.method);
        EXPECT_EQ(p.port, 80);
        EXPECT_EQ(p.name, "Mine");
        EXPECT_EQ(p.host, qb::kReaderMdnsHost);
        EXPECT_EQ(p.targetFolder, "/Mine/");
    }
}

// The form's address box per method: a folder method never starts with a host name, a network
// method never with a folder; an address that fits the new method stays as typed.
TEST(DeviceFormMethod, TheAddressFitsTheChosenMethod) {
    using M = qb::TransportMethod;
    struct Case {
        std::string host;
        M method;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {qb::kReaderMdnsHost, M::folder, ""},
        {"192.168.4.1", M::folder, ""},
        {"/media/me/READER", M::folder, "/media/me/READER"},
        {"", M::folder, ""},
        {"/media/me/READER", M::crosspointHttp, qb::kReaderMdnsHost},
        {"", M::webdav, qb::kReaderMdnsHost},
        {"192.168.4.1", M::crosspointWs, "192.168.4.1"},
        {"reader.lan", M::webdav, "reader.lan"},
    };
    for (const Case& c : cases) {
        qb::DeviceProfile p = qb::app::DeviceFormState::newFormProfile();
        p.host = c.host;
        qb::app::chooseMethod(p, c.method);
        EXPECT_EQ(p.method, c.method) << c.host;
        EXPECT_EQ(p.host, c.expected) << c.host << " -> " << static_cast<int>(c.method);
    }
    // A new form switched to the folder method and back.
    qb::DeviceProfile p = qb::app::DeviceFormState::newFormProfile();
    qb::app::chooseMethod(p, M::folder);
    EXPECT_EQ(p.host, "");
    // The address was emptied one step earlier, and an empty address does not suit a network
    // method, so the default host is filled in again.
    qb::app::chooseMethod(p, M::crosspointHttp);
    EXPECT_EQ(p.host, qb::kReaderMdnsHost);
}

TEST_F(DeviceActionsTest, ChoosingADeviceMakesItCurrentAndDefault) {
    const DeviceProfile a = device("A", "10.0.0.1", true);
    app.loadDevices();
    // An empty probe result is enough here, since only its presence is checked; the choice must
    // drop it because it belongs to whichever device was tested before.
    app.deviceTest = qb::net::ProbeResult{};
    app.settingsDirty = false;
    qb::app::chooseDevice(app, a);
    EXPECT_EQ(app.selectedDeviceId, a.id);
    EXPECT_EQ(app.selectedMethod, 0);
    EXPECT_EQ(app.settings.defaultDeviceId, a.id);
    EXPECT_TRUE(app.settingsDirty);
    EXPECT_FALSE(app.deviceTest.has_value());

    // Choosing the one already chosen still drops the test result and marks the settings.
    app.deviceTest = qb::net::ProbeResult{};
    app.settingsDirty = false;
    qb::app::chooseDevice(app, a);
    EXPECT_FALSE(app.deviceTest.has_value());
    EXPECT_TRUE(app.settingsDirty);
}

// Whenever a device becomes current (at start, in the send box's combo, after adding or after
// editing one), its default format becomes the output format; the user's own pick then stays
// until another device is made current, also when the list is read again.
TEST_F(DeviceActionsTest, TheCurrentDevicesDefaultFormatBecomesTheOutputFormat) {
    using F = qb::OutputFormat;
    const auto stored = [](const std::string& name, F format) {
        DeviceProfile p;
        p.name = name;
        p.host = "10.0.0.9";
        p.method = qb::TransportMethod::webdav;
        p.lastConnectedAt = "2024-05-01T10:00:00Z";
        p.defaultFormat = format;
        return qb::store::upsertDevice(p);
    };
    const DeviceProfile html = stored("Html", F::html);
    const DeviceProfile md = stored("Md", F::md);
    // Runs the storing and showing halves of a confirmation directly, with a log that discards its
    // lines, so no book has to be sent to a reader.
    const auto confirm = [](App& a, const DeviceProfile& p) {
        const auto outcome = qb::app::storeConfirmedDevice(
            p, [](const std::string&) {}, qb::store::upsertDevice, qb::store::markDeviceConnected);
        qb::app::showConfirmation(a, outcome);
    };
    struct Case {
        const char* what;
        std::function<void(App&)> before;
        std::function<void(App&)> act;
        F want;
    };
    // Each case has a preparation and the one action that makes a device current. The wanted
    // formats are md, md, txt and zip, never epub, so the epub picked between the two steps cannot
    // pass for the right answer.
    const Case cases[] = {
        {"start with a default device", [&](App& a) { a.settings.defaultDeviceId = md.id; },
         [](App& a) { a.loadDevices(); }, F::md},
        {"chosen in the combo", [](App& a) { a.loadDevices(); }, [&](App& a) { qb::app::chooseDevice(a, md); }, F::md},
        {"edited", [&](App& a) {
             a.loadDevices();
             qb::app::editDevice(a, html, true);
             // The stored format is html and only the form says txt, so the expected txt shows
             // that the edited value is used and not the one stored before.
             a.deviceForm.profile.defaultFormat = F::txt;
         },
         [&](App& a) { confirm(a, a.deviceForm.profile); }, F::txt},
        {"added", [](App& a) { a.loadDevices(); },
         [&](App& a) {
             DeviceProfile added = qb::app::newDeviceFromFound(nullptr);
             added.name = "Zip";
             added.defaultFormat = F::zip;
             confirm(a, added);
         },
         F::zip},
    };
    for (const Case& c : cases) {
        // Each case gets a new App but shares the data folder, so devices stored or edited by
        // earlier cases are still listed in later ones.
        App a;
        c.before(a);
        a.exportFormat = static_cast<std::int32_t>(F::epub);  // picked by the user
        c.act(a);
        EXPECT_EQ(a.exportFormat, static_cast<std::int32_t>(c.want)) << c.what;
        ASSERT_TRUE(a.currentDevice().has_value()) << c.what;
        EXPECT_EQ(a.currentDevice()->defaultFormat, c.want) << c.what;

        a.exportFormat = static_cast<std::int32_t>(F::epub);  // picked again before sending
        // Reading the list again leaves the same device current, so the default format must not
        // overwrite the pick: epub stays although the device's own format is, for example, md.
        a.loadDevices();  // as after a send or a test
        EXPECT_EQ(a.exportFormat, static_cast<std::int32_t>(F::epub)) << c.what;
    }
}

TEST_F(DeviceActionsTest, UseSelectsAConfirmedDeviceAndOpensAnUnconfirmedOne) {
    device("A", "10.0.0.1", true);
    device("B", "10.0.0.2", false);
    app.loadDevices();
    ASSERT_EQ(app.devices.size(), 2u);
    app.lastVoduZiror = qb::TransferError(0, "old");
    app.deviceTest = qb::net::ProbeResult{};

    // B has never connected, so using it opens the form for editing instead of selecting it, and
    // no toast claims that it was chosen.
    qb::app::useDevice(app, app.devices[1]);
    EXPECT_EQ(app.deviceForm.view, 1);
    EXPECT_TRUE(app.deviceForm.editing);
    EXPECT_EQ(app.deviceForm.profile.name, "B");
    EXPECT_NE(app.selectedDeviceId, app.devices[1].id);
    EXPECT_TRUE(app.toasts.empty());

    // Filled a second time so that the check after the next call speaks for that call alone.
    app.lastVoduZiror = qb::TransferError(0, "old");
    qb::app::useDevice(app, app.devices[0]);
    EXPECT_EQ(app.selectedDeviceId, app.devices[0].id);
    EXPECT_EQ(app.settings.defaultDeviceId, app.devices[0].id);
    EXPECT_FALSE(app.lastVoduZiror.has_value());
    EXPECT_FALSE(app.deviceTest.has_value());
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].text, "device: A");
}

TEST_F(DeviceActionsTest, EditDeviceStartsAFreshFormAndKeepsTheBrowserPlace) {
    auto& form = app.deviceForm;
    // Every field from here down gets a value that differs from its empty state; otherwise a field
    // that was cleared could not be told from one that was kept.
    form.errors = {"old"};
    form.test = qb::net::ProbeResult{};
    form.testKey = "k";
    form.browserOpen = true;
    form.newFolderOpen = true;
    form.browserEntries = {{"a", 0, true}};
    form.browserError = "bad";
    form.browserPath = "/Books/";
    form.browserListed = true;
    form.newFolderName = "Mine";
    form.selectedFound = 1;
    form.autoDiscovered = true;
    form.pendingDeleteId = "x";
    app.lastVoduZiror = qb::TransferError(0, "old");
    DeviceProfile p = qb::app::newDeviceFromFound(nullptr);
    p.id = "keep";
    p.notes = "shelf";

    // Results that belong to the previous profile go: errors, the test and its key, the open
    // panels, the browser's entries and error, and the last transfer error.
    qb::app::editDevice(app, p, true);
    EXPECT_TRUE(app.devicesOpen);
    EXPECT_EQ(form.view, 1);
    EXPECT_EQ(form.profile.id, "keep");
    EXPECT_EQ(form.profile.notes, "shelf");
    EXPECT_TRUE(form.editing);
    EXPECT_TRUE(form.errors.empty());
    EXPECT_FALSE(form.test.has_value());
    EXPECT_EQ(form.testKey, "");
    EXPECT_FALSE(form.browserOpen);
    EXPECT_FALSE(form.newFolderOpen);
    EXPECT_TRUE(form.browserEntries.empty());
    EXPECT_EQ(form.browserError, "");
    EXPECT_FALSE(app.lastVoduZiror.has_value());
    // From here on come the fields that survive: the browser's folder and listed flag, the typed
    // folder name, the selection in the found list, the discovery flag and the pending delete.
    EXPECT_EQ(form.browserPath, "/Books/");
    EXPECT_TRUE(form.browserListed);
    EXPECT_EQ(form.newFolderName, "Mine");
    EXPECT_EQ(form.selectedFound, 1);
    EXPECT_TRUE(form.autoDiscovered);
    EXPECT_EQ(form.pendingDeleteId, "x");

    // Opening the form on its own profile keeps the values.
    qb::app::editDevice(app, app.deviceForm.profile, false);
    EXPECT_EQ(form.profile.notes, "shelf");

    // Cancel returns to the list with the typed values kept.
    form.test = qb::net::ProbeResult{};
    form.errors = {"e"};
    // Unlike a fresh edit, cancelling drops only the verdicts, here the test and the errors, and
    // shows the list again.
    qb::app::cancelDeviceForm(app);
    EXPECT_EQ(form.view, 0);
    EXPECT_FALSE(form.test.has_value());
    EXPECT_TRUE(form.errors.empty());
    EXPECT_EQ(form.profile.notes, "shelf");
}

TEST_F(DeviceActionsTest, TheListDiscoversOncePerOpening) {
    holdJobs();
    // True means that a discovery is running, whether this call started it or found it already
    // under way; the count of held bodies tells the two apart.
    EXPECT_TRUE(qb::app::discoverOnFirstShow(app));
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(app.jobs.front()->name, "Discover CrossPoint devices");
    EXPECT_TRUE(app.deviceForm.autoDiscovered);
    EXPECT_TRUE(qb::app::discoverOnFirstShow(app));  // still running
    EXPECT_EQ(held.size(), 1u);

    // The discovery ends without readers: the same opening does not search again.
    app.jobs.front()->done = true;
    // Marking the job done is not enough by itself: pump is what takes finished jobs into account,
    // and the next call must see no running discovery.
    app.pump();
    EXPECT_FALSE(qb::app::discoverOnFirstShow(app));
    EXPECT_EQ(held.size(), 1u);

    // Reopening lets the list search once more, but not while the form is showing.
    app.devicesOpen = false;
    app.deviceForm.view = 1;
    // The flag is reset only when the window opens on the list. With view 1 it stays set; after
    // the view goes back to 0, closing and opening clears it.
    qb::app::openDevicesWindow(app);
    EXPECT_TRUE(app.devicesOpen);
    EXPECT_TRUE(app.deviceForm.autoDiscovered);
    app.deviceForm.view = 0;
    qb::app::toggleDevicesWindow(app);
    EXPECT_FALSE(app.devicesOpen);
    qb::app::toggleDevicesWindow(app);
    EXPECT_TRUE(app.devicesOpen);
    EXPECT_FALSE(app.deviceForm.autoDiscovered);

    // With readers listed nothing is started and the flag stays.
    app.foundReaders = {{"10.0.0.7", "X4", 81, "mdns"}};
    // False with the flag still unset: readers already listed make a search needless but do not
    // use up the automatic one, which is why it starts once the list is emptied below.
    EXPECT_FALSE(qb::app::discoverOnFirstShow(app));
    EXPECT_FALSE(app.deviceForm.autoDiscovered);
    EXPECT_EQ(held.size(), 1u);
    app.foundReaders.clear();
    EXPECT_TRUE(qb::app::discoverOnFirstShow(app));
    EXPECT_EQ(held.size(), 2u);

    // The shortcut never starts a second discovery.
    qb::app::runDiscoverShortcut(app);
    EXPECT_EQ(held.size(), 2u);
    for (auto& j : app.jobs) j->done = true;
    app.pump();
    app.foundReaders = {{"10.0.0.7", "X4", 81, "mdns"}};
    app.discoveryDone = true;
    // With no discovery running the shortcut does search, even though readers are listed and a
    // discovery has finished. The old results go when the job starts, not when it ends.
    qb::app::runDiscoverShortcut(app);
    EXPECT_EQ(held.size(), 3u);
    EXPECT_TRUE(app.foundReaders.empty()) << "cleared at once";
    EXPECT_FALSE(app.discoveryDone);
    // The third job's body was never run, so the job is dropped here instead of being left
    // unfinished when the app is destroyed.
    app.jobs.clear();
}

TEST_F(DeviceActionsTest, DeletingTheCurrentDeviceMovesToTheNextOne) {
    const DeviceProfile a = device("A", "10.0.0.1", true);
    const DeviceProfile b = device("B", "10.0.0.2", true);
    app.loadDevices();
    // Choosing A also makes it the default device, which the delete below has to undo; the dirty
    // flag is then cleared so that only the delete can set it.
    qb::app::chooseDevice(app, a);
    app.settingsDirty = false;
    app.deviceForm.pendingDeleteId = a.id;
    EXPECT_EQ(qb::app::pendingDeleteLabel(app), "A (10.0.0.1)");
    qb::app::deletePendingDevice(app);
    EXPECT_TRUE(logHas(app, "Device deleted: A (10.0.0.1)"));
    // The default is emptied rather than moved to B, although B becomes the current device: the
    // selection moves on by itself, but the stored default does not.
    EXPECT_EQ(app.settings.defaultDeviceId, "");
    EXPECT_TRUE(app.settingsDirty);
    EXPECT_EQ(app.selectedDeviceId, b.id);
    EXPECT_EQ(app.deviceForm.pendingDeleteId, "");
    ASSERT_EQ(app.devices.size(), 1u);

    // A device that is not the default leaves the default alone.
    app.settings.defaultDeviceId = b.id;
    app.settingsDirty = false;
    // No stored device has this id, so the label falls back to the id itself. The delete is still
    // logged, and neither the default nor the selection moves.
    app.deviceForm.pendingDeleteId = "gone";
    EXPECT_EQ(qb::app::pendingDeleteLabel(app), "gone");
    qb::app::deletePendingDevice(app);
    EXPECT_TRUE(logHas(app, "Device deleted: gone"));
    EXPECT_EQ(app.settings.defaultDeviceId, b.id);
    EXPECT_FALSE(app.settingsDirty);
    EXPECT_EQ(app.selectedDeviceId, b.id);
}

// The store keeps a device it could not delete: it stays listed, current and the default.
TEST_F(DeviceActionsTest, AFailedDeleteKeepsTheCurrentAndDefaultDevice) {
    const auto out = qbtest::inMountNamespace([&] {
        // The tmpfs covers the data folder, so the store starts empty inside it. The single byte
        // \x01 reports that a mount was refused, which turns into a skip below.
        if (!qbtest::mountTmpfs(dir.str(), "1m")) return std::string("\x01");
        App a;
        const DeviceProfile first = device("A", "10.0.0.1", true);
        device("B", "10.0.0.2", true);
        a.loadDevices();
        qb::app::chooseDevice(a, first);
        a.settingsDirty = false;
        // The switch to read-only comes after both devices are stored and one is chosen, so the
        // delete is the first write to fail.
        if (!qbtest::remountReadOnly(dir.str())) return std::string("\x01");
        a.deviceForm.pendingDeleteId = first.id;
        qb::app::deletePendingDevice(a);
        std::string log;
        for (const auto& line : a.log) log += line.text + "\n";
        // All findings are joined into one string, separated by bars: the log, the number of
        // devices, three yes-or-no digits and the pending id.
        return log + "|" + std::to_string(a.devices.size()) + "|" + std::to_string(a.selectedDeviceId == first.id) +
               std::to_string(a.settings.defaultDeviceId == first.id) + std::to_string(a.settingsDirty) + "|" +
               a.deviceForm.pendingDeleteId;
    });
    if (!out || *out == "\x01") GTEST_SKIP() << "SKIPPED LOUDLY: cannot mount a read-only tmpfs in a mount namespace here";
    EXPECT_THAT(*out, ::testing::HasSubstr("Delete failed: "));
    EXPECT_THAT(*out, ::testing::Not(::testing::HasSubstr("Device deleted")));
    // Two devices remain; the first is still selected (1) and still the default (1), and the
    // settings are unmarked (0). Nothing follows the last bar because the pending id is emptied
    // even when the delete fails.
    EXPECT_THAT(*out, ::testing::EndsWith("|2|110|"));
}

}  // namespace
