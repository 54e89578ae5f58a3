// A book of 20 and 100 MiB written into a pipe whose reader empties it as fast as it can:
// BM_CliStreamWrite is the command line's write of --out /dev/fd/N (a descriptor of its own
// that does not block, every wait for room in ppoll, where Ctrl+C ends it), beside
// BM_BlockingWrite, a plain loop of blocking write() calls into the same kind of pipe.
// "MiB_per_s" is the rate of the slowest run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "app/cli/cli_interrupt.h"
#include "core/helpers.h"

namespace {

// Writes the book into a fresh pipe with write(fd, book), a reader thread emptying it.
template <class Write>
void measure(benchmark::State& state, Write write) {
    const std::string book(static_cast<std::size_t>(state.range(0)) << 20, 'b');
    double slowest = 0;
    for (auto _ : state) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        std::size_t received = 0;
        std::thread reader([&] {
            static char buffer[1 << 16];
            for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) received += static_cast<std::size_t>(n);
        });
        const auto start = std::chrono::steady_clock::now();
        const bool ok = write(ends[1], book);
        ::close(ends[1]);
        reader.join();
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ::close(ends[0]);
        if (!ok || received != book.size()) state.SkipWithError("the book did not arrive whole");
    }
    state.counters["MiB"] = static_cast<double>(state.range(0));
    state.counters["MiB_per_s"] = static_cast<double>(state.range(0)) / slowest;
}

void BM_CliStreamWrite(benchmark::State& state) {
    qb::StreamWaits waits;
    waits.wait = qb::app::waitForCliOutput;
    waits.stopped = qb::app::cliInterruptArrived;
    measure(state, [&](int fd, const std::string& book) {
        const qb::app::CliInterruptsHeld held;
        return qb::writeFileOrStream("/dev/fd/" + std::to_string(fd), book, waits).ok();
    });
}

void BM_BlockingWrite(benchmark::State& state) {
    measure(state, [](int fd, const std::string& book) {
        for (std::size_t done = 0; done < book.size();) {
            const ssize_t n = ::write(fd, book.data() + done, book.size() - done);
            if (n < 0 && errno != EINTR) return false;
            done += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
        }
        return true;
    });
}

}  // namespace

BENCHMARK(BM_CliStreamWrite)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_BlockingWrite)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
