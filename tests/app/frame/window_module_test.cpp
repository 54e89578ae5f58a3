// Where the window's code comes from: a command-line run maps none of the window's libraries,
// the window loads its module from beside the executable wherever that is started from, and a
// missing module is told plainly while the command line still works.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"

using namespace qbtest;
namespace fs = std::filesystem;

namespace {

const fs::path kProgram = QB_BINARY_PATH;
const std::string kModule = "quillbeam_voduzi_window.so";

// The window's module and the libraries of SDL, its sound, X11, Wayland, input and OpenGL.
const std::vector<std::string> kWindowLibraries = {
    "quillbeam_voduzi_window", "libSDL2", "libGL", "libEGL", "libOpenGL", "libX11", "libxcb", "libXext",
    "libwayland", "libxkbcommon", "libdecor", "libdrm", "libgbm", "libasound", "libpulse", "libdbus"};

// The file names of every object the dynamic loader mapped, from a run's LD_DEBUG=files output.
std::set<std::string> mappedObjects(const std::string& debugOutput) {
    std::set<std::string> names;
    std::istringstream lines(debugOutput);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("file=");
        const auto end = line.find(" [", at);
        if (at == std::string::npos || end == std::string::npos) continue;
        names.insert(fs::path(line.substr(at + 5, end - at - 5)).filename().string());
    }
    return names;
}

std::vector<std::string> windowLibraries(const std::set<std::string>& mapped) {
    std::vector<std::string> found;
    for (const std::string& name : mapped)
        for (const std::string& prefix : kWindowLibraries)
            if (name.starts_with(prefix)) found.push_back(name);
    return found;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += name + " ";
    return out;
}

TEST(WindowModule, CommandLineRunsMapNoWindowLibrary) {
    TempDir dir;
    writeAll(dir / "page.html",
             "<!doctype html><html><head><title>Paper Boats</title></head><body><article><h1>Paper Boats</h1>"
             "<p>A square of paper folded twice becomes a boat that floats on a quiet pond for an afternoon.</p>"
             "<p>Fold the corners down, open the middle, and pull the sides apart to make the hull.</p>"
             "</article></body></html>");
    const std::vector<std::vector<std::string>> runs = {
        {"--help"},
        {"--convert", (dir / "page.html").string(), "--out", (dir / "boats.epub").string()},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0]);
        const ProgramRun run = runQuillbeam(args, {{"LD_DEBUG", "files"}, {"QB_DATA_DIR", (dir / "data").string()}});
        ASSERT_EQ(run.code, 0) << run.err.substr(run.err.size() > 4000 ? run.err.size() - 4000 : 0);
        const std::set<std::string> mapped = mappedObjects(run.err);
        ASSERT_TRUE(mapped.count("libc.so.6")) << "no loader output";
        EXPECT_EQ(joined(windowLibraries(mapped)), "");
    }
    EXPECT_TRUE(fs::exists(dir / "boats.epub"));
}

TEST(WindowModule, TheWindowMapsItsLibrariesWhenItOpens) {
    // Without a display the window fails at once, after its module and libraries were loaded.
    TempDir data;
    const ProgramRun run =
        runQuillbeam({}, {{"LD_DEBUG", "files"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QB_DATA_DIR", data.str()}},
                     "", 60000);
    EXPECT_EQ(run.code, 1);
    const std::string found = joined(windowLibraries(mappedObjects(run.err)));
    EXPECT_NE(found.find(kModule), std::string::npos) << found;
    EXPECT_NE(found.find("libSDL2"), std::string::npos) << found;
    EXPECT_NE(found.find("libGL"), std::string::npos) << found;
}

// A copy of the executable, with or without its module, in a folder of its own.
struct CopiedProgram {
    TempDir dir;
    fs::path program;
    explicit CopiedProgram(bool withModule) {
        fs::create_directories(dir / "bin");
        program = dir / "bin" / kProgram.filename().string();
        fs::copy_file(kProgram, program);
        if (withModule) fs::copy_file(kProgram.parent_path() / kModule, dir / "bin" / kModule);
    }
};

TEST(WindowModule, AMissingModuleIsToldAndTheCommandLineStillRuns) {
    CopiedProgram copy(false);
    // Started from the build folder, which holds a module: only the one beside the program counts.
    const std::string buildDir = kProgram.parent_path().string();
    TempDir data;
    const std::map<std::string, std::string> env = {{"QB_DATA_DIR", data.str()}};
    const ProgramRun window = runProgram(copy.program.string(), {}, env, buildDir, 30000);
    EXPECT_EQ(window.code, 1);
    EXPECT_TRUE(window.err.starts_with("Error: cannot load the window (")) << window.err;
    EXPECT_NE(window.err.find((copy.dir / "bin" / kModule).string()), std::string::npos) << window.err;
    EXPECT_EQ(window.out, "");

    const ProgramRun help = runProgram(copy.program.string(), {"--help"}, env, buildDir, 30000);
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_NE(help.out.find("--convert"), std::string::npos) << help.out;
}

TEST(WindowModule, TheWindowOpensFromTheModuleBesideTheExecutable) {
    XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.why();
    // Started through a link in another folder: the module is found beside the real file.
    CopiedProgram copy(true);
    fs::create_directories(copy.dir / "elsewhere");
    fs::create_symlink(copy.program, copy.dir / "elsewhere" / "quillbeam");
    UiSessionOptions options;
    options.program = copy.dir / "elsewhere" / "quillbeam";
    options.shotPrefix = "module";
    UiSession s(display, options);
    ASSERT_FALSE(s.windowId().empty()) << s.output();
    const PngImage img = s.shot("first-frame");
    EXPECT_GT(img.width(), 0) << s.output();
    EXPECT_EQ(s.stop(SIGTERM), 0) << s.output();
}

}  // namespace
