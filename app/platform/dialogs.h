#pragma once
// File and folder choosers (zenity, started without a shell) and opening a folder or file
// with the desktop's default program. Paths in and out are UTF-8; a cancelled or failed
// dialog gives nothing and reports nothing.
#include <optional>
#include <string>

#include "core/settings.h"

namespace qb::app {

class App;

// "Export": a file name for the format, starting in the settings' last export folder, whose
// folder then becomes the last export folder.
std::optional<std::string> saveDialog(App& app, const std::string& suggestedName, OutputFormat format);
// "Open article": an existing HTML, Markdown or text file.
std::optional<std::string> openArticleDialog();
// An existing file; pattern is one or more globs separated by ";" ("*.ttf;*.otf").
std::optional<std::string> openFileDialog(const std::string& title, const std::string& filterLabel,
                                          const std::string& pattern);
// A file to write, prefilled with defaultPath; a name typed without an extension gets the
// pattern's ("json" for "*.json").
std::optional<std::string> saveFileDialog(const std::string& title, const std::string& filterLabel,
                                          const std::string& pattern, const std::string& defaultPath);
std::optional<std::string> browseFolderDialog(const std::string& title);
// Opens the path with xdg-open, detached; the result is not reported.
void shellOpen(const std::string& path);

}  // namespace qb::app
