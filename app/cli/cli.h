#pragma once
// The command line: recognising a command-line call, the option map, the usage text and the
// commands convert, send, pack and discover. Progress and results go to standard output,
// errors to standard error; every command returns the exit code (0 success, 1 failure).
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "app/core/pack/pack_book_maker.h"
#include "app/core/path_parts.h"
#include "core/pack.h"

namespace qb::app {

// Option name (the argument without "--") to its value ("1" when it took none).
using CliOptions = std::map<std::string, std::string>;

// The lines of the help text, each ended by a line break.
extern const char* const usageText;

// True when an argument after the program name starts with "--" or is "-h" or "/?".
bool isCliInvocation(int argc, char** argv);

// Parses the arguments, answers help, runs one command; standard exceptions become
// "Error: ..." on standard error and exit code 1.
int runCli(int argc, char** argv);

// The exit code once standard output and error have been flushed: 1 when anything written to
// either was lost, with a line on standard error when that still takes it; else code. A
// caught Ctrl+C or SIGTERM that arrived by then ends the program by that signal instead.
int checkedExitCode(int code);

// The option map of the arguments after the program name.
CliOptions parseCliOptions(int argc, char** argv);

// A number read like C's atoi: leading white space, an optional sign, the digits that
// follow; 0 when there are none. Values beyond the int range stop at its ends.
int cliNumber(const std::string& text);

int cmdConvert(const CliOptions& options);
int cmdSend(const CliOptions& options);
// The book of a pack is made by makeBook; tests watch the pages it is handed.
int cmdPack(const CliOptions& options, const PackBookMaker& makeBook = output::buildPackEpub);
int cmdDiscover(const CliOptions& options);

// The pack command's progress lines on out: "  " + label + " done/total", the item (a title,
// shortened) and the message in brackets; a line equal to this printer's last one is not
// printed again.
std::function<void(const PackProgress&)> printer(const char* label, std::FILE* out = stdout);

}  // namespace qb::app
