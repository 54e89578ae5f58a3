/*
 * Loads an article through three starts, jobLoadUrl, jobLoadFile and jobExtract, which check their
 * input, set the status text and hand a body to startLoad. The body runs as a source job and, once
 * it has raw input, goes through extractAndPost, which posts the article, an error or a
 * cancellation back to the App. A load takes its number from App::sourceTicket, and postForLoad
 * drops an outcome whose number is no longer current, so a slow old load cannot overwrite a newer
 * one. The extraction options are copied at the start, so a later change of settings does not
 * reach a running load.
 */
#include "app/core/article/source_jobs.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "app/core/app.h"
#include "app/core/article/article_file.h"
#include "app/core/article/preview_blocks.h"
#include "app/core/article/source_fetch.h"
#include "app/core/labels.h"
#include "core/helpers.h"
#include "core/work_cancel.h"
#include "extract/article/article_text.h"
#include "extract/fetch/http.h"
#include "extract/fetch/url_normalize.h"
#include "extract/wiki/wiki_api.h"

namespace qb::app {

// The ticket is compared when the posted function runs, not when it is posted, so a result already
// waiting in the queue is dropped too. If load 4 posts and load 5 starts before the post runs, 5
// differs from 4 and nothing is applied.
void postForLoad(const JobCtx& ctx, std::int32_t ticket, std::function<void(App&)> apply) {
    ctx.post([ticket, apply = std::move(apply)](App& app) {
        if (app.sourceTicket == ticket) apply(app);
    });
}

namespace {

// Replaces the progress text set at the start. The article and lastInput stay as they were, and a
// cancelled load that was overtaken leaves the newer load's status alone.
void postCancelled(const JobCtx& ctx, std::int32_t ticket) {
    postForLoad(ctx, ticket, [](App& app) { app.sourceStatus = "Cancelled."; });
}

void postSourceError(const JobCtx& ctx, std::int32_t ticket, const std::string& message,
                     std::vector<std::string> hints) {
    // The log gets the message even for an overtaken load; the column and the toast change only
    // while the ticket is current.
    ctx.log("Source error: " + message);
    postForLoad(ctx, ticket, [message, hints = std::move(hints)](App& app) {
        app.sourceStatus.clear();
        app.sourceError = message;
        app.sourceHints = hints;
        app.toast(2, message);
    });
}

// What a user can try when a fetch brings no article: the page as the browser shows it.
std::vector<std::string> fetchHints() {
    return {"Open the page in your browser, select all, copy, then press Paste here.",
            "Save the page as HTML and drop the file on this window.",
            "Use the bookmarklet in the web app, then paste its payload as HTML."};
}

// The common end of all three loads. Cancellation is tested before, during and after the work, and
// nothing reaches the App until the preview blocks exist as well. Exceptions other than the two
// caught here go on to startLoad.
void extractAndPost(const JobCtx& ctx, std::int32_t ticket, const RawInput& raw, const ExtractOptions& options) {
    if (ctx.cancelled()) return postCancelled(ctx, ticket);
    ctx.log("Extract: " + inputKindName(raw.kind) + (raw.sourceUrl ? " from " + *raw.sourceUrl : std::string()));
    std::vector<std::string> warnings;
    Article article;
    std::vector<PreviewBlock> blocks;
    try {
        // The long loops of the extraction and the preview stop at their next check.
        const WorkCancelScope scope(ctx.cancelled);
        article = extractArticle(raw, options, &warnings);
        blocks = previewBlocks(article);
    } catch (const WorkCancelled&) {
        return postCancelled(ctx, ticket);
    } catch (const extract::NoArticleText& e) {
        // A fetched page may build its article with scripts, which a browser runs.
        return postSourceError(ctx, ticket, e.what(),
                               raw.kind == InputKind::url ? fetchHints() : std::vector<std::string>{});
    }
    for (const std::string& warning : warnings) ctx.log("Warning: " + warning);
    if (ctx.cancelled()) return postCancelled(ctx, ticket);
    ctx.log("Loaded: \"" + article.title + "\", " + countOf(article.wordCount, "word", "words") + ", " +
            countOf(static_cast<std::int64_t>(article.images.size()), "image", "images") + ".");
    // The raw input is copied because the caller keeps it, while the article and blocks are moved.
    // The lambda is mutable so that it can move them on into setArticle, which means it can
    // deliver them only once.
    postForLoad(ctx, ticket,
                [raw, article = std::move(article), blocks = std::move(blocks)](App& app) mutable {
                    app.lastInput = raw;
                    app.sourceError.clear();
                    app.sourceHints.clear();
                    app.sourceStatus = "Loaded: " + article.title;
                    app.toast(0, "loaded: " + (article.title.empty() ? std::string("(untitled)") : article.title));
                    // This comes last because it moves the article away, and the status and toast
                    // above still read its title.
                    app.setArticle(std::move(article), std::move(blocks));
                });
}

void fetchBody(const JobCtx& ctx, std::int32_t ticket, const std::string& url, const ExtractOptions& options) {
    const bool wiki = extract::isWikipediaArticleUrl(url);
    ctx.log((wiki ? "Fetch Wikipedia: " : "Fetch: ") + url);
    extract::HttpResult result = fetchSourcePage(url, wiki, &ctx.cancelled);
    // Tested before the result, so a fetch stopped by the user reads as cancelled and not as a
    // failed fetch. It also catches a cancel during a Wikipedia fetch, which runs to its end.
    if (ctx.cancelled()) {
        ctx.log("Fetch cancelled.");
        return postCancelled(ctx, ticket);
    }
    if (!result.ok) {
        // The transport's own message wins; without one the status stands in, so a 404 with no
        // message gives "Fetch failed: HTTP 404".
        const std::string reason = result.error.empty() ? "HTTP " + std::to_string(result.status) : result.error;
        return postSourceError(ctx, ticket, "Fetch failed: " + reason, fetchHints());
    }
    // The size is logged before fetchedInput moves the body out of the result. That call throws
    // when the answer is no web page, and startLoad reports it.
    ctx.log("Fetched " + formatBytes(result.body.size()) + " (HTTP " + std::to_string(result.status) + ").");
    extractAndPost(ctx, ticket, fetchedInput(url, wiki, std::move(result)), options);
}

void readFileBody(const JobCtx& ctx, std::int32_t ticket, const std::string& path, const ExtractOptions& options) {
    LoadedArticleFile file = loadArticleFile(path, ArticleSource::regularFile);
    if (file.refusal == FileRefusal::none) ctx.log("Read " + path + " (" + formatBytes(file.size) + ").");
    if (!file.error.empty()) return postSourceError(ctx, ticket, file.error, {});
    extractAndPost(ctx, ticket, file.raw, options);
}

// Starts a source job whose failures, like its results, count only for the newest load.
void startLoad(App& app, const std::string& name, std::function<void(const JobCtx&, std::int32_t)> body) {
    // Raising the ticket before the job starts makes every earlier load stale at once, whether it
    // is still running or has its result queued.
    const std::int32_t ticket = ++app.sourceTicket;
    app.startJob(JobKind::Source, name, [ticket, body = std::move(body)](JobCtx& ctx) {
        try {
            body(ctx, ticket);
        } catch (const std::exception& e) {
            // The text is copied because the exception is gone by the time the posted function
            // runs.
            const std::string what = e.what();
            ctx.log(ctx.ctl->name + " failed: " + what);
            postForLoad(ctx, ticket, [what](App& app) { showJobFailure(app, JobKind::Source, what); });
        }
    });
}

// A title byte by byte: blanks as "_", letters, digits and ( ) , - . _ kept, the rest %XX.
std::string encodeTitle(const std::string& title) {
    // The bytes of a UTF-8 title are escaped one at a time: "Café (bar)" becomes
    // "Caf%C3%A9_(bar)". A typed "%" becomes "%25", so a title that already holds escapes is
    // escaped again.
    std::string out;
    for (const char c : title) {
        // isalnum needs a value in the unsigned char range, and a negative char would print as
        // more than two hex digits. The test below 128 keeps the locale from letting other bytes
        // through.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == ' ') {
            out += '_';
        } else if ((u < 128 && std::isalnum(u)) || c == '(' || c == ')' || c == ',' || c == '-' || c == '.' ||
                   c == '_') {
            out += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", u);
            out += hex;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> wikipediaTitleUrl(const std::string& titleOrUrl, const std::string& language) {
    const std::string t = trim(titleOrUrl);
    // An article URL wins over the language box. Any other text, even another site's address, is
    // taken as a title.
    if (const auto url = extract::normalizeUrl(t); url && extract::isWikipediaArticleUrl(*url)) return url;
    std::string lang = toLowerAscii(trim(language));
    if (lang.empty()) lang = "en";
    // The code is trimmed and lower-cased before this test, so " DE " passes as "de". The test
    // must come before the code is joined into the host name.
    if (!extract::isPlainLanguageCode(lang)) return std::nullopt;
    return "https://" + lang + "." + extract::kWikipediaDomain + "/wiki/" + encodeTitle(t);
}

void jobLoadUrl(App& app, const std::string& url) {
    const std::optional<std::string> normalized = extract::normalizeUrl(url);
    // A refused URL returns before startLoad, so no ticket is taken and a load already running can
    // still deliver.
    if (!normalized) {
        app.sourceError = "This is not a valid http or https URL.";
        app.sourceHints.clear();
        return;
    }
    app.sourceError.clear();
    app.sourceStatus = "Fetching...";
    startLoad(app, "Fetch " + *normalized,
              [url = *normalized, options = app.settings.extract](const JobCtx& ctx, std::int32_t ticket) {
                  fetchBody(ctx, ticket, url, options);
              });
}

void App::fetchWikipedia(const std::string& titleOrUrl, const std::string& language) {
    if (trim(titleOrUrl).empty()) {
        sourceError = "Type an article title or a Wikipedia URL first.";
        return;
    }
    const std::optional<std::string> url = wikipediaTitleUrl(titleOrUrl, language);
    if (!url) {
        sourceError = "The language must be a Wikipedia language code such as en or de.";
        return;
    }
    jobLoadUrl(*this, *url);
}

void jobLoadFile(App& app, const std::string& path) {
    // Trimming serves only this blank test.
    if (trim(path).empty()) {
        app.sourceError = "Choose a file first.";
        return;
    }
    app.sourceError.clear();
    app.sourceStatus = "Reading " + path;
    startLoad(app, "Read file", [path, options = app.settings.extract](const JobCtx& ctx, std::int32_t ticket) {
        readFileBody(ctx, ticket, path, options);
    });
}

void jobExtract(App& app, RawInput input) {
    // Blank content is refused before a ticket is taken; other content goes to the extraction with
    // its outer spaces intact.
    if (trim(input.content).empty()) {
        app.sourceError = "The box is empty.";
        return;
    }
    app.sourceError.clear();
    app.sourceStatus = "Converting...";
    const std::string name = "Convert " + inputKindName(input.kind);
    startLoad(app, name,
              [raw = std::move(input), options = app.settings.extract](const JobCtx& ctx, std::int32_t ticket) {
                  extractAndPost(ctx, ticket, raw, options);
              });
}

}  // namespace qb::app
