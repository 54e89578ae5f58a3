#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "app/core/app.h"
#include "app/core/clock.h"

namespace qb::app {

std::shared_ptr<JobCtl> App::startJob(JobKind kind, const std::string& name, JobFn fn) {
    auto ctl = std::make_shared<JobCtl>(nextJobId++, kind, name);
    jobs.push_back(ctl);
    if (kind != JobKind::Save) log("Start: " + name);
    try {
        launchThread([ctl, sh = shared, fn = std::move(fn), afterDone = afterJobDone] {
            runJobBody(ctl, sh, fn, afterDone);
        });
    } catch (const std::exception& e) {
        // No thread will ever finish this job: take it out and report it as failed.
        jobs.erase(std::remove(jobs.begin(), jobs.end(), ctl), jobs.end());
        ctl->done.store(true);
        const std::string what = std::string("Cannot start a thread: ") + e.what();
        log(name + " failed: " + what);
        showJobFailure(*this, kind, what);
    }
    return ctl;
}

bool App::isJobRunning(JobKind kind) const {
    return std::any_of(jobs.begin(), jobs.end(), [kind](const std::shared_ptr<JobCtl>& j) {
        return j->kind == kind && !j->done.load();
    });
}

void App::cancelAllJobs() {
    for (const auto& j : jobs) j->requestCancel();
}

void App::pump() {
    // A job posts its last closures before it is marked done: only jobs seen done before the
    // posts are taken leave the list, so none leaves while what it posted last waits unrun.
    std::vector<const JobCtl*> finished;
    for (const auto& j : jobs) {
        if (j->done.load()) finished.push_back(j.get());
    }
    std::vector<std::function<void(App&)>> closures;
    std::vector<LogLine> lines;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        closures.swap(shared->closures);
        lines.swap(shared->lines);
    }
    for (LogLine& line : lines) log.append(std::move(line));
    for (auto& closure : closures) {
        try {
            closure(*this);
        } catch (const std::exception& e) {
            log(std::string("UI task error: ") + e.what());
        } catch (...) {
            log("UI task error: unknown exception");
        }
    }
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(),
                              [&finished](const std::shared_ptr<JobCtl>& j) {
                                  return std::find(finished.begin(), finished.end(), j.get()) != finished.end();
                              }),
               jobs.end());
}

template <class Pred>
void App::pumpWhile(Pred keepWaiting, double waitSeconds) {
    const double start = monotonicSeconds();
    while (keepWaiting() && monotonicSeconds() - start < waitSeconds) {
        pump();
        if (keepWaiting()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // What the last jobs posted before they ended.
    pump();
}

void App::saveAtExit(double waitSeconds) {
    // A running save finishes first where it can; an older snapshot that is still held up
    // later finds the newer one written and leaves the file alone.
    pumpWhile([this] { return isJobRunning(JobKind::Save); }, waitSeconds);
    helperRestartPending = false;
    saveNow();
}

void App::stopJobs(double waitSeconds) {
    cancelAllJobs();
    pumpWhile([this] { return !jobs.empty(); }, waitSeconds);
    // Whatever still runs is abandoned: its posts are dropped, never run.
    shared->close();
}

}  // namespace qb::app
