#pragma once
// The input actions of the source column that do not need it on screen: convert, fetch,
// paste, and what is dropped on the window.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/article.h"

namespace qb::app {

class App;

// The source modes, in the order of the mode row.
enum SourceMode : std::int32_t {
    kModeUrl = 0,
    kModeWiki = 1,
    kModeHtml = 2,
    kModeText = 3,
    kModeMarkdown = 4,
    kModeFile = 5,
    kModePack = 6,
};

// jobExtract of a copy of the text as input of that kind.
void convertText(App& app, const std::string& text, InputKind kind);

// The convert action: loads the current mode's input; nothing in pack mode or while a load runs.
void convertSource(App& app);

// The fetch action: url mode, then the URL box's page, or the box's focus when it is blank.
void fetchUrlBox(App& app);

// After a paste into the URL box, which takes the first address of a paste that holds several:
// the log and an info toast say when it left others out.
void notePastedAddresses(App& app, std::size_t count);

// What a paste found (the clipboard's HTML with its page address, or else its plain text).
// Without either the source error is emptyReason, or "The clipboard is empty." when that is "".
void pasteContent(App& app, const std::string& html, const std::string& sourceUrl, const std::string& text,
                  const std::string& emptyReason = "");

// What a read of the clipboard found, for pasteContent.
struct PastedClipboard {
    std::string html;
    std::string sourceUrl;
    std::string text;
    std::string emptyReason;  // why no text came, when the clipboard is not simply empty
};

// The paste action. The program's own copy (App::ownClipboardText) is pasted at once. Any other
// owner is asked by read on a source job of its own, since it may answer late or never; what
// it found goes to pasteContent unless a newer load began meanwhile.
void jobPaste(App& app, std::function<PastedClipboard()> read);

// A file or text dropped anywhere on the window. Text that is a web address, alone or as a link
// shared with its title (pasted_lines.h), is fetched; any other text is converted.
void onDropFile(App& app, const std::string& path);
void onDropText(App& app, const std::string& text);

}  // namespace qb::app
