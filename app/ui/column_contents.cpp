// What the three columns show until their own panels arrive: a heading and what goes there.
#include <imgui.h>

#include "app/core/app.h"
#include "app/ui/main_frame.h"
#include "app/ui/widgets.h"

namespace qb::app {

void drawSourceColumn(App& app) {
    closeColumnButton(app, true);
    ImGui::SameLine();
    headingText("source");
    ImGui::Separator();
    dimText("Fetch a web page, paste a page or text, open a file or build a Wikipedia pack here.");
}

void drawPreview(App&) {
    headingText("preview");
    ImGui::Separator();
    dimText("The article shows here as it will read on the reader.");
}

void drawDetailsPanel(App& app) {
    headingText("metadata");
    alignRight(ImGui::CalcTextSize("[ > ]").x + 2 * ImGui::GetStyle().FramePadding.x, true);
    closeColumnButton(app, false);
    ImGui::Separator();
    dimText("Title, author and tags of the article, and its export, go here.");
}

}  // namespace qb::app
