/*
 * Writes archives from in-memory entries and reads them back in three ways: raw header bytes at
 * fixed offsets, Python's zipfile and the unzip program. The raw reads pin the layout of the first
 * member, which must be stored, without an extra field, and directly followed by the next. Further
 * tests cover the effect of the modification time, an empty list and a name given twice.
 */
#include "output/zip_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>

#include "support/program_run.h"
#include "support/temp_dir.h"

using qb::output::ZipEntry;
using qb::output::zipFiles;

namespace {

// Zip fields are little-endian, so the loop runs from the last byte down: the bytes 14 00 00 00
// (hex) give 20. `bytes` may be at most 4, and the range has to lie within `s`.
std::uint32_t le(const std::string& s, size_t at, int bytes) {
    std::uint32_t v = 0;
    // Without the cast a byte above 7F could be negative as a char, and its sign bits would
    // overwrite the upper bytes of the result.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// Python's zipfile as an independent reader: names, methods, sizes and testzip's verdict.
nlohmann::json readWithPython(const std::string& archive) {
    // The directory has to outlive the Python run below, which opens the archive by its path.
    qbtest::TempDir dir;
    const auto path = dir / "a.zip";
    qbtest::writeAll(path, archive);
    const char* script =
        "import json, sys, zipfile, zlib\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "print(json.dumps({'bad': z.testzip(), 'members': [\n"
        "  {'name': i.filename, 'method': i.compress_type, 'size': i.file_size, 'extra': len(i.extra),\n"
        "   'crc': zlib.crc32(z.read(i))} for i in z.infolist()]}))\n";
    std::string out;
    const int rc = qbtest::runMerged({"/usr/bin/python3", "-c", script, path.string()}, out);
    // A failed run comes back as an object with an "error" key, so that the caller can assert on
    // it and print what Python said.
    if (rc != 0) return {{"error", out}};
    return nlohmann::json::parse(out);
}

}  // namespace

TEST(ZipFiles, MimetypeFirstStoredWithoutExtraField) {
    const std::string mimetype = "application/epub+zip";
    const std::string xml = std::string(5000, 'x') + "<container/>";
    const std::string binary = [] {
        std::string s;
        // The product wraps modulo 2^32 and its top byte is kept: i = 0 gives 0 and i = 1 gives
        // 158. With 70000 bytes the size no longer fits in 16 bits.
        for (int i = 0; i < 70000; ++i) s += static_cast<char>((i * 2654435761u) >> 24);
        return s;
    }();
    const std::string empty;
    // Entries point to their contents, so the strings above must live as long as the list. Two
    // entries share one string, once stored and once deflated, and the last name is not ASCII.
    const std::vector<ZipEntry> entries = {
        {"mimetype", &mimetype, true},
        {"META-INF/container.xml", &xml, false},
        {"OEBPS/images/b.jpg", &binary, false},
        {"OEBPS/empty.txt", &empty, false},
        {"OEBPS/ä.txt", &mimetype, false},
    };
    const std::string zip = zipFiles(entries);

    // First local header, byte by byte.
    ASSERT_GT(zip.size(), 30u + 8 + 20);
    // A local header is 30 bytes long. The 8 bytes of the name follow at 30, the 20 bytes of
    // content at 38, and so the next header begins at 58. An extra field or a data descriptor
    // would shift that.
    EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_EQ(le(zip, 6, 2), 0u) << "general purpose flags";
    EXPECT_EQ(le(zip, 8, 2), 0u) << "method";
    EXPECT_EQ(le(zip, 18, 4), 20u) << "compressed size";
    EXPECT_EQ(le(zip, 22, 4), 20u) << "size";
    EXPECT_EQ(le(zip, 26, 2), 8u) << "name length";
    EXPECT_EQ(le(zip, 28, 2), 0u) << "extra field length";
    EXPECT_EQ(zip.substr(30, 8), "mimetype");
    EXPECT_EQ(zip.substr(38, 20), mimetype);
    EXPECT_EQ(zip.substr(58, 4), std::string("PK\x03\x04", 4)) << "next member follows directly";

    const auto read = readWithPython(zip);
    ASSERT_FALSE(read.contains("error")) << read.dump();
    EXPECT_TRUE(read["bad"].is_null());
    ASSERT_EQ(read["members"].size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& m = read["members"][i];
        EXPECT_EQ(m["name"], entries[i].name);
        EXPECT_EQ(m["method"], entries[i].stored ? 0 : 8) << entries[i].name;
        EXPECT_EQ(m["size"], entries[i].data->size());
        EXPECT_EQ(m["extra"], 0) << entries[i].name;
        const auto& d = *entries[i].data;
        // Python takes its checksum over the unpacked bytes and zlib takes this one over the
        // source, so a match shows that the contents survived the round trip.
        EXPECT_EQ(m["crc"], crc32(0, reinterpret_cast<const Bytef*>(d.data()), static_cast<uInt>(d.size())));
    }

    std::string out;
    qbtest::TempDir dir;
    qbtest::writeAll(dir / "a.zip", zip);
    EXPECT_EQ(qbtest::runMerged({"unzip", "-tq", (dir / "a.zip").string()}, out), 0) << out;
}

TEST(ZipFiles, ModificationTimeIsTheOnlyDifference) {
    const std::string a = "alpha", b(3000, 'b');
    const std::vector<ZipEntry> entries = {{"a", &a, true}, {"b", &b, false}};
    // DOS times carry no zone. Fixing the zone to UTC before the first archive is written lets the
    // expected fields below be given as constants.
    setenv("TZ", "UTC", 1);
    tzset();
    const std::string first = zipFiles(entries, 1700000000), again = zipFiles(entries, 1700000000);
    EXPECT_EQ(first, again);
    // Twenty-six hours on is 16 November, 00:13:20, so both the date field and the time field
    // change, while the size must not.
    const std::string later = zipFiles(entries, 1700000000 + 3600 * 26);
    ASSERT_EQ(first.size(), later.size());
    EXPECT_NE(first, later);
    // 2023-11-14 22:13:20 UTC in DOS form, in the first local header.
    EXPECT_EQ(le(first, 10, 2), (22u << 11) | (13u << 5) | (20u / 2));
    // The date packs years since 1980, month and day: 43, 11 and 14 make 22382. The time field
    // above keeps seconds in steps of two, so 20 is held as 10.
    EXPECT_EQ(le(first, 12, 2), ((2023u - 1980) << 9) | (11u << 5) | 14u);
    // Without a time the members carry the current one.
    EXPECT_EQ(zipFiles(entries).size(), first.size());
}

TEST(ZipFiles, EmptyListIsAnEmptyArchive) {
    const std::string zip = zipFiles({});
    // An archive without members still has to be one that a reader can open, not an empty string.
    const auto read = readWithPython(zip);
    ASSERT_FALSE(read.contains("error")) << read.dump();
    EXPECT_TRUE(read["members"].empty());
}

TEST(ZipFiles, RefusedMemberNamesTheMember) {
    const std::string a = "a";
    try {
        // The second entry repeats the name of the first, and the error text must tell which name
        // was refused.
        zipFiles({{"same", &a, false}, {"same", &a, false}});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "zip: cannot add same");
    }
}
