#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/save_gate.h"
#include "app/core/status_records.h"

namespace qb::app {

class App;

// Groups jobs for their rows, the "is one running" checks and the routing of failures.
enum class JobKind : std::int32_t {
    Source = 0,
    Images = 1,
    Export = 2,
    Send = 3,
    Test = 4,
    Discover = 5,
    Library = 6,
    Pack = 7,
    DeviceFolder = 8,
    Save = 9,  // logs no start line
    Clipboard = 10,  // a text box's read of another program's clipboard
};

// The control block of one job, shared by the user-interface thread and the job's thread.
// The cancel flag is the one handed to every layer the job calls (transports, spider, fetches).
struct JobCtl {
    JobCtl(std::int32_t id_, JobKind kind_, std::string name_) : id(id_), kind(kind_), name(std::move(name_)) {}

    const std::int32_t id;
    const JobKind kind;
    const std::string name;
    std::atomic<bool> cancel{false};
    std::atomic<float> progress{-1.0f};  // 0 to 1; below 0 no progress bar
    std::atomic<bool> done{false};

    // Sets the cancel flag; repeating it changes nothing.
    void requestCancel() { cancel.exchange(true); }
};

// The channel from job threads to the user-interface thread.
struct Shared {
    std::mutex mutex;
    std::vector<std::function<void(App&)>> closures;
    std::vector<LogLine> lines;

    // One writer per saved file, newest snapshot last (settings.json, ui_prefs.json, ui_theme.json).
    SaveGate settingsFile;
    SaveGate prefsFile;
    SaveGate themeFile;

    // Any thread: queue a closure for App::pump, or a log line stamped now; then wake the
    // user-interface thread. After close() both are dropped: nobody will pump them.
    void post(std::function<void(App&)> closure);
    void log(const std::string& text);

    // The App is gone; later posts and lines are dropped.
    void close();

private:
    bool closed_ = false;  // guarded by mutex
};

// What a job function receives; a value that callbacks copy freely.
struct JobCtx {
    std::shared_ptr<JobCtl> ctl;
    std::shared_ptr<Shared> shared;
    std::function<bool()> cancelled;  // reads ctl->cancel

    JobCtx(std::shared_ptr<JobCtl> c, std::shared_ptr<Shared> s);
    JobCtx(const JobCtx&) = default;
    JobCtx& operator=(const JobCtx&) = default;
    ~JobCtx() = default;

    // The job's cancel flag for transports and the spider.
    const std::atomic<bool>* cancelFlag() const { return &ctl->cancel; }

    void post(std::function<void(App&)> closure) const { shared->post(std::move(closure)); }
    void log(const std::string& text) const { shared->log(text); }
};

using JobFn = std::function<void(JobCtx&)>;

// Starts a detached thread running body; throws std::system_error when none can be made.
// App::startJob uses the standard one; tests hand in their own to hold a job back or fail.
using ThreadLauncher = std::function<void(std::function<void()> body)>;
void launchDetachedThread(std::function<void()> body);

// The whole life of a job on its thread: run fn, report what escapes it, set done, wake;
// then afterDone, when set (the job's memory is free by then).
void runJobBody(const std::shared_ptr<JobCtl>& ctl, const std::shared_ptr<Shared>& shared, const JobFn& fn,
                const std::function<void()>& afterDone = {});

// The user-interface side of a failed job: the failure text where the kind shows it, and an
// error toast.
void showJobFailure(App& app, JobKind kind, const std::string& what);

}  // namespace qb::app
