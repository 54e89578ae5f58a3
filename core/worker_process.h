#pragma once
// Worker processes: the program's own executable started with a hidden argument, speaking over a
// socket on its standard input and output. Work that runs a library not made for untrusted input
// (a decoder, a parser) runs there, under limits of memory and processor time, so that its faults
// end the worker and never the program. The program's side starts a worker, moves bytes to and
// from it while watching it, and kills and reaps it; the worker's side sets up its life.
#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qb {

// The environment variable naming the program that workers are started from, by an absolute
// path; without it, this program. Test programs and benchmarks are not the program: they name the
// built one. The program itself reads neither this nor kInsideWorkerEnv (forgetWorkerHooks).
inline constexpr const char* kWorkerProgramEnv = "QB_BINARY_PATH";
// Set in a worker's environment: a worker never starts workers of its own (a test program
// started as one by mistake runs its tests instead of answering).
inline constexpr const char* kInsideWorkerEnv = "QB_WORKER";

// The program workers are started from: the one kWorkerProgramEnv names when that is an absolute
// path, else this one.
std::string workerProgram();
// Takes both variables above out of this process's environment, so that values inherited from
// a parent neither choose the file a worker runs from nor keep workers from starting. For the
// program itself, at its start before any thread; test programs keep them.
void forgetWorkerHooks();
// The executable of that name in workerProgram()'s folder, for work that needs none of the
// program's libraries and so starts sooner; "" when there is none to run.
std::string workerHelper(const char* name);

// One started worker; it is killed and reaped when its owner lets it go. It runs in a process
// group of its own, killed whole, so that what it starts ends with it; its standard error goes
// nowhere, so that nothing it prints reaches the user, and a worker that is stopped never holds
// the program's standard error open.
class WorkerProcess {
public:
    // A worker started with the argument that sent hello within helloTime, asking this thread's
    // cancel test as it waits (WorkCancelled); null when none could be started or it answered
    // otherwise.
    static std::unique_ptr<WorkerProcess> start(const char* argument, std::string_view hello,
                                                std::chrono::milliseconds helloTime);
    // The same in two steps, so that the worker starts while the program does other work: a
    // process of the program started with the argument (null when none could be), then whether
    // it sent hello.
    static std::unique_ptr<WorkerProcess> spawn(const std::string& program, const char* argument);
    bool greeted(std::string_view hello, std::chrono::milliseconds helloTime);
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    pid_t pid() const { return pid_; }

    // How a transfer ended: all bytes moved, the worker hung up or failed, or keepGoing said no.
    enum class Moved { all, hungUp, stopped };
    // Moves size bytes a piece at a time, asking keepGoing between pieces and at least every
    // kStopPoll while it waits.
    Moved send(const void* from, std::size_t size, const std::function<bool()>& keepGoing);
    Moved receive(void* into, std::size_t size, const std::function<bool()>& keepGoing);

    // The bytes sent and received so far.
    std::uint64_t bytesMoved() const { return bytesMoved_; }

    // Kills and reaps the worker and its process group; it serves no more work.
    void kill();
    // False once the worker was killed or has ended.
    bool healthy() const { return healthy_; }
    // False once the worker has ended (it is reaped then, and its process group killed).
    bool alive();
    // True when the worker was found ended by its own limit on processor time.
    bool endedOutOfTime() const { return outOfTime_; }

    // The worker's processor time and resident memory so far.
    std::chrono::nanoseconds cpuTime();
    std::uint64_t residentBytes() const;

private:
    WorkerProcess(pid_t pid, int socket);
    Moved transfer(bool sending, char* at, std::size_t size, const std::function<bool()>& keepGoing);
    void reap(int options);

    pid_t pid_;
    int socket_;
    clockid_t clock_{};
    bool hasClock_ = false;
    std::chrono::nanoseconds lastCpu_{0};
    bool healthy_ = true;
    bool outOfTime_ = false;
    std::uint64_t bytesMoved_ = 0;
};

// Whether a limit on the address space bounds a worker's memory: not under AddressSanitizer,
// whose shadow memory makes the address space no measure (the program watches resident memory).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSpaceBoundsMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSpaceBoundsMemory = false;
#else
inline constexpr bool kAddressSpaceBoundsMemory = true;
#endif
#else
inline constexpr bool kAddressSpaceBoundsMemory = true;
#endif

// The worker's side. Sets up its life: only the socket and standard error stay open, no core
// file is written, SIGPIPE is ignored, the process ends once the program's side of the socket
// goes (also while the worker is busy), and hello is written. Ends the process when it cannot.
void beginWorkerLife(std::string_view hello);
// The worker's side, for a worker that only the thread which started it keeps (not one of a pool
// that other threads use): asks the kernel to kill it once that thread or the program ends, by a
// signal too and even while the worker is stopped, and ends at once when the program has ended
// already. Call before beginWorkerLife.
void endWithTheStartingThread();
// Sets the soft limit of a resource, within the hard one.
void setSoftLimit(int resource, rlim_t soft);
// The address space in use, in bytes (0 when unknown).
std::uint64_t addressSpaceBytes();
// The processor time this process has used, in whole seconds.
rlim_t usedProcessorSeconds();

}  // namespace qb
