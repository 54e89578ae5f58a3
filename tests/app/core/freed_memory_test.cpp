// Freed memory goes back to the system once a job is done: the hook every job's thread runs,
// and what it does to the C library's heap.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/core/app.h"
#include "core/freed_memory.h"
#include "app_test_support.h"
#include "store/data_dir_fixture.h"
#include "support/process_memory.h"

// The C library's own allocator, beneath the sanitizer's: the heap that malloc_trim hands back.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void __libc_free(void* pointer);

namespace {

using qb::app::App;
using qb::app::JobCtx;
using qb::app::JobKind;

class FreedMemoryTest : public storetest::DataDirTest {
protected:
    App app;
};

// Every job, also one that fails, hands memory back on its own thread once it is done, so
// that the window's thread never waits for it.
TEST_F(FreedMemoryTest, EveryJobHandsMemoryBackOnItsThreadOnceDone) {
    std::mutex mutex;
    std::map<std::thread::id, std::string> jobOfThread;
    std::map<std::string, std::shared_ptr<qb::app::JobCtl>> jobs;
    std::map<std::string, bool> doneWhenCalled;
    std::atomic<int> calls{0};
    app.afterJobDone = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        const auto job = jobOfThread.find(std::this_thread::get_id());
        ASSERT_NE(job, jobOfThread.end()) << "not on a job's thread";
        doneWhenCalled[job->second] = jobs.at(job->second)->done.load();
        ++calls;
    };
    const auto named = [&](const std::string& name, std::function<void()> work) {
        return [&, name, work](JobCtx&) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                jobOfThread[std::this_thread::get_id()] = name;
            }
            work();
        };
    };
    {
        // The jobs wait for their place in the map.
        std::lock_guard<std::mutex> lock(mutex);
        jobs["build"] = app.startJob(JobKind::Pack, "Build", named("build", [] { std::vector<char> pages(8 << 20, 'p'); }));
        jobs["write"] =
            app.startJob(JobKind::Export, "Write", named("write", [] { throw std::runtime_error("disk full"); }));
    }
    apptest::drain(app);
    for (int i = 0; i < 4000 && calls.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(doneWhenCalled, (std::map<std::string, bool>{{"build", true}, {"write", true}}));
}

// Jobs that end together hand memory back together. Under a sanitizer the C library's heap is
// set up by the first of these calls, so each round runs in a fresh child whose heap is not
// set up yet, and sixteen threads call at once.
TEST(ReturnFreedMemory, ManyCallersAtOnceBeforeTheHeapIsSetUp) {
    for (int round = 0; round < 30; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::atomic<bool> go{false};
            std::vector<std::thread> callers;
            for (int i = 0; i < 16; ++i)
                callers.emplace_back([&go] {
                    while (!go.load()) std::this_thread::yield();
                    qb::returnFreedMemory(std::size_t{1} << 40);
                });
            go.store(true);
            for (std::thread& caller : callers) caller.join();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ", status " << status;
    }
}

// Freed pieces of the heap that a piece still in use keeps from its end.
class FragmentedHeap {
public:
    FragmentedHeap(std::size_t pieces, std::size_t pieceBytes) {
        for (std::size_t i = 0; i < pieces; ++i) {
            auto* piece = static_cast<volatile char*>(__libc_malloc(pieceBytes));
            if (piece == nullptr) throw std::bad_alloc();
            for (std::size_t at = 0; at < pieceBytes; at += 4096) piece[at] = 1;  // resident
            pieces_.push_back(const_cast<char*>(piece));
        }
        // Every sixteenth piece stays, the last one too.
        for (std::size_t i = 0; i < pieces_.size(); ++i) {
            if (i % 16 == 15) continue;
            __libc_free(pieces_[i]);
            pieces_[i] = nullptr;
        }
    }
    ~FragmentedHeap() {
        for (char* piece : pieces_) __libc_free(piece);
    }
    FragmentedHeap(const FragmentedHeap&) = delete;
    FragmentedHeap& operator=(const FragmentedHeap&) = delete;

private:
    std::vector<char*> pieces_;
};

// About 90 MiB freed in pieces of 64 KiB: a bound above it leaves the heap as it is, one
// below it gives the pages back.
TEST(ReturnFreedMemory, GivesBackFreedPagesOnlyPastTheBound) {
    const FragmentedHeap heap(1536, 64 << 10);
    const long before = qbtest::statusKib("VmRSS");
    ASSERT_GT(before, 90 << 10);
    EXPECT_FALSE(qb::returnFreedMemory(std::size_t{256} << 20));
    EXPECT_GT(qbtest::statusKib("VmRSS"), before - (8 << 10));
    EXPECT_TRUE(qb::returnFreedMemory(qb::kFreedMemoryWorthReturning));
    const long after = qbtest::statusKib("VmRSS");
    EXPECT_LT(after, before - (60 << 10)) << before << " KiB before, " << after << " KiB after";
}

}  // namespace
