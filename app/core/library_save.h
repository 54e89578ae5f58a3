#pragma once
#include <map>
#include <string>

#include "app/core/jobs.h"
#include "core/article.h"
#include "core/device.h"
#include "core/settings.h"

namespace qb::app {

// Job thread: stores the article as its library entry (file name and format from the file,
// the stored entry's saved time and records kept), the images when given, then appends the
// record. A failure is logged as "Library save failed: " + reason and goes no further.
void storeSendInLibrary(const JobCtx& ctx, const Article& article, const OutputFile& file,
                        const std::map<std::string, std::string>* images, const TransferRecord& record);

}  // namespace qb::app
