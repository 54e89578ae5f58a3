/*
 * Builds a table of short byte strings that open as various binary formats do, and looks up one by
 * its label. The table is made anew on each call, so callers share no state and may change what
 * they get.
 */
#include "support/file_signatures.h"

namespace qbtest {

std::vector<SignedFile> nonPageFiles() {
    using namespace std::string_literals;
    // The s suffix keeps the bytes after a NUL, where a plain literal would end the string. Some
    // literals are split, as in "\x34" "Exif", because a hex escape swallows every hex digit that
    // follows and E is one.
    return {
        {"pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"},
        {"pdf with a binary comment", "%PDF-1.7\r\n%\xE2\xE3\xCF\xD3\r\n1 0 obj\r\n<< /Type /Catalog >>\r\nendobj\r\n"s},
        {"png", "\x89PNG\r\n\x1A\n\x01\x02\x03\x04IHDR\x01\x01\x01\x01 tide chart"s},
        {"gif87a", "GIF87a\x10\x01\x10\x01\x91\x02\x03 harbour"s},
        {"gif89a", "GIF89a\x10\x01\x10\x01\x91\x02\x03!\xF9\x04\x01 harbour"s},
        {"jpeg", "\xFF\xD8\xFF\xE1\x12\x34" "Exif harbour at dawn"s},
        {"webp", "RIFF\x24\x12\x34\x01WEBPVP8 \x18\x12\x34\x01"s},
        {"wave", "RIFF\x24\x12\x34\x01WAVEfmt \x10\x01\x01\x01"s},
        {"zip", "PK\x03\x04\x14\x01\x02\x03\x08\x01notes.md harbour"s},
        {"gzip", "\x1F\x8B\x08\x08\x12\x34\x56\x78\x02\x03notes.html"s},
        {"mp4", "\x00\x20\x20\x18" "ftypisom\x02\x02\x02\x02isomiso2avc1mp41"s},
        {"ogg", "OggS\x00\x02\x01\x01\x01\x01\x01\x01\x01\x01\x9A\x0B\x01\x01"s},
        {"woff", "wOFFOTTO\x01\x02\x03\x04\x01\x0A"s},
        {"woff2", "wOF2OTTO\x01\x02\x03\x04\x01\x0A"s},
        {"opentype", "OTTO\x00\x0A\x01\x80\x02\x03\x01\x20" "CFF "s},
        {"truetype", "\x00\x01\x00\x00\x00\x0F\x01\x80\x02\x03\x01\x20" "DSIG"s},
        {"apple truetype", "true\x00\x0F\x01\x80\x02\x03\x01\x20" "cmap"s},
        {"font collection", "ttcf\x00\x02\x00\x00\x02\x02\x02\x02"s},
    };
}

std::string nonPageFile(const std::string& kind) {
    for (const SignedFile& file : nonPageFiles())
        if (file.kind == kind) return file.bytes;
    // An unknown kind gives no error, only an empty string.
    return "";
}

}  // namespace qbtest
