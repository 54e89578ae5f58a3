#pragma once
// Asking the user for a path from the window: zenity when it is on PATH, else the window's own
// path box, drawn over the main window until it is answered.
#include "app/platform/file_dialogs.h"
#include "app/platform/path_box.h"

namespace qb::app {

// Asks for the path. With zenity the answer comes before this returns; with the path box it
// comes on a later frame. onChosen runs only when a path was chosen.
void askForPath(const ChooserRequest& request, PathBox::OnChosen onChosen);

// The window's one path box.
PathBox& windowPathBox();

// Draws the path box while it is open; called once per frame.
void drawPathBox();

}  // namespace qb::app
