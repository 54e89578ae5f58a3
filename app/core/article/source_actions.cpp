/*
 * Takes what is typed, pasted or dropped and starts the job that loads or converts it. Pasted HTML
 * goes straight to extraction, while plain text takes the same path as a drop, which tells an
 * address from content. The paths that accept something put it in the box of its kind and set
 * sourceMode to match, so convertSource can later run it again from there.
 */
#include "app/core/article/source_actions.h"

#include <optional>

#include "app/core/app.h"
#include "app/core/article/pasted_lines.h"
#include "app/core/article/source_jobs.h"
#include "app/core/labels.h"
#include "core/helpers.h"
#include "extract/fetch/input_kind.h"
#include "extract/fetch/url_normalize.h"

namespace qb::app {

void convertText(App& app, const std::string& text, InputKind kind) {
    RawInput raw;
    raw.kind = kind;
    raw.content = text;
    jobExtract(app, std::move(raw));
}

void convertSource(App& app) {
    // A second request while a source job runs is dropped, not queued.
    if (app.isJobRunning(JobKind::Source)) return;
    switch (app.sourceMode) {
        case kModeUrl: jobLoadUrl(app, app.urlBox); break;
        case kModeWiki: app.fetchWikipedia(app.wikiBox, app.wikiLang); break;
        case kModeHtml: convertText(app, app.htmlBox, InputKind::html); break;
        case kModeText: convertText(app, app.textBox, InputKind::text); break;
        case kModeMarkdown: convertText(app, app.markdownBox, InputKind::markdown); break;
        case kModeFile: jobLoadFile(app, app.fileBox); break;
        default: break;
    }
}

void fetchUrlBox(App& app) {
    app.sourceMode = kModeUrl;
    // The mode is already switched at this point, so a blank box only asks for the focus and
    // starts no load.
    if (trim(app.urlBox).empty()) {
        app.focusUrlBox = true;
        return;
    }
    if (!app.isJobRunning(JobKind::Source)) jobLoadUrl(app, app.urlBox);
}

void notePastedAddresses(App& app, std::size_t count) {
    if (count < 2) return;
    const std::string news = "Pasted the first of " + std::to_string(count) + " addresses.";
    app.log(news);
    app.toast(0, news);
}

void pasteContent(App& app, const std::string& html, const std::string& sourceUrl, const std::string& text,
                  const std::string& emptyReason) {
    // HTML wins over plain text when the clipboard has both; the text is then not used.
    if (!html.empty()) {
        app.log("Paste: CF_HTML " + formatBytes(html.size()) + (sourceUrl.empty() ? "" : " from " + sourceUrl));
        app.htmlBox = html;
        app.sourceMode = kModeHtml;
        RawInput raw;
        raw.kind = InputKind::html;
        raw.content = html;
        // Set only when there is an address, so that otherwise the field keeps its default and
        // does not hold an empty string.
        if (!sourceUrl.empty()) raw.sourceUrl = sourceUrl;
        jobExtract(app, std::move(raw));
    } else if (!trim(text).empty()) {
        onDropText(app, text);
    } else {
        app.sourceError = emptyReason.empty() ? "The clipboard is empty." : emptyReason;
    }
}

void jobPaste(App& app, std::function<PastedClipboard()> read) {
    if (app.ownClipboardText) {
        // When this hook returns a text, it is pasted at once and no job starts.
        if (const std::optional<std::string> own = app.ownClipboardText()) return pasteContent(app, "", "", *own);
    }
    // Each read takes a new number. If a read with ticket 5 is still running when another paste
    // makes it 6, the result of the first no longer matches and is dropped.
    const std::int32_t ticket = ++app.sourceTicket;
    app.startJob(JobKind::Source, "Read the clipboard", [ticket, read = std::move(read)](JobCtx& ctx) {
        PastedClipboard found = read();
        if (ctx.cancelled()) return;
        // The job's body does not touch the app; what it found is moved into the posted function,
        // which gets the app as its argument.
        ctx.post([ticket, found = std::move(found)](App& app) {
            if (app.sourceTicket == ticket) pasteContent(app, found.html, found.sourceUrl, found.text, found.emptyReason);
        });
    });
}

void onDropFile(App& app, const std::string& path) {
    app.log("Dropped file: " + path);
    app.fileBox = path;
    app.sourceMode = kModeFile;
    jobLoadFile(app, path);
}

void onDropText(App& app, const std::string& text) {
    const std::string t = trim(text);
    // An address alone, or a link shared with its title, is fetched.
    if (const std::optional<std::string> address = sharedAddress(t)) {
        // sharedAddress accepts only what normalizeUrl can take, but returns it as written; this
        // call gets the normalised form for the box and the load.
        if (const std::optional<std::string> url = extract::normalizeUrl(*address)) {
            app.log("Dropped URL: " + *url);
            app.urlBox = *url;
            app.sourceMode = kModeUrl;
            jobLoadUrl(app, *url);
            return;
        }
    }
    app.log("Dropped text (" + formatBytes(t.size()) + ").");
    // Detection sees the text as it was dropped, not the trimmed copy, and the box and the
    // conversion get that same text.
    InputKind kind = extract::detectInputKind(text, "");
    switch (kind) {
        case InputKind::html:
            app.htmlBox = text;
            app.sourceMode = kModeHtml;
            break;
        case InputKind::markdown:
            app.markdownBox = text;
            app.sourceMode = kModeMarkdown;
            break;
        case InputKind::url:
        case InputKind::wikipedia:
            // Text that reaches this point was not taken as a shared address, so a kind that names
            // one is converted as plain text and kept in the text box, not fetched.
            kind = InputKind::text;
            [[fallthrough]];
        default:
            app.textBox = text;
            app.sourceMode = kModeText;
            break;
    }
    convertText(app, text, kind);
}

}  // namespace qb::app
