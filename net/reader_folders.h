#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/transfer.h"

// libxml2's node type, named here so the header needs no libxml2 include.
struct _xmlNode;

namespace qb::net {

// One item of a folder listing on a reader.
struct RemoteEntry {
    std::string name;  // last segment of its path; never empty
    uint64_t size = 0;  // bytes; 0 when the reader gives none
    bool isDirectory = false;
};

// A listing keeps at most this many entries of the reader's reply, in the reply's order.
inline constexpr std::size_t kMaxListedEntries = 10000;

// True for the methods with folder operations: webdav (0) and crosspoint-http (1).
bool canListFolders(int method);

// The entries of one folder on the reader, folders first, then by name ignoring ASCII case.
// Throws TransferError.
std::vector<RemoteEntry> listRemoteFolder(const DeviceProfile& profile, const std::string& path);

// Creates the folder name inside parent (the parent must exist). Throws TransferError.
void createRemoteFolder(const DeviceProfile& profile, const std::string& parent, const std::string& name);

}  // namespace qb::net

namespace qb::net::detail {

// PROPFIND with depth 1 of the folder; entries in the order of the reply. Throws NetError.
std::vector<RemoteEntry> listWebDavFolder(const DeviceProfile& profile, const std::string& path);

// The entries of a WebDAV multistatus reply, without the listed folder itself; a reply that
// is not XML gives none.
std::vector<RemoteEntry> parsePropfindResponse(const std::string& body, const std::string& folder);

// GET /api/files of the folder; entries in the order of the reply. Throws NetError.
std::vector<RemoteEntry> listCrossPointFolder(const DeviceProfile& profile, const std::string& path);

// {unsupported, "The method KEY cannot list folders on the device. Type the folder path."}
TransferError cannotListError(int method);

// Appends every element named "response" (any namespace) at or below first and its
// following siblings, without looking inside one that was taken.
void collectResponses(_xmlNode* first, std::vector<_xmlNode*>& out);

// The first element with this local name at or below first and its following siblings.
_xmlNode* findElement(_xmlNode* first, const char* localName);

// Folders before files, then names compared after A-Z become a-z.
void sortRemoteEntries(std::vector<RemoteEntry>& entries);

}  // namespace qb::net::detail
