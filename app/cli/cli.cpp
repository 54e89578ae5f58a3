/*
 * Handles a start with command line options. isCliInvocation tells whether there are any,
 * parseCliOptions turns them into a map of names and values, and runCli starts the first command
 * it finds there and turns exceptions into exit code 1. checkedExitCode takes the code of a
 * command and corrects it when the output could not be written.
 */
#include "app/cli/cli.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include "app/cli/cli_interrupt.h"
#include "app/cli/terminal_text.h"
#include "core/work_cancel.h"

namespace qb::app {

const char* const usageText =
    "QuillbeamVoduzi desktop 0.1\n"
    "\n"
    "Usage:\n"
    "  quillbeam_voduzi                      Start the window.\n"
    "  quillbeam_voduzi --send <file> --host <ip> [--port 80]\n"
    "                    [--folder /Books/Quillbeam/] [--method webdav|http|ws|folder]\n"
    "                    [--user <name> --password <pw>]\n"
    "                                         Send a file to a CrossPoint reader.\n"
    "                                         With --method folder, --host is the folder\n"
    "                                         where the reader's drive is mounted.\n"
    "  quillbeam_voduzi --convert <url-or-file> --out <file.epub|.html|.txt|.md|.zip>\n"
    "                                         Fetch or read an article and write it.\n"
    "  quillbeam_voduzi --pack <wikipedia-url-or-title> --out <file.epub>\n"
    "                    [--depth 1] [--max 20] [--lang en]\n"
    "                                         Build a spider pack: the article and the\n"
    "                                         articles it links to, in one EPUB.\n"
    "                                         Send it after with --send.\n"
    "  quillbeam_voduzi --help               Show this text.\n"
    "\n"
    "Exit code: 0 on success, 1 on failure.\n";

namespace {

bool isOption(const char* arg) { return std::strncmp(arg, "--", 2) == 0; }

bool isShortHelp(const char* arg) { return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "/?") == 0; }

}  // namespace

bool isCliInvocation(int argc, char** argv) {
    // Starts at 1 to pass over the program's name. One option anywhere is enough, while a bare
    // file name alone does not count.
    for (int i = 1; i < argc; ++i)
        if (isOption(argv[i]) || isShortHelp(argv[i])) return true;
    return false;
}

CliOptions parseCliOptions(int argc, char** argv) {
    CliOptions options;
    for (int i = 1; i < argc; ++i) {
        if (!isOption(argv[i])) continue;  // a bare word
        const std::string name = argv[i] + 2;
        std::string value = "1";
        // The next argument is the value unless it starts with "--", and ++i keeps it from being
        // read again. "--pack Cat --max 5 --help" gives pack = Cat, max = 5 and help = 1. A
        // repeated option keeps its last value.
        if (i + 1 < argc && !isOption(argv[i + 1])) value = argv[++i];
        options[name] = std::move(value);
    }
    return options;
}

int cliNumber(const std::string& text) {
    // Reads blanks, one sign and then digits up to the first other character: "80abc" gives 80 and
    // "abc" gives 0.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capped after each digit, so a long number cannot overflow. The cap is one above INT_MAX
        // because its negative is INT_MIN: "-2147483648" comes out exactly, while the same digits
        // without the sign end as INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int runCli(int argc, char** argv) {
    try {
        const CliOptions options = parseCliOptions(argc, argv);
        // "-h" and "/?" lack the leading "--", so they are never names in the map, and the first
        // argument is looked at directly.
        if (options.count("help") || options.count("h") || (argc > 1 && isShortHelp(argv[1]))) {
            cliPrint(stdout, "%s", usageText);
            return 0;
        }
        // The order decides when several commands are given: send wins over convert, and convert
        // over pack.
        if (options.count("send")) return cmdSend(options);
        if (options.count("convert")) return cmdConvert(options);
        if (options.count("pack")) return cmdPack(options);
        if (options.count("discover")) return cmdDiscover(options);
        cliPrint(stderr, "Unknown arguments.\n\n%s", usageText);
        return 1;
    } catch (const WorkCancelled&) {
        // Must not return, as no exit code follows it here.
        endCliByInterrupt();
    } catch (const std::exception& e) {
        cliPrint(stderr, "Error: %s\n", e.what());
        return 1;
    }
}

int checkedExitCode(int code) {
    // Cleared so that a value found after the flush belongs to that flush. It is saved right away,
    // because later calls may overwrite it.
    errno = 0;
    const bool flushFailed = cliFlush(stdout) != 0;
    const int outError = flushFailed ? errno : 0;
    // A signal caught until now ends the program by it, not by an exit code.
    if (cliInterruptArrived()) endCliByInterrupt(code == 0 ? CliOutputAtStop::whole : CliOutputAtStop::unknown);
    // ferror also reports a write that failed earlier, even when the last flush succeeds.
    const bool outLost = flushFailed || std::ferror(stdout) != 0;
    const bool errLost = std::fflush(stderr) != 0 || std::ferror(stderr) != 0;
    if (outLost && !errLost) {
        // Without an error number the failure came from an earlier write, and its reason is no
        // longer known.
        if (outError != 0) {
            std::fprintf(stderr, "Error: cannot write to standard output (%s).\n", std::strerror(outError));
        } else {
            std::fprintf(stderr, "Error: cannot write to standard output.\n");
        }
        std::fflush(stderr);
    }
    // Lost output turns a success into a failure: code 0 with a full disk behind standard output
    // returns 1.
    return outLost || errLost ? 1 : code;
}

}  // namespace qb::app
