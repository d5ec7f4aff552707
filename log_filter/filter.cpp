#include "log_filter/filter.h"

#include <array>

#include "common/failure_stop.h"
#include "common/os.h"
#include "common/output.h"
#include "common/short_string.h"
#include "log_filter/text_input.h"

namespace log_filter {
namespace {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr std::size_t kInputBlockSize = 64 * 1024;

bool is_separator(char c) { return static_cast<unsigned char>(c) <= 0x20; }

int write_usage(common::BufferedOutput& out) {
  for (const std::string_view line : kUsageLines) {
    common::check(out, common::write_line(out, line), common::Step::kUsageWrite);
  }
  common::check(out, common::flush(out), common::Step::kFilterEnd);
  return kStatusUsage;
}

}  // namespace

std::vector<std::string> command_tail_arguments(std::span<const std::string_view> shell_args) {
  std::vector<std::string> arguments;
  std::string current;
  auto take = [&] {
    if (!current.empty()) arguments.push_back(std::move(current));
    current.clear();
  };
  for (const std::string_view arg : shell_args) {
    take();  // the single space that joins two arguments
    for (const char c : arg) {
      if (is_separator(c)) {
        take();
      } else {
        current.push_back(c);
      }
    }
  }
  take();
  return arguments;
}

std::optional<Mode> parse_mode(std::span<const std::string> arguments) {
  if (arguments.size() != 1) return std::nullopt;
  std::string_view arg = arguments.front();
  if (!arg.empty() && (arg.front() == '/' || arg.front() == '-')) arg.remove_prefix(1);
  if (arg.empty()) return std::nullopt;
  switch (arg.front()) {
    case 'I': case 'i': return Mode::kIncoming;
    case 'O': case 'o': return Mode::kOutgoing;
    case 'A': case 'a': return Mode::kAll;
    default: return std::nullopt;
  }
}

bool lists(Mode mode, Direction direction) {
  switch (direction) {
    case Direction::kIncoming: return mode == Mode::kIncoming || mode == Mode::kAll;
    case Direction::kOutgoing: return mode == Mode::kOutgoing || mode == Mode::kAll;
    case Direction::kNone: return false;
  }
  return false;
}

int run_filter(std::span<const std::string_view> shell_args) {
  os::catch_break();
  os::ignore_file_size_signal();
  common::BufferedOutput out = common::open_output(kStandardOutput);
  const std::vector<std::string> arguments = command_tail_arguments(shell_args);
  const std::optional<Mode> mode = parse_mode(arguments);
  if (!mode) return write_usage(out);

  // Static: a block this size on the stack would not fit a small stack limit.
  static std::array<char, kInputBlockSize> block;
  TextInput in = open_text_input(kStandardInput, block);
  common::ShortString spill;
  for (;;) {
    int error = 0;
    const bool ended = at_text_end(in, error);
    common::check(out, error, common::Step::kLogRead);
    if (ended) break;
    const TextLine line = read_text_line(in, spill);
    common::check(out, line.error, common::Step::kLogRead);
    if (lists(*mode, classify(transfer_code(line.text)))) {
      common::check(out, common::write_line(out, file_name(line.text)), common::Step::kNameWrite);
    }
  }
  common::check(out, common::flush(out), common::Step::kFilterEnd);
  return kStatusDone;
}

}  // namespace log_filter
