#pragma once
#include <functional>
#include <optional>
#include <string>

namespace qbtest {

// Runs fn in a child process with a mount namespace of its own and returns what it
// returned, or nothing when no namespace could be made (not root, no unshare). An exception
// from fn comes back as "exception: " + its text.
std::optional<std::string> inMountNamespace(const std::function<std::string()>& fn);

// Inside such a namespace: a tmpfs of the given size ("256k") over folder, or the folder's
// mount made read-only. False when the kernel refuses.
bool mountTmpfs(const std::string& folder, const std::string& size);
bool remountReadOnly(const std::string& folder);

// Writes a filler file into folder until its file system is full.
void fillFileSystem(const std::string& folder);

}  // namespace qbtest
