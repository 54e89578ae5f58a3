#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/pack.h"
#include "core/settings.h"
#include "output/pack_image_bytes.h"

namespace qb::output {

using PackProgressFn = std::function<void(const qb::PackProgress&)>;

// One EPUB of a fetched pack: title page, the done articles, external links, missing
// articles and attribution. images gives an image URL's fetched bytes. Over the pack's
// size limit, the images of the pages with the most image bytes are left out until it fits;
// throws std::runtime_error when even a book without images is too large.
qb::OutputFile buildPackEpub(const qb::Pack& pack, const qb::BuildOptions& options,
                             const PackImageBytes& images, const PackProgressFn& progress);

namespace detail {

// buildPackEpub that also counts the writes of the whole archive (the size-limit search).
qb::OutputFile buildPackEpub(const qb::Pack& pack, const qb::BuildOptions& options,
                             const PackImageBytes& images, const PackProgressFn& progress,
                             int& writes);

}  // namespace detail

// Calls progress (when set) with a report of these values; what it throws is swallowed.
void reportPackProgress(const PackProgressFn& progress, qb::PackPhase phase, std::int32_t done, std::int32_t total,
                        const std::string& item, const std::string& message, const std::vector<qb::PageIssue>& issues);

// Bytes as MiB with at most two decimals and no trailing zeros: 25.5, 26.
std::string megabytesText(double bytes);

}  // namespace qb::output
