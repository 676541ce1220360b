#include "command_line.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands.h"
#include "output_file.h"

namespace frysetunnel {
namespace {

const CLI::App* commandNamed(const CLI::App& app, const std::string& name)
{
    const std::vector<const CLI::App*> found =
        app.get_subcommands([&name](const CLI::App* sub) { return sub->check_name(name); });
    return found.empty() ? nullptr : found.front();
}

// Whether `argument` names an option of `app` itself ("--help", "--name=value", "-h").
bool isOwnOption(const CLI::App& app, const std::string& argument)
{
    if (argument.size() < 2 || argument.front() != '-') return false;
    return app.get_option_no_throw(argument.substr(0, argument.find('='))) != nullptr;
}

std::vector<std::string> commandNames(const CLI::App& app)
{
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        names.push_back(sub->get_name());
    }
    return names;
}

} // namespace

std::vector<std::string> argumentsForParse(const CLI::App& app, int argc, const char* const* argv)
{
    std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    if (!args.empty() && commandNamed(app, args.front()) == nullptr && !isOwnOption(app, args.front())) {
        args.insert(args.begin(), "run");
    }
    std::reverse(args.begin(), args.end());
    return args;
}

std::optional<std::string> unknownCommand(const CLI::App& app, int argc, const char* const* argv)
{
    if (argc < 2) return std::nullopt;
    const std::string word = argv[1];
    const bool aWord = !word.empty() && word.front() != '-' && word.find_first_of("./") == std::string::npos;
    std::error_code notThere;
    if (!aWord || commandNamed(app, word) != nullptr || std::filesystem::exists(word, notThere)) return std::nullopt;
    const std::vector<std::string> names = commandNames(app);
    return fmt::format("unknown command '{}'; did you mean '{}'? The commands are {}; a scenario file of that name "
                       "runs by its path, as ./{}",
                       withControlsEscaped(word), nearestName(word, names), fmt::join(names, ", "),
                       withControlsEscaped(word));
}

std::string commandLineFailure(const CLI::App* app, const CLI::Error& error)
{
    // The parser's own message lists unexpected arguments last first.
    const std::string what = dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr
                                 ? fmt::format("not expected: {}", fmt::join(app->remaining(true), " "))
                                 : std::string(error.what());
    return fmt::format("frysetunnel: error: {}\nRun 'frysetunnel --help' for the commands and options.\n",
                       withControlsEscaped(what));
}

HelpCommandLine::HelpCommandLine(CLI::App& app) : app_(app)
{
    helpCommand_ = app.add_subcommand("help", "List the commands and options, or those of COMMAND");
    helpCommand_->add_option("COMMAND", command_, "A command of frysetunnel");
}

std::optional<int> HelpCommandLine::run() const
{
    if (!helpCommand_->parsed()) return std::nullopt;
    const CLI::App* command = command_.empty() ? &app_ : commandNamed(app_, command_);
    if (command == nullptr) {
        printError(fmt::format("help {}: no such command; the commands are {}", command_,
                               fmt::join(commandNames(app_), ", ")));
        return exitBadInput;
    }
    const std::string name = command == &app_ ? app_.get_name() : app_.get_name() + " " + command->get_name();
    try {
        writeStandardOutput(command->get_formatter()->make_help(command, name, CLI::AppFormatMode::Normal));
    } catch (const OutputError& e) {
        printError(e.what());
        return exitOutputFailed;
    }
    return 0;
}

} // namespace frysetunnel
