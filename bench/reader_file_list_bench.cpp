// A reader's file list of `[{},{},...]` at 512 KiB, 1 MiB and the 16 MiB reply cap:
// BM_UploadCheck sends a 5-byte book to a fake CrossPoint reader on loopback whose
// /api/files reply is that list with the book's entry at its end (the check after the
// upload reads it all); BM_FolderListing lists the same reply as the window's folder
// browser does; BM_DeviceJson parses it as any other JSON a reader sends. "seconds" is
// the slowest run, peak_extra_MiB how far the run raised this process's peak memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "net/crosspoint_http_transport.h"
#include "net/device_text.h"
#include "net/reader_folders.h"
#include "support/fake_reader_http.h"
#include "support/process_memory.h"

namespace {

std::string emptyObjects(std::size_t bytes, const std::string& last) {
    std::string list = "[";
    list.reserve(bytes + last.size() + 2);
    while (list.size() + 3 + last.size() < bytes) list += "{},";
    list += last + "]";
    return list;
}

template <class Run>
void measure(benchmark::State& state, Run run) {
    double slowest = 0;
    long peak = 0;
    for (auto _ : state) {
        qbtest::resetPeak();
        const long before = qbtest::statusKib("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        run();
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        peak = std::max(peak, qbtest::statusKib("VmHWM") - before);
    }
    state.counters["reply_KiB"] = static_cast<double>(state.range(0) >> 10);
    state.counters["seconds"] = slowest;
    state.counters["peak_extra_MiB"] = static_cast<double>(peak) / 1024.0;
}

void BM_UploadCheck(benchmark::State& state) {
    qbtest::FakeReaderHttp reader;
    reader.start();
    reader.overrideRoute("GET", "/api/files", 200,
                         emptyObjects(static_cast<std::size_t>(state.range(0)), R"({"name":"a.epub","size":5})"));
    qb::OutputFile file;
    file.fileName = "a.epub";
    file.mimeType = "application/epub+zip";
    file.data = "12345";
    measure(state, [&] {
        const auto result = qb::net::detail::CrossPointHttpTransport::instance().send(reader.profile(), file, nullptr, nullptr);
        if (!result.ok) state.SkipWithError(result.error->message.c_str());
    });
}

void BM_FolderListing(benchmark::State& state) {
    qbtest::FakeReaderHttp reader;
    reader.start();
    reader.overrideRoute("GET", "/api/files", 200,
                         emptyObjects(static_cast<std::size_t>(state.range(0)), R"({"name":"a.epub","size":5})"));
    measure(state, [&] {
        const auto entries = qb::net::listRemoteFolder(reader.profile(), "/");
        if (entries.size() != 1) state.SkipWithError("the listing lost its entry");
    });
}

void BM_DeviceJson(benchmark::State& state) {
    const std::string text = emptyObjects(static_cast<std::size_t>(state.range(0)), "{}");
    measure(state, [&] { benchmark::DoNotOptimize(qb::net::detail::parseDeviceJson(text)); });
}

}  // namespace

BENCHMARK(BM_UploadCheck)->Arg(512 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FolderListing)->Arg(512 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeviceJson)->Arg(512 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);
