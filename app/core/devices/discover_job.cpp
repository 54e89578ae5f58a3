/*
 * Looks for readers on the network in a job and hands the list back to the user-interface thread.
 * The job works on a copied timeout and a local list; the App's list and done flag are touched
 * only before the job starts and in the closure it posts.
 */
#include "app/core/devices/discover_job.h"

#include "app/core/app.h"
#include "net/discovery.h"

namespace qb::app {

void jobDiscover(App& app) {
    app.foundReaders.clear();
    app.discoveryDone = false;
    const int timeoutMs = app.uiPrefs.discovery_timeout_ms;
    app.startJob(JobKind::Discover, "Discover CrossPoint devices", [timeoutMs](JobCtx& ctx) {
        ctx.log("Discover: UDP \"hello\" to port 8134 (broadcast + unicast sweep), then an HTTP probe of port 80.");
        std::vector<net::FoundReader> found = net::discoverCrossPoint(timeoutMs);
        ctx.log("Discover: " + std::to_string(found.size()) + " device(s) found.");
        for (const auto& r : found) ctx.log("  " + r.ip + " " + r.hostname + " ws:" + std::to_string(r.wsPort));
        ctx.post([found = std::move(found)](App& app) {
            app.foundReaders = found;
            app.discoveryDone = true;
            if (found.empty())
                app.toast(1, "no device replied to discovery");
            else
                app.toast(0, std::to_string(found.size()) + " device(s) found");
        });
    });
}

// jobDiscover has no such check itself: a second start would empty the list while the first search
// still runs.
void runDiscoverShortcut(App& app) {
    if (!app.isJobRunning(JobKind::Discover)) jobDiscover(app);
}

}  // namespace qb::app
