#include "larkline/command_line.h"

namespace larkline {
namespace {

constexpr std::string_view kUsageStart = "usage: larkline ";
constexpr std::size_t kUsageWidth = 88;  // the start options wrap past it

const StartOption* start_option(std::string_view name) {
  for (const StartOption& option : kStartOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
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
    if (!first && text.size() - line_start + 1 + item.size() > kUsageWidth) {
      text += "\n";
      line_start = text.size();
      text += indent;
    } else if (!first) {
      text += " ";
    }
    text += item;
    first = false;
  }
  text += "\n";
  std::string options_line;
  for (const CommandWord& command : kCommandWords) {
    if (command.word.starts_with("--")) {
      options_line += (options_line.empty() ? "" : " | ") + std::string(command.word);
    } else {
      text += "       larkline " + std::string(command.word) + "\n";
    }
  }
  if (!options_line.empty()) text += "       larkline " + options_line + "\n";
  return text;
}

std::optional<CommandLine> read_command_line(std::span<const std::string_view> arguments) {
  CommandLine line;
  if (arguments.size() == 1) {
    for (const CommandWord& command : kCommandWords) {
      if (arguments.front() != command.word) continue;
      line.command = command.command;
      return line;
    }
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const StartOption* option = start_option(arguments[i]);
    if (option == nullptr) return std::nullopt;
    std::string_view value;
    if (!option->value.empty()) {
      if (i + 1 == arguments.size()) return std::nullopt;
      value = arguments[++i];
    }
    option->apply(line.options, value);
  }
  return line;
}

}  // namespace larkline
