/*
 * Lists and creates folders on a reader, over WebDAV or over the device's own HTTP interface,
 * chosen by the profile's method number. A listing goes from a normalized path to one HTTP
 * request, then through an XML or JSON parser into entries that are cleaned, capped in number and
 * finally sorted. The inner functions report failures as NetError, which the two public operations
 * turn into TransferError. Paths are normalized before they are compared or sent, so that
 * differences in slashes do not matter.
 */
#include "net/reader_folders.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/helpers.h"
#include "core/json_forms.h"
#include "net/device_text.h"
#include "net/reader_file_list.h"
#include "net/reader_http.h"
#include "output/doc_helpers.h"

namespace qb::net {

namespace {

TransferError asTransferError(const detail::NetError& e) { return e.transferError(); }

bool validFolderName(const std::string& trimmed) {
    if (trimmed.empty() || trimmed == "." || trimmed == "..") return false;
    for (const char c : trimmed) {
        const auto b = static_cast<unsigned char>(c);
        // The unsigned cast keeps UTF-8 bytes from 0x80 up out of the control range, so names with
        // accents pass. The range test also comes first because strchr would find a NUL byte at
        // the end of its own list.
        if (b <= 0x1F || std::strchr("/\\:*?\"<>|", c) != nullptr) return false;
    }
    return true;
}

}  // namespace

bool canListFolders(int method) { return method == 0 || method == 1; }

std::vector<RemoteEntry> listRemoteFolder(const DeviceProfile& profile, const std::string& path) {
    const int method = static_cast<int>(profile.method);
    std::vector<RemoteEntry> entries;
    try {
        if (method == 1)
            entries = detail::listCrossPointFolder(profile, path);
        else if (method == 0)
            entries = detail::listWebDavFolder(profile, path);
        else
            throw detail::cannotListError(method);
    } catch (const detail::NetError& e) {
        throw asTransferError(e);
    }
    detail::sortRemoteEntries(entries);
    return entries;
}

void createRemoteFolder(const DeviceProfile& profile, const std::string& parent, const std::string& name) {
    const std::string n = trim(name);
    if (!validFolderName(n)) throw TransferError(detail::kDevice, "\"" + name + "\" is not a valid folder name.");
    const int method = static_cast<int>(profile.method);
    try {
        if (method == 1) {
            detail::HttpRequest request;
            request.method = "POST";
            request.url = detail::baseUrl(profile) + "/mkdir";
            request.headers = {"Content-Type: application/x-www-form-urlencoded"};
            // The request keeps just a pointer to this string, so it must stay alive until
            // httpRequest returns. Parent "/a/b/" and name "New" give name=New&path=%2Fa%2Fb.
            const std::string body = detail::formEncode({{"name", n}, {"path", detail::folderWithoutSlash(parent)}});
            request.body = &body;
            const auto reply = detail::httpRequest(request, profile.host);
            if (reply.status < 200 || reply.status > 299)
                throw detail::httpStatusError(reply.status, "Creating the folder " + n, reply.body);
        } else if (method == 0) {
            // A collection is addressed with a closing slash: parent "a\b" and name "New" give
            // "/a/b/New/".
            const std::string target = detail::normalizeFolder(parent) + n + "/";
            detail::HttpRequest request;
            request.method = "MKCOL";
            request.url = detail::baseUrl(profile) + detail::encodePath(target);
            request.username = profile.username;
            request.password = profile.password;
            const auto reply = detail::httpRequest(request, profile.host);
            // WebDAV answers MKCOL with 405 when the path already exists, so that status counts as
            // success here.
            if ((reply.status < 200 || reply.status > 299) && reply.status != 405)
                throw detail::httpStatusError(reply.status, "Creating the folder " + target, reply.body);
        } else {
            throw detail::cannotListError(method);
        }
    } catch (const detail::NetError& e) {
        throw asTransferError(e);
    }
}

}  // namespace qb::net

