#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/core/article/article_book.h"
#include "app/core/article/left_out_images.h"
#include "app/core/article/preview_start.h"
#include "app/core/devices/device_form_state.h"
#include "core/freed_memory.h"
#include "app/core/window/glyph_demand.h"
#include "app/core/window/window_rescale.h"
#include "app/core/settings/font_file.h"
#include "app/core/jobs.h"
#include "app/core/library/pack_delete.h"
#include "app/core/pack/pack_book_maker.h"
#include "app/core/pack/pack_wizard.h"
#include "app/core/settings/theme.h"
#include "app/core/settings/theme_file.h"
#include "app/core/settings/ui_prefs.h"
#include "app/core/status_records.h"
#include "core/article.h"
#include "core/device.h"
#include "core/pack.h"
#include "core/settings.h"
#include "net/discovery.h"
#include "net/helper_server.h"
#include "net/transport.h"
#include "store/pack_store.h"

namespace qb::app {

// The log, oldest first, never more than kLogCap lines (the oldest go first). Called with a
// text it adds a line stamped with the local time; user-interface thread only.
class LogBook : public std::deque<LogLine> {
public:
    void operator()(const std::string& text);
    void append(LogLine line);
    // Adds a quiet line: kept in the log, left out of the status bar.
    void quiet(const std::string& text);
    // The newest line that is not quiet, for the status bar; null when there is none.
    const LogLine* statusLine() const;
};

// The whole state of the windowed program. Only the user-interface thread touches it; job
// threads reach it through `shared` alone. Members are built in this order and destroyed in
// reverse; the helper server stops before the job list and the channel are released.
class App {
public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Settings settings;
    std::vector<DeviceProfile> devices;
    std::string selectedDeviceId;
    std::int32_t selectedMethod = 0;  // a TransportMethod
    UiPrefs uiPrefs;
    Theme theme;
    std::vector<ThemeFileEntry> themeFiles;
    bool themeFilesListed = false;
    bool styleDirty = true;
    bool fontsDirty = true;
    bool prefsDirty = false;
    bool themeDirty = false;
    double prefsDirtyAt = 0.0;
    std::vector<Toast> toasts;
    std::int32_t nextToastId = 1;
    // Where this frame's toasts may lie: the preview's text or page, as the main window drew it.
    std::optional<WindowBox> toastArea;
    bool fontFromFile = false;
    std::string fontLabel;
    // The characters drawn that the font atlas lacks, and those it is baked with.
    GlyphDemand glyphs;
    // The font files as loadFonts read them: growing the atlas or changing its size reads none.
    FontFileCache fontFiles;
    std::int32_t sourceMode = 0;  // 0 url, 1 wiki, 2 html, 3 text, 4 md, 5 file, 6 pack
    std::string urlBox;
    std::string wikiBox;
    std::string wikiLang = "en";
    std::string htmlBox;
    std::string textBox;
    std::string markdownBox;
    std::string fileBox;
    std::string sourceStatus;
    std::string sourceError;
    std::vector<std::string> sourceHints;
    std::optional<RawInput> lastInput;
    // The newest article load: a load's outcome is applied only while its ticket is still this
    // one, so a slow load never replaces what a newer load or the user made current.
    std::int32_t sourceTicket = 0;
    std::string loadedAt;
    std::optional<Article> article;
    std::vector<PreviewBlock> previewBlocks;
    std::map<std::string, std::string> images;
    bool imagesReady = false;
    // What the current article's book holds of its pictures, once the images job has counted
    // them, and why each picture that could not be had was not.
    std::optional<ImageTally> imageTally;
    std::vector<LeftOutImage> imagesNotFetched;
    // While the images job fetches: how many of the current article's pictures have come so far.
    std::int32_t imagesArrived = 0;
    // The job (its id) that last told imagesArrived, while it fetches the current article's
    // pictures; 0 for none.
    std::int32_t imagesFetchJob = 0;
    // The book the images job rendered to count the pictures, kept for the export and a send.
    ArticleBook articleBook;
    std::string tagsText;
    std::string dateText;  // the date box's text (date_box.h)
    bool devicePreview = false;
    PreviewStart previewStart;
    bool focusUrlBox = false;
    std::int32_t articleRevision = 0;
    std::int32_t settingsRevision = 0;
    PackWizard packWizard;
    std::int32_t exportFormat = 0;  // an OutputFormat
    std::string exportStatus;
    TransferProgress sendProgress{TransferPhase::idle, -1.0, 0, 0, {}};
    std::optional<TransferError> lastVoduZiror;
    TransportMethod lastSendMethod = TransportMethod::crosspointHttp;  // the method lastVoduZiror came from
    std::string sendStatus;
    std::string sendDetail;
    std::optional<net::ProbeResult> deviceTest;
    TransportMethod deviceTestMethod = TransportMethod::crosspointHttp;  // the method deviceTest checked
    std::vector<net::FoundReader> foundReaders;
    bool discoveryDone = false;
    DeviceFormState deviceForm;
    bool libraryOpen = false;
    bool settingsOpen = false;
    bool devicesOpen = false;
    bool logOpen = false;
    std::vector<LibraryEntry> libraryEntries;
    std::set<std::string> librarySelection;
    std::vector<Pack> libraryPacks;
    std::map<std::string, store::PackTransfers> libraryPackFiles;  // by pack id
    bool libraryLoaded = false;
    // Library refreshes: the newest one started, and the newest one whose lists are installed;
    // an older refresh that ends late never overwrites a newer one.
    std::int32_t libraryRefreshStarted = 0;
    std::int32_t libraryRefreshShown = 0;
    // libraryOpen as the library window saw it last frame: each opening re-reads the library.
    bool libraryWasOpen = false;
    LogBook log;
    bool logFollow = true;
    std::vector<std::shared_ptr<JobCtl>> jobs;
    std::shared_ptr<Shared> shared;
    std::int32_t nextJobId = 1;
    // How job threads are started; tests hold a job back or make the start fail.
    ThreadLauncher launchThread = launchDetachedThread;
    // How a pack build makes its book; tests watch the pages it is handed.
    PackBookMaker makePackBook = output::buildPackEpub;
    // What a job's thread does once the job is done: the heap's freed memory goes back to the
    // system, so that the window does not stay large after a large job. Tests watch it.
    std::function<void()> afterJobDone = [] { returnFreedMemory(); };
    // The text this program put on the clipboard, while it still owns the clipboard; set by the
    // window. Nothing, or no function, when another program owns it.
    std::function<std::optional<std::string>()> ownClipboardText;
    net::HelperServer helper;
    std::string helperStatus;
    bool settingsDirty = false;
    bool helperRestartPending = false;
    double settingsDirtyAt = 0.0;
    // The newest saves of settings.json and ui_prefs.json (ui_theme.json with it).
    SaveOutcome settingsSaved;
    SaveOutcome prefsSaved;
    std::string libraryStatus;
    PackDeleteConfirm packDelete;

