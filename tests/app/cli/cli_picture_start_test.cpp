// Picture workers start wherever the program runs: an install that finds its libraries through
// LD_LIBRARY_PATH keeps its pictures, and where no worker can start (a process limit) each
// picture is left out with one line and the book is written as usual.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/mount_namespace.h"
#include "support/ordinary_user.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLeftOutForNoDecoder =
    " left out: The picture could not be read: the program could not start its decoder.";

// A saved page with two pictures as data: addresses.
std::string twoPicturePage() {
    std::string page = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Boats</title></head>"
                       "<body><article><h1>Boats</h1>";
    for (int i = 0; i < 4; ++i)
        page += "<p>The boats come in at dusk and leave at dawn, when the water is calm and the wind is low over "
                "the harbour.</p>";
    for (unsigned seed : {1u, 2u})
        page += "<p>A boat.</p><img src=\"" + qbtest::dataUrl("image/png", qbtest::noisePng(40, 30, seed)) +
                "\" alt=\"Boat\">";
    return page + "</article></body></html>";
}

// Where this process loaded the named shared library from; empty when it did not.
std::string loadedLibrary(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t at = line.find('/');
        if (at != std::string::npos && fs::path(line.substr(at)).filename().string().rfind(name, 0) == 0)
            return line.substr(at);
    }
    return "";
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// An install that brings its own copy of a library the program needs, found through
// LD_LIBRARY_PATH (as a bundle's launcher sets it): here the system's copy is hidden, in a mount
// namespace of the test's own, under an empty file. The workers load what the program loaded, and
// the book keeps both pictures.
TEST(CliPictureStart, AnInstallFoundThroughLdLibraryPathKeepsItsPictures) {
    const std::string library = loadedLibrary("libstb.so");
    ASSERT_FALSE(library.empty()) << "this test program loads no libstb";
    qbtest::TempDir work;
    qbtest::writeAll(work / "page.html", twoPicturePage());
    const fs::path lib = work / "lib";
    fs::create_directories(lib);
    fs::copy_file(library, lib / "libstb.so.0");
    qbtest::writeAll(work / "empty", "");

    const auto result = qbtest::inMountNamespace([&]() -> std::string {
        if (::mount((work / "empty").c_str(), fs::canonical(library).c_str(), nullptr, MS_BIND, nullptr) != 0)
            return "\x02the library could not be hidden";
        const auto alone = qbtest::runProgram(QB_BINARY_PATH, {QB_BINARY_PATH, "--help"});
        if (alone.code == 0) return "\x02the program starts without its library";
        const auto run = qbtest::runProgram(
            QB_BINARY_PATH, {QB_BINARY_PATH, "--convert", "page.html", "--out", "book.epub"},
            {{"LD_LIBRARY_PATH", lib.string()}, {"QB_DATA_DIR", (work / "data").string()}}, work.str());
        return std::to_string(run.code) + "\n" + run.out + "\x1f" + run.err;
    });
    if (!result) GTEST_SKIP() << "no mount namespace here (not root)";
    ASSERT_NE(result->front(), '\x02') << result->substr(1);
    const std::size_t split = result->find('\x1f');
    const std::string out = result->substr(0, split), err = result->substr(split + 1);
    EXPECT_EQ(out.substr(0, 2), "0\n") << out << err;
    EXPECT_NE(out.find("Images loaded: 2 of 2\n"), std::string::npos) << out << err;
    EXPECT_EQ(err, "");
}

// Under a process limit that lets no worker start (its process or its thread), each picture is
// left out with one warning line, nothing else reaches standard error, and the book is written;
// under a limit a little higher every picture is kept.
TEST(CliPictureStart, WhereNoWorkerCanStartEachPictureIsLeftOutWithOneLine) {
    if (::geteuid() != 0) GTEST_SKIP() << "a process limit binds only an ordinary user, whom root can become";
    const qbtest::OrdinaryUserProgram program;
    qbtest::TempDir work(qbtest::ordinaryUserTempBase());
    qbtest::writeAll(work / "page.html", twoPicturePage());
    // A user of its own: the limit counts every process of the user, another test's too.
    qbtest::giveToOrdinaryUser(work.path(), qbtest::Ordinary::alone);
    int leftOutRuns = 0;
    for (int limit : {1, 2, 3, 4, 64}) {
        SCOPED_TRACE("at most " + std::to_string(limit) + " processes");
        const std::string book = "book" + std::to_string(limit) + ".epub";
        std::vector<std::string> command = {"prlimit", "--nproc=" + std::to_string(limit)};
        for (const std::string& part :
             program.command({"--convert", "page.html", "--out", book}, qbtest::Ordinary::alone))
            command.push_back(part);
        // AddressSanitizer's leak check needs a thread of its own at the end.
        const std::map<std::string, std::string> env = {
            {"QB_DATA_DIR", (work / ("data" + std::to_string(limit))).string()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
        const auto run = qbtest::runProgram("prlimit", command, env, work.str());
        EXPECT_EQ(run.code, 0) << run.out << run.err;
        EXPECT_TRUE(fs::exists(work / book));
        int leftOut = 0;
        for (const std::string& line : linesOf(run.err)) {
            const bool warning = line.rfind("Warning: Image data:image/png;base64,", 0) == 0 &&
                                 line.size() > std::string(kLeftOutForNoDecoder).size() &&
                                 line.substr(line.size() - std::string(kLeftOutForNoDecoder).size()) == kLeftOutForNoDecoder;
            EXPECT_TRUE(warning) << "a line besides the warnings: " << line;
            leftOut += warning ? 1 : 0;
        }
        EXPECT_NE(run.out.find("Images loaded: " + std::to_string(2 - leftOut) + " of 2\n"), std::string::npos)
            << run.out << run.err;
        if (leftOut > 0) ++leftOutRuns;
        if (limit == 64) {
            EXPECT_EQ(leftOut, 0);
        }
    }
    EXPECT_GT(leftOutRuns, 0) << "no limit kept a worker from starting";
}

}  // namespace
