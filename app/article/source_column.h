#pragma once
// The source column and the paste action.
#include <string>

#include "core/article.h"

namespace qb::app {

class App;

// The source column, drawn inside its child window.
void drawSourceColumn(App& app);

// The panel of the html, text and md modes: the box, "clear" and "convert".
void drawPasteBox(App& app, std::string& box, InputKind kind, const char* hint);

// The paste action: the clipboard's HTML with its page address, or else its plain text.
void pasteClipboard(App& app);

}  // namespace qb::app
