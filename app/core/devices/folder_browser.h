#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "core/device.h"
#include "net/reader_folders.h"

namespace qb::app {

class App;

// Number of the most recently started folder listing; only its result is applied.
extern std::atomic<int> folderListTicket;

// The explanation's title for the error's kind, ": ", and the error's message.
std::string transferFailureText(const TransferError& error);

// User-interface thread: lists the normalised path on the reader of profile on a job; with
// fallbackToRoot a folder that cannot be read is replaced by "/".
void jobList(App& app, const DeviceProfile& profile, const std::string& path, bool fallbackToRoot);
// User-interface thread: creates folder name in parent on a job, then lists the new folder.
// Its result is dropped when a listing has started since it began.
void jobMake(App& app, const DeviceProfile& profile, const std::string& parent, const std::string& name);

// The actions of the browser panel (the form's profile is the reader and, for "use this
// folder", the profile whose target folder is set).
// "browse..." / "close": opening lists the target folder, falling back to the root.
void toggleFolderBrowser(App& app, const DeviceProfile& form);
// "/Books/Quillbeam/" gives "/Books/"; one segment or none gives "/".
std::string parentFolder(const std::string& path);
void browseUp(App& app, const DeviceProfile& form);
void browseInto(App& app, const DeviceProfile& form, const std::string& name);
void useBrowsedFolder(App& app, DeviceProfile& form);
void createBrowsedFolder(App& app, const DeviceProfile& form);

// The folders a listing shows: directories whose names do not start with ".".
std::vector<std::string> visibleFolders(const std::vector<net::RemoteEntry>& entries);
// "%d folder(s), %d other item(s)." (hidden folders count as other items).
std::string folderCountsLine(const std::vector<net::RemoteEntry>& entries);

}  // namespace qb::app
