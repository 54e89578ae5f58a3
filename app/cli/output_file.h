#pragma once
// The file a command writes with --out.
#include <cstdio>
#include <string>

namespace qb::app {

// Writes the bytes to the path the user gave: a regular file (also through a link to it) is
// replaced atomically and keeps its permissions; a pipe, a character device or one of this
// process's descriptors (/dev/stdout, /dev/fd/N) is written into. On failure prints
// "Error: cannot write PATH: REASON." and returns false. Catches Ctrl+C and SIGTERM: one that
// arrived before or comes during the write ends the program by that signal, with a line that
// says whether nothing, a part or all of the output was written.
bool writeCliOutput(const std::string& path, const std::string& bytes);

// True, after "Error: cannot write PATH: REASON." on standard error, when the path names
// something no output is written to whatever it holds (a folder, a socket): a command asks
// before it reads or fetches anything.
bool refuseOutputTarget(const std::string& path);

// Where a command's progress lines go: standard error when the output path is the file that
// standard output goes to (--out /dev/stdout), so that they neither break the book nor land
// in a file the write replaces; else standard output.
std::FILE* progressStreamFor(const std::string& outPath);

}  // namespace qb::app
