#pragma once
// The texts the user sees for sizes, transfer methods, output formats, transfer phases and
// files that were not read.
#include <cstdint>
#include <string>

#include "core/count_text.h"
#include "core/device.h"
#include "core/helpers.h"
#include "core/settings.h"

namespace qb::app {

// The count and the noun (core/count_text.h).
using qb::countOf;

// "N B" below 1 KiB, "N.N KB" below 1 MiB, else "N.NN MB" (units of 1024).
std::string formatBytes(std::uint64_t bytes);

// The labels of a method, a format and a phase; every value is accepted.
std::string transportMethodLabel(TransportMethod method);
std::string outputFormatLabel(OutputFormat format);
std::string transferPhaseLabel(TransferPhase phase);

// The sentence for a file the user named that was not read (why is not none), with the
// limit in whole MiB for one that is too large.
std::string fileRefusalText(FileRefusal why, const std::string& path, std::uint64_t maxBytes);

// The sentence for a clipboard whose text is more than maxBytes, with the limit in whole MiB.
std::string clipboardTooLargeText(std::uint64_t maxBytes);

}  // namespace qb::app
