/*
 * Keeps each pack in a folder of its own, with pack.json next to a folder of images. The document
 * holds the pack itself and, beside it, the file name and transfer records, which are no part of
 * the Pack type. savePack therefore carries these two over from the old file, while
 * addPackTransfer changes them in place. Operations that need the document go through
 * readPackFile, which takes no lock and gives either a usable document or null, and they hold the
 * store mutex around it.
 */
#include "store/pack_store.h"

#include <algorithm>
#include <mutex>

#include "core/helpers.h"
#include "core/ids.h"
#include "core/image_folder.h"
#include "core/json_file.h"
#include "core/json_forms.h"
#include "core/store_lock.h"
#include "store/damaged_file.h"
#include "store/entry_folders.h"
#include "store/remove_folder.h"

namespace qb::store {

namespace {

using nlohmann::json;
using qb::net::detail::jsonGet;

// Both readPackFile and the damage check in savePack use this test, so a document that the reader
// refuses is also one that gets moved aside. Later code relies on it when it takes the "pack"
// member without a check.
bool usablePackDocument(const json& doc) {
    if (!doc.is_object()) return false;
    auto it = doc.find("pack");
    return it != doc.end() && it->is_object();
}

// The keys must match those in candidateToJson; a key that is missing there reads back as the
// default given here.
PackCandidate candidateFromJson(const json& j) {
    PackCandidate c;
    c.key = jsonGet(j, "key", std::string());
    c.title = jsonGet(j, "title", std::string());
    c.url = jsonGet(j, "url", std::string());
    c.depth = jsonGet(j, "depth", 0);
    c.parentKey = jsonGet(j, "parentKey", std::string());
    c.linkCount = jsonGet(j, "linkCount", 0);
    c.selected = jsonGet(j, "selected", false);
    c.disambiguation = jsonGet(j, "disambiguation", false);
    c.redirect = jsonGet(j, "redirect", false);
    c.manual = jsonGet(j, "manual", false);
    return c;
}

// A page without an article is written with null, which packFromJson reads back as no article. The
// json(nullptr) gives both branches of the conditional the same type.
json pageToJson(const PackPage& page) {
    return json{
        {"candidate", candidateToJson(page.candidate)},
        {"state", packPageStateName(page.state)},
        {"error", page.error},
        {"fileName", page.fileName},
        {"article", page.article ? articleToJson(*page.article) : json(nullptr)},
        {"fetchedBodyHtml", page.fetchedBodyHtml},
    };
}

json linkToJson(const ExternalLink& link) {
    // Each inner pair starts with a string, which makes nlohmann::json build an object here and
    // not an array.
    return json{{"key", link.key}, {"title", link.title}, {"url", link.url}, {"fromKey", link.fromKey}};
}

// File name and transfers are not among these keys; savePack puts them next to the pack object.
json packToJson(const Pack& p) {
    json pages = json::array();
    for (const auto& page : p.pages) pages.push_back(pageToJson(page));
    json links = json::array();
    for (const auto& link : p.externalLinks) links.push_back(linkToJson(link));
    return json{
        {"id", p.id},
        {"kind", packKindName(p.kind)},
        {"title", p.title},
        {"author", p.author},
        {"rootKey", p.rootKey},
        {"rootUrl", p.rootUrl},
        {"limits", packLimitsToJson(p.limits)},
        {"pages", std::move(pages)},
        {"externalLinks", std::move(links)},
        {"createdAt", p.createdAt},
        {"updatedAt", p.updatedAt},
    };
}

// The pack of a document that readPackFile accepted, named by its folder.
Pack storedPack(const json& doc, const std::string& id) {
    Pack p = packFromJson(doc.at("pack"));
    // The folder's name wins over the id in the file, so a copied pack folder loads as a pack of
    // its own and is saved back to the same place.
    p.id = id;
    return p;
}

}  // namespace

std::string packsDir() { return joinPath(dataDir(), "packs"); }
std::string packDir(const std::string& id) { return joinPath(packsDir(), id); }
std::string packFile(const std::string& id) { return joinPath(packDir(id), "pack.json"); }

// The result is either null or an object with a "pack" object inside, so callers need to test only
// for null.
json readPackFile(const std::string& id) {
    if (!isValidId(id)) return nullptr;
    json doc = readJsonFile(packFile(id));
    if (!usablePackDocument(doc)) return nullptr;
    return doc;
}

json candidateToJson(const PackCandidate& c) {
    return json{
        {"key", c.key},
        {"title", c.title},
        {"url", c.url},
        {"depth", c.depth},
        {"parentKey", c.parentKey},
        {"linkCount", c.linkCount},
        {"selected", c.selected},
        {"disambiguation", c.disambiguation},
        {"redirect", c.redirect},
        {"manual", c.manual},
    };
}

// Builds a pack from whatever can be read: missing texts become empty, an unknown kind becomes
// wikipedia and an unknown page state becomes queued. One bad value thus does not make the whole
// pack unreadable.
Pack packFromJson(const json& j) {
    Pack p;
    p.id = jsonGet(j, "id", std::string());
    p.title = jsonGet(j, "title", std::string());
    p.author = jsonGet(j, "author", std::string());
    p.rootKey = jsonGet(j, "rootKey", std::string());
    p.rootUrl = jsonGet(j, "rootUrl", std::string());
    p.createdAt = jsonGet(j, "createdAt", std::string());
    p.updatedAt = jsonGet(j, "updatedAt", std::string());
    p.kind = parsePackKind(jsonGet(j, "kind", std::string())).value_or(PackKind::wikipedia);

    p.limits = packLimitsFromJson(jsonMember(j, "limits"));

    // The fields above have fallbacks for any kind of value, but pages and links can come only
    // from an object.
    if (!j.is_object()) return p;
    if (auto it = j.find("pages"); it != j.end() && it->is_array()) {
        for (const auto& e : *it) {
            // A page that is no object is dropped, and the pages after it are still read in their
            // order.
            if (!e.is_object()) continue;
            PackPage page;
            if (auto c = e.find("candidate"); c != e.end()) page.candidate = candidateFromJson(*c);
            page.state = parsePackPageState(jsonGet(e, "state", std::string())).value_or(PackPageState::queued);
            // The null that pageToJson writes fails this test, so page.article stays empty and is
            // not filled with a blank article.
            if (auto a = e.find("article"); a != e.end() && a->is_object()) page.article = articleFromJson(*a);
            page.error = jsonGet(e, "error", std::string());
            page.fileName = jsonGet(e, "fileName", std::string());
            page.fetchedBodyHtml = jsonGet(e, "fetchedBodyHtml", std::string());
            p.pages.push_back(std::move(page));
        }
    }
    if (auto it = j.find("externalLinks"); it != j.end() && it->is_array()) {
        for (const auto& e : *it) {
            ExternalLink link;
            link.key = jsonGet(e, "key", std::string());
            link.title = jsonGet(e, "title", std::string());
            link.url = jsonGet(e, "url", std::string());
            link.fromKey = jsonGet(e, "fromKey", std::string());
            p.externalLinks.push_back(std::move(link));
        }
    }
    return p;
}

// Replaces the stored pack, pages and links included, with the given one; nothing inside the pack
// is merged. Only the creation time, file name and transfers can come from the old file.
void savePack(const Pack& pack, const std::map<std::string, std::string>* images) {
    std::lock_guard lock(storeMutex());
    const std::string id = pack.id;
    detail::requireValidId(id, "The pack has no id.", "The pack id");

    Pack copy = pack;
    const std::string now = nowIso8601();
    // The old document has to be read before anything is written, since its values go into the new
    // one.
    const json old = readPackFile(id);

    if (copy.createdAt.empty())
        copy.createdAt = old.is_object() ? jsonGet(old.at("pack"), "createdAt", now) : now;
    // The old file can hold an empty createdAt, which the line above would pass on.
    if (copy.createdAt.empty()) copy.createdAt = now;
    // As with library entries, a time that the caller has set is kept, so a stale updatedAt keeps
    // its old place in the list.
    if (copy.updatedAt.empty()) copy.updatedAt = now;

    ensureDir(packDir(id));
    // Null leaves the stored images alone.
    if (images) writeImageFolder(detail::imagesDir(packDir(id)), *images);

    // The document is built from nothing, so other top-level keys of the old file are not kept.
    json doc = json::object();
    doc["version"] = 1;
    doc["pack"] = packToJson(copy);
    doc["fileName"] = old.is_object() ? jsonGet(old, "fileName", std::string()) : std::string();
    // The records are copied as raw JSON and not through TransferRecord, so keys that this type
    // does not know survive a save.
    if (old.is_object() && old.contains("transfers"))
        doc["transfers"] = old.at("transfers");
    else
        doc["transfers"] = json::array();

    const std::string path = packFile(id);
    // No stored pack read back: a file that is there but unusable is kept aside.
    if (old.is_null()) detail::setAsideIfDamaged(path, usablePackDocument);
    writeJsonFile(path, doc);
}

// Unlike addTransferRecord, this returns without an error when the pack is not stored. An empty
// file name keeps the stored one, and without a record only the name and the time change.
void addPackTransfer(const std::string& id, const std::string& fileName, const std::optional<TransferRecord>& record) {
    std::lock_guard lock(storeMutex());
    json doc = readPackFile(id);
    if (doc.is_null()) return;

    if (!fileName.empty()) doc["fileName"] = fileName;
    if (record) {
        // push_back throws on a value that is neither an array nor null, so anything else is
        // replaced by an empty array first. The contains test comes first because operator[] would
        // add the missing key.
        if (!doc.contains("transfers") || !doc["transfers"].is_array()) doc["transfers"] = json::array();
        doc["transfers"].push_back(transferToJson(detail::stampedTransfer(*record, id)));
    }
    // This moves the pack to the front of listPacks, even when neither a name nor a record was
    // given.
    doc["pack"]["updatedAt"] = nowIso8601();
    writeJsonFile(packFile(id), doc);
}

PackTransfers listPackTransfers(const std::string& id) {
    std::lock_guard lock(storeMutex());
    PackTransfers out;
    const json doc = readPackFile(id);
    // A pack that is not stored gives the same empty result as one without transfers.
    if (doc.is_null()) return out;
    out.fileName = jsonGet(doc, "fileName", std::string());
    if (auto it = doc.find("transfers"); it != doc.end() && it->is_array())
        for (const auto& t : *it) out.transfers.push_back(transferFromJson(t));
    return out;
}

std::optional<Pack> loadPack(const std::string& id) {
    std::lock_guard lock(storeMutex());
    const json doc = readPackFile(id);
    if (doc.is_null()) return std::nullopt;
    return storedPack(doc, id);
}

std::map<std::string, std::string> loadPackImages(const std::string& id) {
    std::lock_guard lock(storeMutex());
    if (!isValidId(id)) return {};
    return readImageFolder(detail::imagesDir(packDir(id)));
}

std::vector<Pack> listPacks() {
    std::lock_guard lock(storeMutex());
    std::vector<Pack> list;
    for (const auto& id : detail::subfolderNames(packsDir())) {
        // Each pack is read in full, articles included, so the cost of listing grows with all
        // stored pages; images are not loaded.
        const json doc = readPackFile(id);
        if (!doc.is_null()) list.push_back(storedPack(doc, id));
    }
    // Packs with equal updatedAt are ordered by createdAt, the later one first.
    detail::sortNewestFirst(list, &Pack::createdAt);
    return list;
}

void deletePack(const std::string& id) {
    std::lock_guard lock(storeMutex());
    // As in deleteLibraryEntry, only a valid id may become a path that is removed.
    if (!isValidId(id)) return;
    detail::removeFolderQuietly(packDir(id));
}

void deleteAllPacks() {
    std::lock_guard lock(storeMutex());
    // Removing the parent folder also takes folders that listPacks skips, such as those with a
    // damaged pack.json or a file moved aside.
    detail::removeFolderQuietly(packsDir());
}

}  // namespace qb::store
