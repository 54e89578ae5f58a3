/*
 * Takes the interface scale from the number that starts a small text file and replaces an unusable
 * value with 1.
 */
#include "app/platform/ui_scale_file.h"

#include <cmath>
#include <cstdlib>

#include "core/helpers.h"

namespace qb::app {

float readUiScale() {
    bool ok = false;
    const std::string text = readFile(joinPath(dataDir(), "ui_scale.txt"), &ok);
    if (!ok) return 1.0f;
    const float scale = static_cast<float>(std::atof(text.c_str()));
    // Text without a number reads as 0 and ends here too.
    if (std::isnan(scale) || scale < 0.75f || scale > 2.5f) return 1.0f;
    return scale;
}

}  // namespace qb::app
