// The serve command of frysetunnel's command line.
#ifndef FRYSETUNNEL_SERVE_CLI_H
#define FRYSETUNNEL_SERVE_CLI_H

#include <optional>

#include <CLI/CLI.hpp>

#include "serve/serve.h"

namespace frysetunnel {

class ServeCommandLine {
  public:
    // Adds the command to `app`; it reads its options when `app` parses.
    explicit ServeCommandLine(CLI::App& app);
    ServeCommandLine(const ServeCommandLine&) = delete;
    ServeCommandLine& operator=(const ServeCommandLine&) = delete;

    // The exit status of the serve command, or none when it was not given.
    std::optional<int> run() const;

  private:
    ServeOptions options_;
    CLI::App* command_;
};

} // namespace frysetunnel

#endif
