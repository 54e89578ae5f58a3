/*
 * Runs job bodies on their own threads and carries their closures and log lines back to the
 * user-interface thread. Both queues sit in Shared behind one mutex, and each accepted addition
 * wakes that thread once the lock is released. An exception from a job becomes a log line and,
 * when it is a standard one, also a posted showJobFailure.
 */
#include "app/core/jobs.h"

#include <exception>
#include <thread>

#include "app/core/app.h"
#include "app/core/clock.h"
#include "app/core/wake.h"

namespace qb::app {

void Shared::post(std::function<void(App&)> closure) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed_) return;
        closures.push_back(std::move(closure));
    }
    pushWakeEvent();
}

void Shared::log(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed_) return;
        lines.push_back(LogLine{clockText(), text});
    }
    pushWakeEvent();
}

void Shared::close() {
    // Swapped out because releasing a capture may run code that posts or logs, which would lock
    // the same non-recursive mutex again.
    std::vector<std::function<void(App&)>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed_ = true;
        dropped.swap(closures);
        lines.clear();
    }
    // The closures' captures are released outside the lock.
}

JobCtx::JobCtx(std::shared_ptr<JobCtl> c, std::shared_ptr<Shared> s) : ctl(std::move(c)), shared(std::move(s)) {
    cancelled = [ctl = ctl] { return ctl->cancel.load(); };
}

void launchDetachedThread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

void runJobBody(const std::shared_ptr<JobCtl>& ctl, const std::shared_ptr<Shared>& shared, const JobFn& fn,
                const std::function<void()>& afterDone) {
    // Reporting can itself fail (a refused lock): nothing may leave the thread.
    try {
        try {
            // The context lives only inside the inner try, so it is gone before done is set.
            JobCtx ctx(ctl, shared);
            fn(ctx);
        } catch (const std::exception& e) {
            const std::string what = e.what();
            shared->log(ctl->name + " failed: " + what);
            const JobKind kind = ctl->kind;
            shared->post([kind, what](App& app) { showJobFailure(app, kind, what); });
        } catch (...) {
            shared->log(ctl->name + " failed: unknown exception");
        }
    } catch (...) {
    }
    // Reached after success, failure and even a failed report, so done is set however the body
    // ended.
    ctl->done.exchange(true);
    pushWakeEvent();
    try {
        if (afterDone) afterDone();
    } catch (...) {
    }
}

void showJobFailure(App& app, JobKind kind, const std::string& what) {
    switch (kind) {
        case JobKind::Source: app.sourceError = what; break;
        case JobKind::Export: app.exportStatus = "Export failed: " + what; break;
        default: app.libraryStatus = what; break;
    }
    app.toast(2, what);
}

}  // namespace qb::app
