/*
 * Puts path questions to one shared chooser and draws its path box as a modal popup. A request
 * hands its callback to the chooser and returns without a path; drawPathBox then polls on each
 * call and, while the box is open, turns buttons and keys into accept or cancel. Exports take the
 * same route, with a callback that stores the folder before it writes.
 */
#include "app/ui/path_chooser.h"

#include <imgui.h>

#include <string>
#include <utility>

#include "app/core/app.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"

namespace qb::app {

namespace {

// ImGui takes the ID from the part that starts at ###, so this stays one popup whatever title
// stands before it.
constexpr const char* kPopup = "###pathbox";

}  // namespace

Chooser& windowChooser() {
    static Chooser chooser;
    return chooser;
}

PathBox& windowPathBox() { return windowChooser().box(); }

bool askForPath(App& app, const ChooserRequest& request, PathBox::OnChosen onChosen) {
    if (windowChooser().ask(request, std::move(onChosen))) return true;
    app.log(kChooserBusy);
    app.toast(1, kChooserBusy);
    return false;
}

bool askExportPath(App& app, const std::string& name, OutputFormat format, PathBox::OnChosen write) {
    return askForPath(app, exportRequest(app.settings.lastExportDir, name, format),
                      [&app, write = std::move(write)](const std::string& path) {
                          // The callback holds app by reference until the answer comes, so app
                          // must outlive the open question.
                          if (rememberExportDir(app.settings.lastExportDir, path)) app.markSettingsDirty(false);
                          write(path);
                      });
}

void drawPathBox() {
    windowChooser().poll();
    PathBox& box = windowPathBox();
    if (!box.isOpen()) return;
    const std::string title = box.request().title + kPopup;
    if (!ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(title.c_str());
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const bool appearing = ImGui::IsWindowAppearing();
    ImGui::TextUnformatted(box.prompt().c_str());
    bool accept = false;
    if (!box.asksReplace()) {
        ImGui::SetNextItemWidth(32 * ImGui::GetFontSize());
        if (appearing) ImGui::SetKeyboardFocusHere();
        accept = inputText("##path", &box.text(), ImGuiInputTextFlags_EnterReturnsTrue);
    }
    if (!box.problem().empty()) ImGui::TextColored(palette.error, "%s", box.problem().c_str());
    const char* yes = box.asksReplace() ? "replace" : "choose";
    const char* no = box.asksReplace() ? "no" : "cancel";
    alignRight(buttonRowWidth({yes, no}), false);
    // asksReplace changes no earlier than accept() below, so the Enter that confirms a typed path
    // cannot also answer the replace question in the same frame.
    accept |= ImGui::Button(yes);
    // Enter answers the replace question as the default button does.
    accept |= box.asksReplace() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
    ImGui::SameLine();
    const bool cancel =
        ImGui::Button(no) || (!accept && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false));
    if (accept) {
        box.accept();
    } else if (cancel) {
        box.cancel();
    }
    // accept can leave the box open, with a problem or the replace question to show, so the popup
    // closes only once the box has.
    if (!box.isOpen()) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace qb::app
