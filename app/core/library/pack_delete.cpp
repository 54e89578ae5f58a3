/*
 * Holds one pack waiting for the user's answer in app.packDelete and, once confirmed, deletes it
 * in a job that ends by posting a library refresh.
 */
#include "app/core/library/pack_delete.h"

#include <utility>

#include "app/core/app.h"
#include "app/core/library/library_jobs.h"
#include "store/pack_store.h"

namespace qb::app {

void askDeletePack(App& app, const std::string& id, const std::string& title) { app.packDelete = {id, title}; }

void confirmDeletePack(App& app) {
    // Takes the id and clears the waiting pack in one step, so a second confirmation finds an
    // empty id and starts no job.
    const std::string id = std::exchange(app.packDelete, {}).id;
    if (!id.empty()) jobDeletePack(app, id);
}

void cancelDeletePack(App& app) { app.packDelete = {}; }

void jobDeletePack(App& app, const std::string& id) {
    app.startJob(JobKind::Library, "Delete pack", [id](JobCtx& ctx) {
        store::deletePack(id);
        ctx.log("Pack deleted: " + id);
        ctx.post([](App& app) { jobRefreshLibrary(app); });
    });
}

}  // namespace qb::app
