/*
 * Brings an article into the app from an address, Wikipedia, pasted text, a file or the clipboard.
 * app.sourceMode selects a panel; the panel edits its own text box in the App and passes the
 * content on to a job or to convertText. Below it come the rows of running jobs, then the last
 * result or the error, and the drop zone takes the height that is left. Pack mode gives the rest
 * of the column to drawPackTab and returns before any of these.
 */
#include "app/article/source_column.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>

#include "app/core/app.h"
#include "app/core/article/source_actions.h"
#include "app/core/article/source_jobs.h"
#include "app/core/labels.h"
#include "app/pack/pack_panels.h"
#include "app/platform/clipboard_x11.h"
#include "app/platform/file_dialogs.h"
#include "app/platform/path_hints.h"
#include "app/platform/process_run.h"
#include "app/ui/path_chooser.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"

namespace qb::app {

namespace {

struct ModeButton {
    const char* label;
    const char* tip;
};

// The position in this table is the number stored in app.sourceMode, which drawSourceColumn
// compares with the kMode constants, so the order must agree with them. drawModeRow also counts on
// seven entries, with six gaps between them.
constexpr ModeButton kModes[] = {
    {"url", "web page url"},       {"wiki", "wikipedia"},  {"html", "pasted html"},
    {"text", "plain text"},        {"md", "markdown"},     {"file", "file on disk"},
    {"pack", "spider pack: an article and its links in one epub"},
};

// Works out a button's width before it is drawn, so that the row can be planned. It has to stay in
// step with the padding bracketButton uses.
float bracketWidth(const char* label, bool compact) {
    const std::string caption = bracketCaption(label, compact);
    return compact ? ImGui::CalcTextSize(caption.c_str()).x + 6
                   : ImGui::CalcTextSize(caption.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

void drawModeRow(App& app) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float available = ImGui::GetContentRegionAvail().x;
    float full = 6 * style.ItemSpacing.x;
    for (const ModeButton& m : kModes) full += bracketWidth(m.label, false);
    // The full size decides for the whole row. Buttons and gaps of 420 pixels in a column of 400
    // turn all seven compact and halve the gaps; if they are still too wide, sameLineIfFits breaks
    // the row.
    const bool compact = full > available;
    const float spacing = compact ? style.ItemSpacing.x / 2 : style.ItemSpacing.x;
    for (int mode = 0; mode < 7; ++mode) {
        if (mode > 0) sameLineIfFits(bracketWidth(kModes[mode].label, compact), spacing);
        if (bracketButton(kModes[mode].label, app.sourceMode == mode, compact)) app.sourceMode = mode;
        tooltip(kModes[mode].tip);
    }
}

void drawUrlPanel(App& app, bool loading) {
    ImGui::TextDisabled("article url");
    // Negative, so the box stops short of the right edge by the button's width and one gap.
    ImGui::SetNextItemWidth(-(buttonWidth("fetch") + ImGui::GetStyle().ItemSpacing.x));
    if (app.focusUrlBox) {
        // Sets the focus on the next item, so it must come directly before the box. The flag is
        // cleared at once, or the box would take the focus back each frame.
        ImGui::SetKeyboardFocusHere();
        app.focusUrlBox = false;
    }
    std::size_t pasted = 0;
    const bool entered = inputAddress("##url", "https://example.com/story", &app.urlBox,
                                      ImGuiInputTextFlags_EnterReturnsTrue, &pasted);
    notePastedAddresses(app, pasted);
    ImGui::SameLine();
    ImGui::BeginDisabled(loading);
    const bool clicked = ImGui::Button("fetch");
    ImGui::EndDisabled();
    tooltip("The desktop app fetches any page. There is no CORS limit here.");
    // BeginDisabled covers only the button. Enter in the box still arrives while a job runs, so
    // loading is tested here too.
    if ((entered || clicked) && !loading) jobLoadUrl(app, app.urlBox);
}

void drawWikiPanel(App& app, bool loading) {
    ImGui::TextDisabled("wikipedia article");
    ImGui::SetNextItemWidth(-1);
    const bool entered = inputTextWithHint("##wiki", "Article title or Wikipedia URL", &app.wikiBox,
                                           ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SetNextItemWidth(4 * ImGui::GetFontSize());
    inputText("language", &app.wikiLang);
    alignRight(buttonWidth("fetch from wikipedia"), true);
    ImGui::BeginDisabled(loading);
    const bool clicked = ImGui::Button("fetch from wikipedia");
    ImGui::EndDisabled();
    // A disabled button reports no click, so only the Enter key needs the loading test.
    if (clicked || (entered && !loading)) app.fetchWikipedia(app.wikiBox, app.wikiLang);
    dimText("Uses the MediaWiki API. Infoboxes and references follow the extract settings.");
}

void drawFilePanel(App& app) {
    ImGui::TextDisabled("choose a file");
    ImGui::SetNextItemWidth(-(buttonRowWidth({"browse...", "load"}) + ImGui::GetStyle().ItemSpacing.x));
    inputTextWithHint("##file", kArticlePathHint, &app.fileBox);
    ImGui::SameLine();
    if (ImGui::Button("browse...")) {
        // The path arrives through the callback. It is also put into the box, so "load" can read
        // the same file again.
        askForPath(app, articleRequest(), [&app](const std::string& path) {
            app.fileBox = path;
            jobLoadFile(app, path);
        });
    }
    ImGui::SameLine();
    if (ImGui::Button("load")) jobLoadFile(app, app.fileBox);
    dimText("HTML, Markdown or TXT. You can also drop a file anywhere on this window.");
}

void drawStatus(App& app, bool loading) {
    // The status gives way to a running job and to an error, which have their own place in the
    // column.
    if (loading || !app.sourceError.empty()) return;
    if (app.article) {
        ImGui::TextDisabled("last loaded");
        ImGui::SameLine();
        ImGui::TextColored(palette.live, "%s", app.loadedAt.c_str());
        ImGui::SameLine();
        const std::string& title = app.article->title;
        ellipsizeMiddle(title.empty() ? "(untitled)" : title, ImGui::GetContentRegionAvail().x,
                        ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
        // Gives the full title, which the line above may have shortened in the middle.
        tooltip(title.c_str());
    } else if (!app.sourceStatus.empty()) {
        ImGui::TextDisabled("%s", app.sourceStatus.c_str());
    }
}

void drawError(App& app) {
    if (app.sourceError.empty()) return;
    ImGui::PushStyleColor(ImGuiCol_Text, palette.error);
    // A wrap position of 0 wraps at the right edge of the window.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(app.sourceError.c_str());
    ImGui::PopTextWrapPos();
    // Popped before the hints, so that only the error itself has the error colour.
    ImGui::PopStyleColor();
    if (!app.sourceHints.empty()) {
        ImGui::TextUnformatted("What you can do:");
        bulletLines(app.sourceHints, nullptr);
    }
}

// Only paints the invitation; nothing here receives a drop.
void drawDropZone() {
    const ImVec2 size = ImGui::GetContentRegionAvail();
    // With less than two frame heights left there is no room for the label inside the border, so
    // nothing is drawn.
    if (size.y < 2 * ImGui::GetFrameHeight()) return;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    drawDashedRect(draw, p, ImVec2(p.x + size.x, p.y + size.y - 1), ImGui::GetColorU32(palette.muted), 6, 4);
    const char* label = "[ drop a url, text or a file anywhere ]";
    // The 8 pixels keep at least 4 free on each side of the long label. It is measured again
    // below, since the centring needs the width of the label finally chosen.
    if (ImGui::CalcTextSize(label).x > size.x - 8) label = "[ drop here ]";
    const ImVec2 text = ImGui::CalcTextSize(label);
    draw->AddText(ImVec2(p.x + (size.x - text.x) / 2, p.y + (size.y - text.y) / 2), ImGui::GetColorU32(palette.dim),
                  label);
    // The border and the label went into the draw list only; this item claims their place in the
    // layout.
    ImGui::Dummy(ImVec2(size.x, size.y - 1));
}

}  // namespace

void drawPasteBox(App& app, std::string& box, InputKind kind, const char* hint) {
    dimText(hint);
    const float rows = 4 * ImGui::GetFrameHeightWithSpacing();
    // Four rows stay free below the box. With 400 pixels left and rows of 25 the box is 300 high;
    // with 150 left the rest would be 50, and the minimum of 120 applies.
    inputTextMultiline("##paste", &box, ImVec2(-1, std::max(120.0f, ImGui::GetContentRegionAvail().y - rows)));
    alignRight(buttonRowWidth({"clear", "convert"}), false);
    if (ImGui::Button("clear")) box.clear();
    ImGui::SameLine();
    ImGui::BeginDisabled(app.isJobRunning(JobKind::Source));
    if (ImGui::Button("convert")) convertText(app, box, kind);
    ImGui::EndDisabled();
    tooltip("extract the article from this box (Ctrl+Enter by default)");
}

void pasteClipboard(App& app) {
    if (!onPath("xclip")) {
        // SDL answers its own copy at once and waits on other owners itself, answering them meanwhile.
        std::string text;
        if (SDL_HasClipboardText()) {
            if (char* raw = SDL_GetClipboardText()) {
                text = raw;
                // SDL hands over a copy that the caller must release with SDL_free, so it is
                // copied into the string first.
                SDL_free(raw);
            }
        }
        // This way yields text only, so the HTML and the page address are passed empty.
        pasteContent(app, "", "", text);
        return;
    }
    // The function given to the job captures nothing and returns what it read as a value, so it
    // does not touch the App.
    jobPaste(app, [] {
        // SDL answers an owner that offers no text with the text of an earlier paste, so the
        // clipboard's text is asked for directly.
        bool tooLarge = false;
        const ClipboardContent content = readClipboardHtml([&tooLarge] {
            ClipboardText read = readClipboardText();
            // Set only when readClipboardHtml asks for the plain text, so the flag is tested after
            // that call has returned.
            tooLarge = read.tooLarge;
            return read.text.value_or(std::string());
        });
        return PastedClipboard{content.html, content.sourceUrl, content.text,
                               tooLarge ? clipboardTooLargeText(kMaxClipboardBytes) : ""};
    });
}

void drawSourceColumn(App& app) {
    closeColumnButton(app, true);
    ImGui::SameLine();
    headingText("source");
    alignRight(buttonWidth("paste"), true);
    if (ImGui::Button("paste")) pasteClipboard(app);
    tooltip("Read the clipboard. A browser copy gives real HTML and the source URL.");
    ImGui::Separator();
    drawModeRow(app);
    smallGap();

    // Read once, so the panel, the status and the extract button agree within a frame.
    const bool loading = app.isJobRunning(JobKind::Source);
    switch (app.sourceMode) {
        case kModeUrl: drawUrlPanel(app, loading); break;
        case kModeWiki: drawWikiPanel(app, loading); break;
        case kModeHtml: drawPasteBox(app, app.htmlBox, InputKind::html, "Page HTML. Paste the source of a page."); break;
        case kModeText:
            drawPasteBox(app, app.textBox, InputKind::text, "Plain text. A blank line starts a new paragraph.");
            break;
        case kModeMarkdown: drawPasteBox(app, app.markdownBox, InputKind::markdown, "Markdown. # Title, then text."); break;
        case kModeFile: drawFilePanel(app); break;
        // Takes the pack mode and also any number without a case of its own.
        default:
            // The pack builder takes the rest of the column.
            drawPackTab(app);
            return;
    }

    drawJobRows(app, JobKind::Source);
    drawJobRows(app, JobKind::Images);
    drawStatus(app, loading);
    drawError(app);
    // lastInput is dereferenced for the job, so it is tested along with the article.
    if (app.article && app.lastInput && !loading) {
        if (ImGui::SmallButton("extract again")) jobExtract(app, *app.lastInput);
        tooltip("run the extract again with the current extract settings");
    }
    smallGap();
    // Has to come last, because it takes all the height that remains.
    drawDropZone();
}

}  // namespace qb::app
