// larkline's command line: start (with its options), status, stop, help or version.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "larkline/driver_state.h"
#include "larkline/problem.h"

namespace larkline {

enum class Command { kStart, kStatus, kStop, kHelp, kVersion };

struct StartOptions {
  std::string identification{kDefaultIdentification};
  bool refuse_remove = false;
  bool fill_information = true;  // --no-info clears it
  std::optional<std::string> log_path;
  bool foreground = false;
  std::array<std::optional<std::string>, kPortCount> devices;  // --com1, --com2
};

struct CommandLine {
  Command command = Command::kStart;
  StartOptions options;
};

// The start options: each fills its part of StartOptions, with the word after it when it
// takes one. The usage text is made from this table and the command words below.
struct StartOption {
  std::string_view name;
  std::string_view value;  // what the word after it stands for; empty for a flag
  void (*apply)(StartOptions& options, std::string_view value);
};

inline constexpr StartOption kStartOptions[] = {
    {"--id", "TEXT", [](StartOptions& o, std::string_view v) { o.identification = v; }},
    {"--refuse-remove", "", [](StartOptions& o, std::string_view) { o.refuse_remove = true; }},
    {"--no-info", "", [](StartOptions& o, std::string_view) { o.fill_information = false; }},
    {"--log", "FILE", [](StartOptions& o, std::string_view v) { o.log_path = std::string(v); }},
    {"--foreground", "", [](StartOptions& o, std::string_view) { o.foreground = true; }},
    {"--com1", "DEVICE",
     [](StartOptions& o, std::string_view v) { o.devices[0] = std::string(v); }},
    {"--com2", "DEVICE",
     [](StartOptions& o, std::string_view v) { o.devices[1] = std::string(v); }},
};

// The commands other than start, each the whole command line, as --help and --version are
// (common/standard_options.h).
struct CommandWord {
  std::string_view word;
  Command command;
};

inline constexpr CommandWord kCommandWords[] = {
    {"status", Command::kStatus},
    {"stop", Command::kStop},
};

// "usage: larkline [--id TEXT] ...", a line for each command word (the options among them
// on one line), each line ended by a newline.
std::string usage_text();
// What --help prints, and a wrong command line after its message: the usage text, then where
// the manual page is.
std::string help_text();

// The command and options (--help and --version as every program takes them: alone), or
// none when the command line is not one of the above.
std::optional<CommandLine> read_command_line(std::span<const std::string_view> arguments);
// For a command line read_command_line takes not: what is wrong with it, naming the word it
// could not use ("unknown option '--bogus'"); none for one it takes.
std::optional<Problem> command_line_problem(std::span<const std::string_view> arguments);

}  // namespace larkline
