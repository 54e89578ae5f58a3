/*
 * Writes shell scripts into a temporary folder placed first on PATH, and reads back the arguments
 * they stored.
 */
#include "support/fake_programs.h"

namespace qbtest {

FakePrograms::FakePrograms() : path_("PATH", dir_.str() + ":/usr/bin:/bin") {}

void FakePrograms::add(const std::string& name, const std::string& body) {
    writeAll(dir_ / name, "#!/bin/sh\ndir='" + dir_.str() + "'\n" + body);
    std::filesystem::permissions(dir_ / name, std::filesystem::perms::owner_all);
}

std::vector<std::string> storedArgs(const std::filesystem::path& file) {
    std::vector<std::string> args;
    std::string arg;
    for (char c : readAll(file)) {
        // Only a NUL completes an argument, so empty ones are kept and an unended tail is dropped.
        if (c == '\0') {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += c;
        }
    }
    return args;
}

}  // namespace qbtest
