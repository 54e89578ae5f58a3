/*
 * Writes a ZIP archive into memory with libzip. zipFiles opens an archive on a memory source,
 * registers the entries and closes it, and readAll then copies the finished bytes out. Compression
 * happens in zip_close, not when an entry is added, so the entry data must stay alive until then.
 * On an exception the smart pointers discard the archive and free the source.
 */
#include "output/zip_writer.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

#include "core/work_cancel.h"

namespace qb::output {

namespace {

struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

// Discarding frees the archive without writing it, which suits a build that was given up halfway.
struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;

// The end record of an archive without members (libzip writes nothing at all for one).
std::string emptyArchive() { return std::string("PK\x05\x06", 4) + std::string(18, '\0'); }

bool addEntry(zip_t* archive, const ZipEntry& entry, std::time_t modified) {
    // Stands in for null data, giving an empty member; it is static because libzip keeps the
    // pointer after this function returns.
    static const std::string none;
    const std::string& data = entry.data ? *entry.data : none;
    // The last argument, 0, leaves the buffer with its owner; libzip neither copies nor frees it.
    zip_source_t* member = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (!member) return false;
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), member, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // zip_file_add takes over the source only on success, so a failed call leaves it to be
        // freed here.
        zip_source_free(member);
        return false;
    }
    const auto i = static_cast<zip_uint64_t>(index);
    return zip_set_file_compression(archive, i, entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                    entry.stored ? 0 : 6) == 0 &&
           zip_file_set_mtime(archive, i, modified, 0) == 0;
}

// libzip asks this as it compresses; a cancelled work stops it.
int stopWhenCancelled(zip_t*, void*) { return workCancelRequested() ? 1 : 0; }

std::string readAll(zip_source_t* source) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(source, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || zip_source_open(source) != 0)
        throw std::runtime_error("zip: finalize failed");
    std::string out(stat.size, '\0');
    const zip_int64_t got = zip_source_read(source, out.data(), out.size());
    zip_source_close(source);
    // A short read counts as a failure, since the rest of the string would be zero bytes.
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) throw std::runtime_error("zip: finalize failed");
    return out;
}

}  // namespace

std::string zipFiles(const std::vector<ZipEntry>& entries, std::optional<std::time_t> modified) {
    // Taken once, so all members carry the same time.
    const std::time_t when = modified ? *modified : std::time(nullptr);

    zip_error_t error;
    zip_error_init(&error);
    SourcePtr buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    zip_error_fini(&error);
    if (!buffer) throw std::runtime_error("zip: init failed");
    zip_error_init(&error);
    // If opening fails, the source still belongs to buffer, which frees it.
    ArchivePtr archive(zip_open_from_source(buffer.get(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    zip_error_fini(&error);
    if (!archive) throw std::runtime_error("zip: init failed");
    // The archive holds one reference and drops it when closed; this one keeps the bytes.
    zip_source_keep(buffer.get());

    for (const auto& entry : entries)
        if (!addEntry(archive.get(), entry, when)) throw std::runtime_error("zip: cannot add " + entry.name);
    if (entries.empty()) return emptyArchive();

    zip_register_cancel_callback_with_state(archive.get(), stopWhenCancelled, nullptr, nullptr);
    // A failed close leaves the archive allocated, so its pointer keeps it and discards it during
    // the throw. Cancellation also ends up here, which is why checkWorkCancel is called before the
    // general error is thrown.
    if (zip_close(archive.get()) != 0) {
        checkWorkCancel();
        throw std::runtime_error("zip: finalize failed");
    }
    archive.release();  // closed and freed by zip_close
    return readAll(buffer.get());
}

}  // namespace qb::output
