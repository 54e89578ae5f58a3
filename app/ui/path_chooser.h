#pragma once
// Asking the user for a path from the window: zenity when it is on PATH, else the window's own
// path box, drawn over the main window until it is answered. Neither holds up the frames.
#include <functional>
#include <string>

#include "app/platform/chooser.h"
#include "app/platform/file_dialogs.h"
#include "app/platform/path_box.h"

namespace qb::app {

class App;

// What the log and a toast say when a chooser is asked for while another question is open.
inline constexpr const char* kChooserBusy = "A file dialog is already open.";

// Asks for the path; the answer comes on a later frame, and onChosen runs only when a path was
// chosen. Whatever the answer acts on is best taken into onChosen now: the window goes on
// while the user chooses. While another question is open nothing is asked: false, and the log
// and a toast say why.
bool askForPath(App& app, const ChooserRequest& request, PathBox::OnChosen onChosen);

// askForPath with the export chooser (in the last export folder, the name suggested); the
// chosen folder becomes the next start, then write runs with the path.
bool askExportPath(App& app, const std::string& name, OutputFormat format, PathBox::OnChosen write);

// The window's one chooser and its path box.
Chooser& windowChooser();
PathBox& windowPathBox();

// Hands zenity's answer over once it has come, and draws the path box while it is open; called
// once per frame.
void drawPathBox();

}  // namespace qb::app
