/*
 * Reads the clipboard in a job and pastes the text into the box that asked. The job posts its
 * result into the shared slot; deliver, before ImGui's frame, hands it to paste_, and endFrame
 * closes the paste. The slot's reading flag spans all of this, and each way out must clear it or
 * waiting() stays true.
 */
#include "app/frame/box_paste.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/core/app.h"
#include "app/core/clock.h"
#include "app/core/labels.h"
#include "app/platform/clipboard_x11.h"
#include "app/platform/process_run.h"

namespace qb::app {

namespace {

// Past this the wait ends even when the read never reported (its job failed): the read itself
// gives up sooner.
constexpr double kLongestWaitSeconds =
    std::chrono::duration<double>(kClipboardTimeout + kClipboardTransferTime).count() + 3.0;

}  // namespace

BoxPaste::BoxPaste() : slot_(std::make_shared<Slot>()) {}

bool BoxPaste::start(App& app) {
    Slot& slot = *slot_;
    if (slot.reading) return true;
    if (!onPath("xclip")) return false;
    // If read 1 times out and read 2 starts, a late answer carrying ticket 1 no longer matches and
    // is dropped.
    const int ticket = ++slot.ticket;
    slot.box = ImGui::GetActiveID();
    slot.startedAt = monotonicSeconds();
    slot.reading = true;
    slot.text.reset();
    app.startJob(JobKind::Clipboard, "Read the clipboard", [ticket, slot = slot_](JobCtx& ctx) {
        const ClipboardText read = readClipboardText();
        if (read.tooLarge)
            ctx.log("Paste: " + clipboardTooLargeText(kMaxClipboardBytes));
        else if (!read.text)
            ctx.log("Paste: no text came from the clipboard.");
        // Cancelled, the read still ends the wait, with nothing to paste.
        std::string text = ctx.cancelled() ? std::string() : read.text.value_or(std::string());
        // Only the newest read counts; the slot is read on the window's thread alone.
        ctx.post([ticket, slot, text = std::move(text)](App&) mutable {
            // Checking reading as well drops an answer that comes after deliver gave up but before
            // another start.
            if (slot->ticket == ticket && slot->reading) slot->text = std::move(text);
        });
    });
    return true;
}

void BoxPaste::deliver(App& app, ImGuiIO& io, double now) {
    Slot& slot = *slot_;
    if (!slot.reading) return;
    // No value means the read is still running; an empty string means it ended with nothing to
    // paste.
    if (!slot.text) {
        if (now - slot.startedAt < kLongestWaitSeconds) return;
        app.log("Paste: no text came from the clipboard.");
        slot.reading = false;
        return;
    }
    std::string text = std::move(*slot.text);
    // A moved-from optional still holds a value, which a later deliver would take for a new
    // answer.
    slot.text.reset();
    if (text.empty()) {
        slot.reading = false;
        return;
    }
    if (slot.box == 0 || ImGui::GetActiveID() != slot.box) {
        app.log("Paste: the text box was left before the clipboard's text came.");
        slot.reading = false;
        return;
    }
    // reading stays true through this frame; endFrame clears it once ImGui has run.
    paste_.begin(io, std::move(text));
}

void BoxPaste::endFrame(App& app, ImGuiIO& io) {
    if (!paste_.active()) return;
    if (paste_.end(io))
        app.log("Paste: " + countOf(static_cast<std::int64_t>(paste_.characters()), "character", "characters") +
                " into the text box.");
    else
        app.log("Paste: the text box was left before the clipboard's text came.");
    slot_->reading = false;
}

}  // namespace qb::app
