#pragma once
#include "core/pack.h"

#include <functional>

namespace qb::spider {

// Receives the reports of a scan or fetch run on the run's thread; may be empty.
using ProgressCallback = std::function<void(const qb::PackProgress&)>;

}  // namespace qb::spider
