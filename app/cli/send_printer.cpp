/*
 * Thins the transfer progress reports into console lines, comparing each with the phase and
 * percent last printed.
 */
#include "app/cli/send_printer.h"

#include <string>

#include "app/cli/terminal_text.h"
#include "app/core/labels.h"

namespace qb::app {

void SendPrinter::operator()(const TransferProgress& p) {
    int percent = -1;
    std::string percentText;
    if (p.fraction >= 0) {
        const double scaled = p.fraction * 100.0;
        percent = scaled >= 1e9 ? 1000000000 : static_cast<int>(scaled);
        // After 20% in the same phase, 29% is dropped and 30% prints; a new phase prints at
        // whatever percent it starts.
        if (p.phase == lastPhase_ && percent <= lastPercent_ + 9) return;
        percentText = std::to_string(percent) + "% ";
    } else if (p.phase == lastPhase_) {
        return;
    }
    cliPrint(out_, "  %-10s %s%s\n", transferPhaseLabel(p.phase).c_str(), percentText.c_str(), p.message.c_str());
    std::fflush(out_);
    lastPhase_ = p.phase;
    lastPercent_ = percent;
}

}  // namespace qb::app
