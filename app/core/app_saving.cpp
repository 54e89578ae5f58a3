/*
 * Saves settings, preferences and theme a short while after the last change, or at once through
 * saveNow. A mark sets a dirty flag and a time; tick compares that time with the current one and
 * starts a job that works on a snapshot. Each write carries a ticket for its file and goes through
 * writeIfNewest, so a slow older save does not overwrite a newer one. Outcomes return to the
 * user-interface thread as posted closures. Choosing a theme and restarting the helper server tie
 * into the same flags.
 */
#include <exception>

#include "app/core/app.h"
#include "app/core/clock.h"
#include "app/core/settings/theme_file.h"
#include "core/helpers.h"
#include "store/settings_store.h"

namespace qb::app {

namespace {

constexpr double kPrefsQuiet = 0.7;
constexpr double kSettingsQuiet = 0.6;

}  // namespace

void App::markSettingsDirty(bool restartHelper) {
    ++settingsRevision;
    dropStaleBook(*this);
    settingsDirty = true;
    // A later mark without a restart does not cancel one already asked for.
    if (restartHelper) helperRestartPending = true;
    settingsDirtyAt = monotonicSeconds();
}

void App::markPrefsDirty() {
    prefsDirty = true;
    prefsDirtyAt = monotonicSeconds();
}

// The time passed in must come from the same clock as the marks, monotonicSeconds. Settings marked
// at 10.0 and again at 10.5 are saved from 11.1 on, not from 10.6.
void App::tick(double now) {
    if (prefsDirty && now - prefsDirtyAt >= kPrefsQuiet) startPrefsSave();
    if (settingsDirty && now - settingsDirtyAt >= kSettingsQuiet) {
        startSettingsSave();
        // The helper reads the settings in memory, so it need not wait for the save job just
        // started.
        if (helperRestartPending) {
            helperRestartPending = false;
            applyHelperServer();
        }
    }
}

namespace {

// Writes the settings; the reason when that failed, else empty.
std::string writeSettings(const Settings& settings) {
    try {
        store::saveSettings(settings);
        return {};
    } catch (const std::exception& e) {
        return std::string("Cannot save the settings: ") + e.what();
    }
}

}  // namespace

void App::startPrefsSave() {
    prefsDirty = false;
    // Snapshot and ticket are taken together on this thread, so ticket order follows the order of
    // the edits and the job never reads the App's own members.
    const UiPrefs snapshot = uiPrefs;
    const std::uint64_t prefsTicket = shared->prefsFile.ticket();
    std::string themeText;
    std::uint64_t themeTicket = 0;
    if (themeDirty) {
        themeText = themeToJson(theme);
        themeTicket = shared->themeFile.ticket();
    }
    themeDirty = false;
    startJob(JobKind::Save, "Save UI prefs", [snapshot, themeText, prefsTicket, themeTicket](JobCtx& ctx) {
        bool saved = true;
        const bool newest =
            ctx.shared->prefsFile.writeIfNewest(prefsTicket, [&] { return saved = saveUiPrefs(snapshot); });
        std::string problem;
        if (!saved) {
            problem = "Cannot save " + uiPrefsPath();
            ctx.log(problem);
        }
        // The text stays empty when the theme was not dirty, and the zero ticket then goes unused.
        if (!themeText.empty()) {
            ctx.shared->themeFile.writeIfNewest(themeTicket, [&] { return writeFileAtomic(customThemePath(), themeText); });
        }
        // The flag saved turns false only if the writer ran and failed. A save skipped as outdated
        // therefore posts nothing, while a failed one still posts its problem.
        if (newest || !saved) ctx.post([prefsTicket, problem](App& app) { app.prefsSaved.note(prefsTicket, problem); });
    });
}

void App::startSettingsSave() {
    settingsDirty = false;
    const Settings snapshot = settings;
    const std::uint64_t ticket = shared->settingsFile.ticket();
    startJob(JobKind::Save, "Save settings", [snapshot, ticket](JobCtx& ctx) {
        bool written = false;
        try {
            written = ctx.shared->settingsFile.writeIfNewest(ticket, [&] {
                store::saveSettings(snapshot);
                return true;
            });
        } catch (const std::exception& e) {
            const std::string problem = std::string("Cannot save the settings: ") + e.what();
            ctx.post([ticket, problem](App& app) { app.settingsSaved.note(ticket, problem); });
            throw;  // reported as the job's failure
        }
        // A failed save has thrown by now, so false means a newer ticket got there first, and that
        // save reports its own outcome.
        if (!written) return;
        ctx.log("Settings saved.");
        ctx.post([ticket](App& app) { app.settingsSaved.note(ticket, {}); });
    });
}

// Writes the live members on the calling thread with fresh tickets, so a save job still held up
// with an older one leaves the file alone. A pending helper restart is carried out on the way;
// saveAtExit clears that flag beforehand so that none happens during exit.
bool App::saveNow() {
    bool ok = true;
    if (settingsDirty) {
        settingsDirty = false;
        const std::uint64_t ticket = shared->settingsFile.ticket();
        std::string problem;
        shared->settingsFile.writeIfNewest(ticket, [&] {
            problem = writeSettings(settings);
            return problem.empty();
        });
        if (!problem.empty()) {
            log(problem);
            ok = false;
        }
        settingsSaved.note(ticket, problem);
    }
    if (helperRestartPending) {
        helperRestartPending = false;
        applyHelperServer();
    }
    if (prefsDirty) {
        prefsDirty = false;
        const std::uint64_t ticket = shared->prefsFile.ticket();
        bool saved = true;
        shared->prefsFile.writeIfNewest(ticket, [&] { return saved = saveUiPrefs(uiPrefs); });
        std::string problem;
        if (!saved) {
            problem = "Cannot save " + uiPrefsPath();
            log(problem);
            ok = false;
        }
        prefsSaved.note(ticket, problem);
    }
    if (themeDirty) {
        themeDirty = false;
        shared->themeFile.writeIfNewest(shared->themeFile.ticket(), [this] { return saveThemeFile(theme, customThemePath()); });
    }
    return ok;
}

void App::setThemePreset(const std::string& key) {
    // An edited theme not saved yet reaches ui_theme.json before another theme replaces it.
    if (themeDirty) {
        themeDirty = false;
        shared->themeFile.writeIfNewest(shared->themeFile.ticket(), [this] { return saveThemeFile(theme, customThemePath()); });
    }
    if (key == "light") {
        theme = themePaperLight();
    } else if (key == "marlo") {
        theme = themeMarloTessel();
    } else if (key == "custom") {
        Theme loaded;
        // Loading into a separate object leaves the current theme as it was when the read fails.
        if (loadThemeFile(loaded, customThemePath())) theme = std::move(loaded);
    } else if (key.rfind("file:", 0) == 0) {
        // Skips the five characters of the prefix: "file:/t/a.json" gives "/t/a.json".
        const std::string path = key.substr(5);
        Theme loaded;
        if (!loadThemeFile(loaded, path)) {
            log("Cannot read the theme file " + path + ". Dark theme used.");
            // The inner call ends in the last branch and records "dark"; returning right after it
            // keeps the unreadable file's key out of uiPrefs.
            setThemePreset("dark");
            return;
        }
        theme = std::move(loaded);
    } else {
        theme = themeMarloDark();
    }
    uiPrefs.theme_preset = key;
    styleDirty = true;
    markPrefsDirty();
}

// Stops a running server before anything else, so that a changed port or origin list takes effect
// and switching the helper off needs no separate path. helperStatus is set on each way out.
void App::applyHelperServer() {
    if (helper.running()) {
        helper.stop();
        log("Helper server stopped.");
    }
    if (!settings.helperServerEnabled) {
        helperStatus = "Helper: off";
        return;
    }
    if (helper.start(settings.helperPort, settings.helperAllowedOrigins)) {
        // The port actually bound: port 0 lets the system choose one.
        const std::string port = std::to_string(helper.port());
        helperStatus = "Helper: on 127.0.0.1:" + port;
        log("Helper server listens on 127.0.0.1:" + port + ".");
    } else {
        const std::string e = helper.lastError();
        helperStatus = "Helper: failed (" + e + ")";
        log("Helper server did not start: " + e);
    }
}

}  // namespace qb::app