namespace qb::net::detail {

namespace {

const std::string& propfindBody() {
    // Static, because the request holds a pointer to the text while it is being sent.
    static const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/><D:getcontentlength/></D:prop></D:propfind>";
    return body;
}

struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// libxml2 keeps the namespace prefix apart from node->name, so <D:response> and <d:response> both
// match "response". The type check comes first because text nodes also carry a name.
bool isNamed(const xmlNode* node, const char* localName) {
    return node != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(node->name), localName) == 0;
}


// The path part of an href: without scheme and host, query and fragment, percent-decoded.
std::string hrefPath(std::string href) {
    const auto scheme = href.find("://");
    if (scheme != std::string::npos) {
        const auto slash = href.find('/', scheme + 3);
        href = slash == std::string::npos ? std::string("/") : href.substr(slash);
    }
    const auto cut = href.find_first_of("?#");
    if (cut != std::string::npos) href.erase(cut);
    return percentDecode(href, false);
}

// Parsing may start on several threads at once; call_once makes the later ones wait until
// libxml2's global setup is finished.
void initXmlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

TransferError cannotListError(int method) {
    return TransferError(kUnsupported, "The method " + transportMethodName(static_cast<TransportMethod>(method)) +
                                           " cannot list folders on the device. Type the folder path.");
}

// Results come in document order. Given the multistatus root, the loop goes down into its children
// and takes the responses there; a null first adds nothing.
void collectResponses(xmlNode* first, std::vector<xmlNode*>& out) {
    for (xmlNode* node = first; node != nullptr; node = node->next) {
        if (isNamed(node, "response"))
            out.push_back(node);
        else
            collectResponses(node->children, out);
    }
}

// Depth first: a match inside an earlier sibling wins over a later sibling. Pass a node's children
// to stay inside that node, since passing the node itself would carry the search on into its
// following siblings.
xmlNode* findElement(xmlNode* first, const char* localName) {
    for (xmlNode* node = first; node != nullptr; node = node->next) {
        if (isNamed(node, localName)) return node;
        if (xmlNode* found = findElement(node->children, localName)) return found;
    }
    return nullptr;
}

// Recovery mode lets a damaged or truncated reply still yield the responses that could be read,
// and the no-network option keeps the parser from fetching anything the reply refers to.
std::vector<RemoteEntry> parsePropfindResponse(const std::string& body, const std::string& folder) {
    initXmlOnce();
    std::vector<RemoteEntry> entries;
    const std::unique_ptr<xmlDoc, DocDeleter> doc(
        xmlReadMemory(body.data(), static_cast<int>(body.size()), "propfind.xml", nullptr,
                      XML_PARSE_RECOVER | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET));
    if (!doc) return entries;
    const std::string self = folderWithoutSlash(folder);

    std::vector<xmlNode*> responses;
    collectResponses(xmlDocGetRootElement(doc.get()), responses);
    for (xmlNode* response : responses) {
        const std::string href = trim(qb::output::detail::textContent(findElement(response->children, "href")));
        const std::string p = folderWithoutSlash(hrefPath(href));
        // With depth 1 the server also lists the folder itself. Both sides have lost their closing
        // slash, so "/Books/" in the reply equals "/Books" here.
        if (p == self) continue;
        // The path begins with a slash after normalizing, so rfind finds one: "/Books/Sub" gives
        // "Sub".
        const std::string name = p.substr(p.rfind('/') + 1);

        RemoteEntry entry;
        entry.name = cleanDeviceText(name);
        // A folder is marked by a collection element within its resourcetype; a plain file has
        // none.
        entry.isDirectory = findElement(response->children, "collection") != nullptr;
        const std::string length = trim(qb::output::detail::textContent(findElement(response->children, "getcontentlength")));
        if (allDigits(length)) entry.size = std::stoull(length);
        if (!entry.name.empty()) entries.push_back(std::move(entry));
        if (entries.size() >= kMaxListedEntries) break;
    }
    return entries;
}

std::vector<RemoteEntry> listWebDavFolder(const DeviceProfile& profile, const std::string& path) {
    const std::string folder = normalizeFolder(path);
    HttpRequest request;
    request.method = "PROPFIND";
    request.url = baseUrl(profile) + encodePath(folder);
    request.headers = {"Depth: 1", "Content-Type: application/xml; charset=utf-8"};
    request.username = profile.username;
    request.password = profile.password;
    request.body = &propfindBody();
    const auto reply = httpRequest(request, profile.host);
    // The empty body argument keeps the reply's text out of the error message.
    if (reply.status < 200 || reply.status > 299) throw httpStatusError(reply.status, "Listing " + folder, "");
    return parsePropfindResponse(reply.body, folder);
}

std::vector<RemoteEntry> listCrossPointFolder(const DeviceProfile& profile, const std::string& path) {
    const std::string folder = folderWithoutSlash(path);
    HttpRequest request;
    request.method = "GET";
    // The folder travels as a query value, so its slashes are encoded too: "/Books/New" is sent as
    // %2FBooks%2FNew.
    request.url = baseUrl(profile) + "/api/files?path=" + percentEncode(folder);
    const auto reply = httpRequest(request, profile.host);
    if (reply.status < 200 || reply.status > 299) throw httpStatusError(reply.status, "Listing " + folder, "");

    std::vector<RemoteEntry> entries;
    bool notUnderstood = false;
    const FileListShape shape = readFileList(reply.body, [&](const ListedFile& item) {
        // An entry whose name is missing or not text is skipped and the listing goes on, whereas a
        // wrong isDirectory below fails the whole listing, as the entry could be either kind.
        if (!item.hasName) return true;
        if (item.directoryNotFlag) {
            notUnderstood = true;
            return false;
        }
        RemoteEntry entry{cleanDeviceText(item.name), jsonSize(item.size, NegativeSize::zero), item.isDirectory};
        if (!entry.name.empty()) entries.push_back(std::move(entry));
        return entries.size() < kMaxListedEntries;
    });
    // The shape is judged first: a list that turns out not to be JSON is reported as such, even
    // when an earlier entry already had a wrong isDirectory.
    if (shape != FileListShape::array) throw NetError(kDevice, "The device returned a file list that is not a JSON array.");
    if (notUnderstood) throw fileListNotUnderstood("an isDirectory that is neither true nor false");
    return entries;
}

void sortRemoteEntries(std::vector<RemoteEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const RemoteEntry& a, const RemoteEntry& b) {
        // The kind decides before the name: the folder "Zoo" comes before the files "apple" and
        // "Book". Names that differ just in ASCII case compare equal, and std::sort promises no
        // order between them.
        if (a.isDirectory != b.isDirectory) return a.isDirectory;
        return toLowerAscii(a.name) < toLowerAscii(b.name);
    });
}

}  // namespace qb::net::detail
