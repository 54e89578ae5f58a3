/*
 * Lets the device form walk the folders of a reader, create one and pick one as the target.
 * Listing and creating run as jobs that post their results back; the navigation actions work out a
 * path from browserPath and start such a job. A ticket ties results to the panel: each listing
 * takes a new number, and a posted result whose number is no longer the latest is dropped, so a
 * slow answer cannot overwrite a newer folder.
 */
#include "app/core/devices/folder_browser.h"

#include <utility>

#include "app/core/app.h"
#include "core/helpers.h"
#include "net/explain_error.h"
#include "net/reader_http.h"

namespace qb::app {

std::atomic<int> folderListTicket{0};

std::string transferFailureText(const TransferError& error) {
    return net::explainTransferError(error).title + ": " + error.message;
}

// Taking the ticket makes earlier listings stale at once, even before this job runs. With tickets
// 4 and 5 started in turn, a late result of 4 finds 5 and returns without touching the form.
void jobList(App& app, const DeviceProfile& profile, const std::string& path, bool fallbackToRoot) {
    const int ticket = ++folderListTicket;
    app.deviceForm.browserError.clear();
    app.deviceForm.browserListed = false;
    const std::string normalised = net::detail::normalizeFolder(path);
    app.startJob(JobKind::DeviceFolder, "List " + normalised,
                 [profile, p = normalised, fallbackToRoot, ticket](JobCtx& ctx) mutable {
                     std::string message;
                     std::vector<net::RemoteEntry> entries;
                     try {
                         entries = net::listRemoteFolder(profile, p);
                     } catch (const TransferError& e) {
                         // The root itself is not retried. p changes along with the retry, so the
                         // panel shows "/" and not the folder that failed; a second failure is
                         // reported for the root.
                         if (fallbackToRoot && p != "/") {
                             ctx.log(p + " cannot be read (" + e.message + "). Showing the root.");
                             p = "/";
                             try {
                                 entries = net::listRemoteFolder(profile, p);
                             } catch (const TransferError& second) {
                                 message = transferFailureText(second);
                             }
                         } else {
                             message = transferFailureText(e);
                         }
                     }
                     if (!message.empty())
                         ctx.log("Folder listing failed: " + message);
                     else
                         ctx.log("Folder " + p + ": " + std::to_string(entries.size()) + " item(s).");
                     ctx.post([p, entries = std::move(entries), message, ticket](App& app) {
                         if (ticket != folderListTicket.load()) return;
                         DeviceFormState& form = app.deviceForm;
                         // After a failure the path still moves to p, with no entries and the
                         // error beside it; after a success the empty message leaves no error.
                         form.browserPath = p;
                         form.browserEntries = entries;
                         form.browserError = message;
                         form.browserListed = message.empty();
                     });
                 });
}

void jobMake(App& app, const DeviceProfile& profile, const std::string& parent, const std::string& name) {
    // The listing it was started from: a listing started since (another folder, another device)
    // owns the panel, and this result is dropped like a late listing.
    const int ticket = folderListTicket.load();
    app.startJob(JobKind::DeviceFolder, "New folder " + name, [profile, parent, name, ticket](JobCtx& ctx) {
        std::string message;
        try {
            net::createRemoteFolder(profile, parent, name);
        } catch (const TransferError& e) {
            message = transferFailureText(e);
        }
        // parent must end in "/": "/Books/" and " New " give "/Books/New/".
        const std::string created = parent + trim(name) + "/";
        if (!message.empty())
            ctx.log("Could not create the folder: " + message);
        else
            ctx.log("Folder created: " + created);
        ctx.post([profile, created, message, ticket](App& app) {
            if (ticket != folderListTicket.load()) return;
            if (!message.empty()) {
                app.toast(2, "could not create the folder: " + message);
                return;
            }
            app.toast(0, "folder " + created + " created");
            // Closed only on success, so a failure leaves the new folder input as it was. The
            // listing below takes a new ticket, which also drops the result of another creation
            // begun under the old one.
            app.deviceForm.newFolderOpen = false;
            jobList(app, profile, created, false);
        });
    });
}

void toggleFolderBrowser(App& app, const DeviceProfile& form) {
    app.deviceForm.browserOpen = !app.deviceForm.browserOpen;
    if (app.deviceForm.browserOpen) jobList(app, form, form.targetFolder, true);
}

// The empty check matters at the root, where pop_back on an empty vector would be undefined.
// "/a/b/c/" splits into a, b and c, loses c and is joined again as "/a/b/".
std::string parentFolder(const std::string& path) {
    std::vector<std::string> segments = net::detail::splitPath(path);
    if (!segments.empty()) segments.pop_back();
    std::string parent = "/";
    for (const auto& s : segments) parent += s + "/";
    return parent;
}

void browseUp(App& app, const DeviceProfile& form) {
    jobList(app, form, parentFolder(app.deviceForm.browserPath), false);
}

// Counts on browserPath ending in "/". There is no fallback: a folder that cannot be read shows
// its error under its own path.
void browseInto(App& app, const DeviceProfile& form, const std::string& name) {
    jobList(app, form, app.deviceForm.browserPath + name + "/", false);
}

void useBrowsedFolder(App& app, DeviceProfile& form) {
    form.targetFolder = app.deviceForm.browserPath;
    app.deviceForm.browserOpen = false;
    app.toast(0, "folder: " + form.targetFolder);
}

void createBrowsedFolder(App& app, const DeviceProfile& form) {
    jobMake(app, form, app.deviceForm.browserPath, app.deviceForm.newFolderName);
}

std::vector<std::string> visibleFolders(const std::vector<net::RemoteEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        if (e.isDirectory && !e.name.empty() && e.name[0] != '.') out.push_back(e.name);
    return out;
}

// Visible folders are a subset of the entries, so the subtraction cannot wrap. Five entries with
// two visible folders and one hidden one give "2 folder(s), 3 other item(s)."
std::string folderCountsLine(const std::vector<net::RemoteEntry>& entries) {
    const std::size_t folders = visibleFolders(entries).size();
    return std::to_string(folders) + " folder(s), " + std::to_string(entries.size() - folders) + " other item(s).";
}

}  // namespace qb::app
