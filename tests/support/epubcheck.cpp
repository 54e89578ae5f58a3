#include "support/epubcheck.h"

#include <unistd.h>

#include <algorithm>
#include <future>
#include <sstream>

#include "support/program_run.h"

namespace qbtest {

namespace {

constexpr char kJar[] = "/usr/share/java/epubcheck.jar";

std::map<std::string, EpubCheckResult> checkBatch(const std::vector<std::string>& paths) {
    // A JVM that lives for seconds: the quick compiler alone and the serial collector take a
    // third of the processor time of both compilers and the parallel collector.
    std::vector<std::string> args = {"java", "-Xss4m", "-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC", "-cp"};
    // The build compiles the runner once; without that class, java compiles its source each time.
    const std::string classes = QB_EPUBCHECK_CLASSES;
    if (!classes.empty() && ::access((classes + "/EpubBatchCheck.class").c_str(), R_OK) == 0) {
        args.insert(args.end(), {std::string(kJar) + ":" + classes, "EpubBatchCheck"});
    } else {
        args.insert(args.end(), {kJar, QB_SOURCE_DIR "/tests/support/EpubBatchCheck.java"});
    }
    args.insert(args.end(), paths.begin(), paths.end());
    std::string out;
    runMerged(args, out);
    std::map<std::string, EpubCheckResult> results;
    for (const auto& p : paths) results[p].output = "no verdict from the validator:\n" + out;
    std::istringstream lines(out);
    std::string line, pending;
    while (std::getline(lines, line)) {
        if (line.rfind("QBCHECK ", 0) == 0) {
            const size_t space = line.find(' ', 8);
            const std::string path = line.substr(space + 1);
            auto& r = results[path];
            r.ok = line.substr(8, space - 8) == "0";
            r.output = pending;
            pending.clear();
        } else {
            pending += line + "\n";
        }
    }
    return results;
}

}  // namespace

std::string EpubBatch::add(const std::string& name, const std::string& data) {
    const std::string path = (dir_ / name).string();
    writeAll(path, data);
    paths_.push_back(path);
    return path;
}

bool epubcheckAvailable() { return ::access(kJar, R_OK) == 0; }

std::map<std::string, EpubCheckResult> epubcheck(const std::vector<std::string>& paths) {
    // A JVM costs about a second to start; more than a dozen books share out over up to four.
    const size_t jvms = std::clamp<size_t>(paths.size() / 12, 1, 4);
    std::vector<std::vector<std::string>> batches(jvms);
    for (size_t i = 0; i < paths.size(); ++i) batches[i % jvms].push_back(paths[i]);
    std::vector<std::future<std::map<std::string, EpubCheckResult>>> running;
    for (auto& batch : batches) running.push_back(std::async(std::launch::async, checkBatch, batch));
    std::map<std::string, EpubCheckResult> all;
    for (auto& r : running) all.merge(r.get());
    return all;
}

}  // namespace qbtest