    // A toast stamped now; the newest 6 stay (kind 0 info, 1 warning, 2 error).
    void toast(std::int32_t kind, const std::string& text);

    // Jobs. startJob logs "Start: " + name (not for saves) and runs fn on a thread of its
    // own; a thread that cannot start leaves a finished job and is reported as its failure.
    std::shared_ptr<JobCtl> startJob(JobKind kind, const std::string& name, JobFn fn);
    bool isJobRunning(JobKind kind) const;
    void cancelAllJobs();
    // The posted log lines, then the closures, then the finished jobs leave the list.
    void pump();

    // Debounced saving: a mark starts the quiet period again; tick schedules the save jobs
    // (preferences 0.7 s, settings 0.6 s after the last mark); saveNow writes on this thread.
    void markSettingsDirty(bool restartHelper);
    void markPrefsDirty();
    void tick(double now);
    // False when a write failed (the problem is logged and kept in the outcomes).
    bool saveNow();
    void setThemePreset(const std::string& key);
    void applyHelperServer();

    // Exit, in this order: saveAtExit (waits up to waitSeconds for running saves, then drops
    // a pending helper restart and saves synchronously), the helper's stop, then stopJobs
    // (cancels every job and pumps every 20 ms while any remains, up to waitSeconds; what
    // still runs is abandoned and its later posts are dropped).
    void saveAtExit(double waitSeconds = 1.5);
    void stopJobs(double waitSeconds = 1.5);

    // Current article and device. The second form starts with images already at hand (a
    // stored library entry): they stay, and only the missing ones are fetched.
    void setArticle(Article&& newArticle, std::vector<PreviewBlock>&& blocks);
    void setArticle(Article&& newArticle, std::vector<PreviewBlock>&& blocks,
                    std::map<std::string, std::string>&& knownImages);
    // A Wikipedia article by title (in the language) or by its URL; see jobLoadUrl.
    void fetchWikipedia(const std::string& titleOrUrl, const std::string& language);
    std::optional<DeviceProfile> currentDevice() const;
    BuildOptions buildOptions() const;
    void loadDevices();

    // Defined by the window library: the ImGui fonts and style from the preferences and theme.
    void loadFonts();
    void applyStyle();
    // Between frames: bakes the atlas again, from the font files already read, when characters
    // drawn wait for it.
    void growFonts();

private:
    void startPrefsSave();
    void startSettingsSave();
    // Pumps every 20 ms while keepWaiting() holds, for at most waitSeconds, then once more.
    template <class Pred>
    void pumpWhile(Pred keepWaiting, double waitSeconds);
};

}  // namespace qb::app
