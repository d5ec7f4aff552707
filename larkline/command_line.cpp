/*
 * Turns the argument words into a CommandLine, or into a message saying what is wrong with them,
 * and prints the usage from the same option and command tables. Both public readers go through
 * read_into, one keeping the line it filled and the other the message, so they agree on which
 * command lines are accepted. A row added to either table is parsed and shown in the usage without
 * a change here.
 */
#include "larkline/command_line.h"

#include <algorithm>
#include <iterator>

#include "common/arguments.h"
#include "common/standard_options.h"

namespace larkline {
namespace {

constexpr std::string_view kUsageStart = "usage: larkline ";
// The words every program takes alone, as common::standard_option reads them.
constexpr std::string_view kStandardWords[] = {"--help", "--version"};
constexpr std::size_t kUsageWidth = 88;  // the start options wrap past it

// The match is exact, with no abbreviations; the pointer is into the constant table, or null for
// an unlisted name.
const StartOption* start_option(std::string_view name) {
  for (const StartOption& option : kStartOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

const CommandWord* command_word(std::string_view word) {
  for (const CommandWord& command : kCommandWords) {
    if (command.word == word) return &command;
  }
  return nullptr;
}

// Whether word goes alone on the command line: a command word, --help or --version.
bool is_lone_word(std::string_view word) {
  if (command_word(word) != nullptr) return true;
  return std::ranges::find(kStandardWords, word) != std::end(kStandardWords);
}

// What a word that is no start option is, for the message that names it.
std::string not_an_option(std::string_view word) {
  using common::quoted;
  // This test comes first, since "--help" after an option would otherwise be called an unknown
  // option and "stop" an unknown command.
  if (is_lone_word(word)) return quoted(word) + " goes alone on the command line";
  if (!word.starts_with('-')) return "unknown command " + quoted(word);
  // "--com1=X" is cut to "--com1", which takes a value, so the message shows the two-word form.
  // "--foreground=1" names a flag and gets the plain message below.
  const std::size_t equals = word.find('=');
  if (equals != std::string_view::npos) {
    const StartOption* option = start_option(word.substr(0, equals));
    if (option != nullptr && !option->value.empty()) {
      return "unknown option " + quoted(word) + " (write " + std::string(option->name) + " " +
             std::string(option->value) + ", the value as the next word)";
    }
  }
  return "unknown option " + quoted(word);
}

// Fills line from arguments; none when they are one of larkline's command lines, else what
// is wrong with them.
std::optional<std::string> read_into(std::span<const std::string_view> arguments,
                                     CommandLine& line) {
  using common::quoted;
  switch (common::standard_option(arguments)) {
    case common::StandardOption::kHelp:
      line.command = Command::kHelp;
      return std::nullopt;
    case common::StandardOption::kVersion:
      line.command = Command::kVersion;
      return std::nullopt;
    case common::StandardOption::kNone:
      break;
  }
  // A lone word counts as one only in front: "status --log" stops here at "--log", while
  // "--foreground status" fails in the loop below.
  if (!arguments.empty() && is_lone_word(arguments.front())) {
    if (arguments.size() > 1) {
      return "unexpected " + quoted(arguments[1]) + " after " + quoted(arguments.front());
    }
    line.command = command_word(arguments.front())->command;  // --help and --version went above
    return std::nullopt;
  }
  // With no arguments the loop does nothing, leaving the default command, kStart, and its default
  // options. A repeated option is applied again, so its last value stands.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const StartOption* option = start_option(arguments[i]);
    if (option == nullptr) return not_an_option(arguments[i]);
    std::string_view value;
    if (!option->value.empty()) {
      if (i + 1 == arguments.size()) {
        return "option " + quoted(option->name) + " needs a value: " + std::string(option->name) +
               " " + std::string(option->value);
      }
      // The next word is taken whatever it looks like: "--id --log" sets the identification to
      // "--log". The increment keeps the loop from reading it as an option.
      value = arguments[++i];
    }
    option->apply(line.options, value);
  }
  return std::nullopt;
}

}  // namespace

std::string usage_text() {
  const std::string indent(kUsageStart.size(), ' ');
  std::string text(kUsageStart);
  std::size_t line_start = 0;
  bool first = true;
  for (const StartOption& option : kStartOptions) {
    std::string item = "[" + std::string(option.name);
    if (!option.value.empty()) item += " " + std::string(option.value);
    item += "]";
    // The 1 is the space before the item. The first line reaches 85 characters with
    // "[--foreground]"; "[--com1 DEVICE]" would make it 101, so it wraps.
    if (!first && text.size() - line_start + 1 + item.size() > kUsageWidth) {
      text += "\n";
      // Taken before the indent is added, so the indent counts towards the width.
      line_start = text.size();
      text += indent;
    } else if (!first) {
      text += " ";
    }
    text += item;
    first = false;
  }
  text += "\n";
  for (const CommandWord& command : kCommandWords) {
    text += "       larkline " + std::string(command.word) + "\n";
  }
  std::string standard_line;
  for (const std::string_view word : kStandardWords) {
    standard_line += (standard_line.empty() ? "" : " | ") + std::string(word);
  }
  text += "       larkline " + standard_line + "\n";
  return text;
}

std::string help_text() {
  return usage_text() +
         "The rest is in the manual page larkline(1): man larkline, or larkline.html on Windows\n";
}

std::optional<CommandLine> read_command_line(std::span<const std::string_view> arguments) {
  CommandLine line;
  // Options applied before the wrong word are dropped with line, so a caller never gets a
  // half-read command line.
  if (read_into(arguments, line)) return std::nullopt;
  return line;
}

std::optional<Problem> command_line_problem(std::span<const std::string_view> arguments) {
  CommandLine line;
  const std::optional<std::string> wrong = read_into(arguments, line);
  if (!wrong) return std::nullopt;
  return Problem{*wrong};
}

}  // namespace larkline
