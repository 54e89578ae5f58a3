/*
 * Applies what the user changes in an article's details and build settings to the App, and derives
 * the output file name from them. Edits that alter the article raise its revision, which both the
 * kept book and the cached file name compare against.
 */
#include "app/core/article/details_edit.h"

#include "app/core/app.h"
#include "app/core/article/article_book.h"
#include "app/core/article/date_box.h"
#include "app/core/article/image_job.h"
#include "core/helpers.h"
#include "output/file_names.h"
#include "output/stylesheet.h"

namespace qb::app {

std::vector<std::string> splitTags(const std::string& text) {
    std::vector<std::string> tags;
    for (const std::string& piece : splitAt(text, ',')) {
        std::string tag = trim(piece);
        if (!tag.empty()) tags.push_back(std::move(tag));
    }
    return tags;
}

void applyMetadataEdits(App& app, bool tagsChanged, bool otherChanged, bool dateChanged) {
    if (!app.article) return;
    if (tagsChanged) app.article->tags = splitTags(app.tagsText);
    // A text that is no date stores an empty one; dateBoxRefused recognises that state by the
    // empty date beside a box that still has text.
    if (dateChanged) app.article->publishedAt = publishedFromDateBox(app.dateText, app.article->publishedAt).publishedAt;
    if (!tagsChanged && !otherChanged && !dateChanged) return;
    // The revision must rise before dropStaleBook, which compares it with the book's key and would
    // otherwise keep the old book.
    ++app.articleRevision;
    dropStaleBook(app);
}

bool dateBoxRefused(const App& app) {
    return app.article && app.article->publishedAt.empty() && !trim(app.dateText).empty();
}

void buildFlagsChanged(App& app) {
    app.markSettingsDirty(false);
    if (packMode(app)) {
        app.toast(0, "pack: build the pack again (step 4) to apply this.");
        return;
    }
    // Needs no tally and no running images job, so repeated flag changes start no second fetch. A
    // count whose book failed leaves no tally, so a later change tries again.
    if (app.settings.includeImages && app.article && !app.article->images.empty() && !app.imageTally &&
        !app.isJobRunning(JobKind::Images))
        jobImages(app);
}

void choosePreset(App& app, std::int32_t preset) {
    // Taken out first, as the next assignment replaces the whole style.
    std::string css = std::move(app.settings.style.customCss);
    app.settings.style = output::presetStyle(preset);
    app.settings.style.customCss = std::move(css);
    app.settings.style.preset = static_cast<StylePreset>(preset);
    app.markSettingsDirty(false);
}

const std::string& outputFileName(const App& app) {
    static std::string name;
    static std::int32_t keyRevision = -1;
    static std::int32_t keySettings = -1;
    static std::int32_t keyFormat = 0;
    static const App* keyApp = nullptr;
    if (!app.article) {
        static const std::string none;
        return none;
    }
    // Anything that affects the name must raise one of these revisions or change the format, or
    // the old name stays. The returned reference is to shared storage, so a later call can change
    // its text.
    if (keyApp != &app || keyRevision != app.articleRevision || keySettings != app.settingsRevision ||
        keyFormat != app.exportFormat) {
        keyApp = &app;
        keyRevision = app.articleRevision;
        keySettings = app.settingsRevision;
        keyFormat = app.exportFormat;
        name = output::expandFilenameTemplate(*app.article, static_cast<OutputFormat>(app.exportFormat),
                                              app.settings.filename);
    }
    return name;
}

std::optional<std::string> suggestedExportName(const App& app) {
    if (!app.article) return std::nullopt;
    return output::expandFilenameTemplate(*app.article, static_cast<OutputFormat>(app.exportFormat),
                                          app.settings.filename);
}

}  // namespace qb::app
