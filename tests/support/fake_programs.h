#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qbtest {

// A folder of stand-in programs, first on PATH (before /usr/bin and /bin) while the object lives.
class FakePrograms {
public:
    FakePrograms();

    // Writes an executable /bin/sh script; the script sees this folder as $dir.
    void add(const std::string& name, const std::string& body);
    const std::filesystem::path& dir() const { return dir_.path(); }

private:
    TempDir dir_;
    ScopedEnv path_;
};

// A script line that writes its arguments, each ended by a NUL, to standard output.
inline constexpr const char* kPrintArgs = "for a in \"$@\"; do printf '%s\\0' \"$a\"; done";

// The arguments a stand-in stored with kPrintArgs.
std::vector<std::string> storedArgs(const std::filesystem::path& file);

}  // namespace qbtest
