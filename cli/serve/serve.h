// frysetunnel serve: the page that sets up a tunnel, runs it and shows its results,
// served to a browser on this machine.
#ifndef FRYSETUNNEL_SERVE_H
#define FRYSETUNNEL_SERVE_H

#include <optional>
#include <string>
#include <vector>

namespace frysetunnel {

struct ServeOptions {
    std::optional<std::string> scenarioFile; // the scenario the page opens with; none: the default tunnel
    std::string host = "127.0.0.1";
    int port = 8080;                         // 0: any free port
    std::optional<int> jobs;                 // model instances; none: a few
    std::vector<std::string> allowedHosts;   // host names answered besides the address and loopback's
    std::optional<std::string> store;        // the store's file; none: defaultStorePath()
    bool noStore = false;                    // keep the history in memory alone
};

// Serves until SIGINT or SIGTERM, then stops every run and returns 0; 2 for bad
// options or scenario or a store that cannot be opened, 3 when the address cannot be bound.
int serveCommand(const ServeOptions& options);

} // namespace frysetunnel

#endif
