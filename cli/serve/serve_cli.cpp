#include "serve/serve_cli.h"

namespace frysetunnel {

ServeCommandLine::ServeCommandLine(CLI::App& app)
{
    command_ = app.add_subcommand("serve", "Serve a page on which to set up a tunnel, run it and look at its results");
    command_->add_option("FILE", options_.scenarioFile,
                         "Scenario file (TOML) the page opens with; without it, the built-in default tunnel");
    command_->add_option("--host", options_.host,
                         "Address to listen on (default 127.0.0.1, this machine only)")
        ->type_name("ADDR");
    command_->add_option("--port", options_.port, "Port to listen on (default 8080; 0 for any free port)")
        ->type_name("N");
    command_->add_option("--allow-host", options_.allowedHosts,
                         "Host name the server answers to besides its address and localhost (repeatable)")
        ->type_name("NAME");
    command_->add_option("-j,--jobs", options_.jobs,
                         "Runs at once (default: up to 4)")
        ->type_name("N");
    CLI::Option* store =
        command_->add_option("--store", options_.store,
                             "File that keeps the run history and the sweeps across restarts (default: "
                             "$XDG_DATA_HOME/frysetunnel/serve.sqlite, else ~/.local/share/frysetunnel/serve.sqlite)")
            ->type_name("FILE");
    command_->add_flag("--no-store", options_.noStore, "Keep the run history and the sweeps in memory alone")
        ->excludes(store);
}

std::optional<int> ServeCommandLine::run() const
{
    if (command_->parsed()) return serveCommand(options_);
    return std::nullopt;
}

} // namespace frysetunnel
