/*
 * Unpacks a zip archive held in memory, using libzip. readZip extracts the entries in archive
 * order; zipMember and zipNames each run it anew, so even a lookup by name unpacks the whole
 * archive and throws if one member cannot be read.
 */
#include "support/zip_reader.h"

#include <zip.h>

#include <stdexcept>

namespace qbtest {

std::vector<ZipMember> readZip(const std::string& archive) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the bytes owned by the caller, so archive must outlive z, as it does here.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t* z = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (!z) {
        // Opening takes over the source only on success; after a failure it must be freed here.
        if (source) zip_source_free(source);
        throw std::runtime_error("not a readable archive");
    }
    std::vector<ZipMember> members;
    const zip_int64_t count = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        ZipMember m;
        m.name = st.name;
        m.method = st.comp_method;
        m.data.resize(st.size);
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        // A member that cannot be opened counts as -1, which fails the size check below just like
        // a short read.
        const zip_int64_t got = f ? zip_fread(f, m.data.data(), m.data.size()) : -1;
        if (f) zip_fclose(f);
        if (got != static_cast<zip_int64_t>(st.size)) {
            zip_discard(z);
            throw std::runtime_error("cannot read member " + m.name);
        }
        members.push_back(std::move(m));
    }
    zip_discard(z);
    return members;
}

std::string zipMember(const std::string& archive, const std::string& name) {
    for (auto& m : readZip(archive))
        if (m.name == name) return m.data;
    throw std::runtime_error("no member " + name);
}

std::vector<std::string> zipNames(const std::string& archive) {
    std::vector<std::string> names;
    for (const auto& m : readZip(archive)) names.push_back(m.name);
    return names;
}

}  // namespace qbtest
