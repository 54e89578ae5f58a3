#pragma once
// Deleting a stored pack from the library: the confirmation the window asks for, and the job.
#include <string>

namespace qb::app {

class App;

// The pack whose deletion waits for the user's answer; an empty id when none waits.
struct PackDeleteConfirm {
    std::string id;
    std::string title;
};

// "delete" on a pack's row: that pack waits for confirmation.
void askDeletePack(App& app, const std::string& id, const std::string& title);
// The confirmation's "delete": starts the delete job for the waiting pack, if any.
void confirmDeletePack(App& app);
// The confirmation's "cancel": nothing is deleted.
void cancelDeletePack(App& app);

// Removes the stored pack, logs "Pack deleted: " + id, then refreshes the library.
void jobDeletePack(App& app, const std::string& id);

}  // namespace qb::app
