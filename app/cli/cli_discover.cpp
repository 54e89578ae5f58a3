// The discover command: CrossPoint readers on the local networks.
#include <cstdio>

#include "app/cli/cli.h"
#include "app/cli/terminal_text.h"
#include "net/discovery.h"

namespace qb::app {

// Runs one blocking search and turns its result into the exit code: an empty list prints advice
// and gives 1, otherwise each reader gets a line and the code is 0.
int cmdDiscover(const CliOptions& options) {
    int timeoutMs = 2000;
    const auto it = options.find("timeout");
    // An empty value keeps 2000 ms; text without leading digits reads as 0, so "1500ms" gives 1500
    // and "abc" gives 0.
    if (it != options.end() && !it->second.empty()) timeoutMs = cliNumber(it->second);

    cliPrint(stdout, "Discovering: UDP \"hello\" to port 8134 (broadcast + unicast sweep), then an HTTP probe of port 80...\n");
    std::fflush(stdout);
    const auto readers = net::discoverCrossPoint(timeoutMs);
    if (readers.empty()) {
        cliPrint(stdout, 
            "No CrossPoint reader found. Put the reader on the File Transfer screen, and check that this PC is on "
            "the same network.\n");
        return 1;
    }
    for (const auto& reader : readers)
        cliPrint(stdout, "%s  ws-port %d  host %s  via %s\n", reader.ip.c_str(), reader.wsPort, reader.hostname.c_str(),
                    reader.raw.c_str());
    return 0;
}

}  // namespace qb::app
