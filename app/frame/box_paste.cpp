#include "app/frame/box_paste.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/core/app.h"
#include "app/platform/clipboard_x11.h"
#include "app/platform/process_run.h"
#include "app/ui/kept_text_box.h"
#include "core/text_characters.h"

namespace qb::app {

BoxPaste::BoxPaste() : slot_(std::make_shared<Slot>()) {}

bool BoxPaste::start(App& app) {
    if (!onPath("xclip")) return false;
    Slot& slot = *slot_;
    const int ticket = ++slot.ticket;
    slot.box = ImGui::GetActiveID();
    slot.text.reset();
    app.startJob(JobKind::Source, "Read the clipboard", [ticket, slot = slot_](JobCtx& ctx) {
        const std::optional<std::string> read = readClipboardText();
        if (ctx.cancelled()) return;
        if (!read) ctx.log("Paste: no text came from the clipboard.");
        std::string text = read.value_or(std::string());
        // Only the newest read counts; the slot is read on the window's thread alone.
        ctx.post([ticket, slot, text = std::move(text)](App&) mutable {
            if (slot->ticket == ticket && !text.empty()) slot->text = std::move(text);
        });
    });
    return true;
}

void BoxPaste::deliver(App& app, ImGuiIO& io) {
    Slot& slot = *slot_;
    if (!slot.text || io.KeyCtrl) return;
    const std::string text = std::move(*slot.text);
    slot.text.reset();
    if (ImGui::GetActiveID() != slot.box || slot.box == 0) {
        app.log("Paste: the text box was left before the clipboard's text came.");
        return;
    }
    queueTypedText(io, text);
    app.log("Paste: " + std::to_string(characterStarts(text).size() - 1) + " characters into the text box.");
}

}  // namespace qb::app
