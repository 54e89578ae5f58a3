// What the send box shows for each state of the App.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "app/core/app.h"
#include "app/core/devices/send_box_state.h"
#include "app/core/devices/send_jobs.h"
#include "store/data_dir_fixture.h"

namespace {

using qb::DeviceProfile;
using qb::TransferPhase;
using qb::TransferProgress;
using qb::app::App;

// An empty lastConnectedAt is what makes a device count as unconfirmed, so the flag just decides
// whether a timestamp is filled in. The host is the same for all devices made here, which leaves
// the name and the mark to tell their labels apart.
DeviceProfile deviceOf(const std::string& id, const std::string& name, bool confirmed) {
    DeviceProfile p;
    p.id = id;
    p.name = name;
    p.host = "10.0.0.5";
    if (confirmed) p.lastConnectedAt = "2024-05-01T10:00:00Z";
    return p;
}

TEST(SendPillText, PhaseInLowerCaseAndARoundedShareWhileUploading) {
    struct Case {
        TransferPhase phase;
        double fraction;
        const char* text;
    };
    // A negative fraction means the share is unknown and drops the percentage, while 0 is a known
    // share and shows "0%". 0.125 is exactly 12.5 percent and must round up to 13, and 0.995
    // already reads 100%. The connecting, verifying, complete and failed rows carry a fraction
    // too, to show that it is ignored outside uploading.
    const Case cases[] = {
        {TransferPhase::idle, -1, "idle"},
        {TransferPhase::connecting, 0.5, "connecting"},
        {TransferPhase::uploading, -1, "uploading"},
        {TransferPhase::uploading, 0, "uploading 0%"},
        {TransferPhase::uploading, 0.124, "uploading 12%"},
        {TransferPhase::uploading, 0.125, "uploading 13%"},
        {TransferPhase::uploading, 0.995, "uploading 100%"},
        {TransferPhase::uploading, 1, "uploading 100%"},
        {TransferPhase::verifying, 1, "verifying"},
        {TransferPhase::complete, 1, "complete"},
        {TransferPhase::failed, 0.3, "failed"},
    };
    for (const Case& c : cases) {
        TransferProgress p;
        p.phase = c.phase;
        p.fraction = c.fraction;
        EXPECT_EQ(qb::app::sendPillText(p), c.text) << c.fraction;
    }
}

TEST(DeviceComboItem, MarksUnconfirmedDevicesAndKeepsEqualLabelsApart) {
    EXPECT_EQ(qb::app::deviceComboItem(deviceOf("a1", "Desk", true)), "Desk  10.0.0.5");
    // Same name and host as the device above, so the suffix is the one visible difference.
    EXPECT_EQ(qb::app::deviceComboItem(deviceOf("a2", "Desk", false)), "Desk  10.0.0.5  (unconfirmed)");
}

class SendBoxStateTest : public storetest::DataDirTest {
protected:
    App app;
};

TEST_F(SendBoxStateTest, ComboPreviewNamesTheFirstDeviceWithTheId) {
    EXPECT_EQ(qb::app::sendComboPreview(app), "(choose a device)");
    // Two devices share the id "x". The lookup stops at the first match in list order, so the
    // preview must not name "Second".
    app.devices = {deviceOf("x", "First", true), deviceOf("x", "Second", true)};
    app.selectedDeviceId = "x";
    EXPECT_EQ(qb::app::sendComboPreview(app), "First  10.0.0.5");
    // An id left over from a device that is no longer in the list reads the same as no choice at
    // all.
    app.selectedDeviceId = "gone";
    EXPECT_EQ(qb::app::sendComboPreview(app), "(choose a device)");
}

TEST_F(SendBoxStateTest, PillTooltipShowsTheExplanationAfterAFailureElseThePhaseAndBytes) {
    // 2048 and 4096 bytes appear as 2.0 and 4.0 KB, so a KB is 1024 bytes here.
    app.sendProgress = TransferProgress{TransferPhase::uploading, 0.5, 2048, 4096, "Uploading a.epub"};
    EXPECT_EQ(qb::app::sendPillTooltip(app), "Uploading: Uploading a.epub\n2.0 KB / 4.0 KB");
    app.sendStatus = "Sent old.epub (1 KB).";
    // With both byte counts at 0 the size line is left out, and the last status takes its place.
    app.sendProgress = TransferProgress{TransferPhase::complete, 1, 0, 0, ""};
    EXPECT_EQ(qb::app::sendPillTooltip(app), "Complete\nSent old.epub (1 KB).");

    // showSendResult writes sendDetail for a failed result. From then on the tooltip is that text
    // alone, without a phase line in front.
    qb::app::showSendResult(app, qb::TransferResult{false, "", 0, "", "", qb::TransferError(2, "Wrong password.")},
                            "a.epub", "Desk");
    EXPECT_EQ(qb::app::sendPillTooltip(app), app.sendDetail);
    EXPECT_THAT(app.sendDetail, ::testing::StartsWith("The device refused access\nWrong password.\n- "));
    // Emptying the explanation exposes the fallback, which is the phase and the message. The
    // earlier "Sent old.epub" status must not turn up under it.
    app.sendDetail.clear();
    EXPECT_EQ(qb::app::sendPillTooltip(app), "Failed: Wrong password.");
}

TEST_F(SendBoxStateTest, SendButtonSaysWhyItIsOff) {
    struct Case {
        const char* what;
        std::function<void(App&)> set;
        bool enabled;
        const char* tooltip;
    };
    const auto withDevice = [](App& a) {
        a.devices = {deviceOf("d", "Desk", true)};
        a.selectedDeviceId = "d";
    };
    // The first rows add one requirement at a time in the order the button checks them: a device
    // in the list, a chosen id, an article. Each tooltip names the first thing still absent.
    const Case cases[] = {
        {"no device", [](App&) {}, false, "add a device first"},
        {"none chosen",
         [](App& a) { a.devices = {deviceOf("d", "Desk", true)}; }, false, "choose a device first"},
        {"no article", withDevice, false, "load an article first"},
        {"ready",
         [&](App& a) {
             withDevice(a);
             a.article = qb::Article{};
         },
         true, "build the file and send it to the device"},
        {"an id that names no device still sends",
         [](App& a) {
             a.devices = {deviceOf("d", "Desk", true)};
             // The button looks at whether an id is chosen, not whether it names a device. jobSend
             // makes that second check and refuses with its own status text.
             a.selectedDeviceId = "gone";
             a.article = qb::Article{};
         },
         true, "build the file and send it to the device"},
        {"pack not built",
         [&](App& a) {
             withDevice(a);
             a.article = qb::Article{};
             // While the pack is shown it takes precedence over the loaded article, so the article
             // alone does not enable the button.
             a.packWizard.showPack = true;
             a.packWizard.pack = qb::Pack{};
         },
         false, "build the pack first (pack tab, step 4)"},
        {"pack built",
         [&](App& a) {
             withDevice(a);
             // No article is set in this row: a built pack file is enough by itself.
             a.packWizard.showPack = true;
             a.packWizard.pack = qb::Pack{};
             a.packWizard.file = qb::OutputFile{};
         },
         true, "send the pack epub to the device"},
    };
    for (const Case& c : cases) {
        App a;
        c.set(a);
        const auto state = qb::app::sendButtonState(a);
        EXPECT_EQ(state.enabled, c.enabled) << c.what;
        EXPECT_STREQ(state.tooltip, c.tooltip) << c.what;
    }

    // While a send runs.
    withDevice(app);
    app.article = qb::Article{};
    // The job's body is parked here and never run, so the job stays in app.jobs as running without
    // a thread behind it.
    std::vector<std::function<void()>> held;
    app.launchThread = [&](std::function<void()> body) { held.push_back(std::move(body)); };
    app.startJob(qb::app::JobKind::Send, "Send to Desk", [](qb::app::JobCtx&) {});
    const auto state = qb::app::sendButtonState(app);
    EXPECT_FALSE(state.enabled);
    EXPECT_STREQ(state.tooltip, "a transfer runs");
    // The parked job can never finish by itself, so it is taken out before the fixture destroys
    // the App.
    app.jobs.clear();
}

}  // namespace
