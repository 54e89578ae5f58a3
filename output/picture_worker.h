#pragma once
// A picture worker: the program's own executable started with kPictureWorkerArgument. It reads
// pictures from the socket on its standard input and writes the reader's JPEGs back on its
// standard output (the same socket), one at a time, each under the memory and processor time
// limits its request names, set before the picture is read. It ends when the socket ends or
// hangs up, even while it decodes.
#include <cstdint>

namespace qb::output {

// The hidden argument that makes the program a picture worker.
inline constexpr const char* kPictureWorkerArgument = "--picture-worker";

// The worker's whole life; never returns.
[[noreturn]] void runPictureWorker();

namespace detail {

// What the worker writes first, so that the program knows it started a worker and not something else.
inline constexpr char kPictureWorkerHello[8] = {'Q', 'B', 'P', 'I', 'C', 'W', 'K', '1'};

// One picture asked of a worker, followed by fileBytes bytes of the file.
struct PictureRequest {
    std::uint64_t fileBytes = 0;
    std::uint64_t memoryBytes = 0;   // what the decoding may hold beside what the worker held before
    std::uint64_t cpuMilliseconds = 0;  // processor time the picture may take
    std::int32_t target = 480;
    std::int32_t quality = 85;
    std::uint8_t grayscale = 0;
};

// The worker's answer, followed by jpegBytes bytes of the JPEG when encoded.
struct PictureReply {
    std::uint8_t result = 0;  // a StepsResult
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t jpegBytes = 0;
};

}  // namespace detail

}  // namespace qb::output
