/*
 * Copies the settings that shape a book into build options; renderOutput() throws
 * std::runtime_error on every call and gives no file, so its caller has to catch that.
 */
#include "app/render_output.h"

#include <stdexcept>

namespace qb::app {

BuildOptions buildOptionsFor(const Settings& settings) {
    BuildOptions options;
    options.style = settings.style;
    options.includeImages = settings.includeImages;
    options.includeCover = settings.includeCover;
    options.includeSourceNote = settings.includeSourceNote;
    return options;
}

OutputFile renderOutput(const Article&, OutputFormat, const BuildOptions&, const std::map<std::string, std::string>&) {
    throw std::runtime_error("Writing books and files is not part of this build.");
}

}  // namespace qb::app
