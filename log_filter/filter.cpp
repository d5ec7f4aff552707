#include "log_filter/filter.h"

#include <array>

#include "common/exit_status.h"
#include "common/output.h"
#include "common/standard_options.h"
#include "log_filter/line_reader.h"
#include "log_filter/name_picker.h"
#include "log_filter/steps.h"
#include "os/os.h"
#include "os/signals.h"

namespace log_filter {
namespace {

inline constexpr std::size_t kInputBlockSize = kPickBlockSize;
// Room for all the whole output blocks that one input block can give (a name is shorter
// than its line), so one write a read is the most it takes.
inline constexpr std::size_t kOutputRoom = 64 * 1024;

bool is_separator(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

// The usage text, or the version line, through the usage text's steps.
int write_text(common::BufferedOutput& out, std::span<const std::string_view> lines, int status) {
  for (const std::string_view line : lines) {
    stop_if_failed(out, common::write_line(out, line), kStops, Step::kUsageWrite);
  }
  stop_if_failed(out, common::push_whole_blocks(out), kStops, Step::kUsageWrite);
  stop_if_failed(out, common::flush(out), kStops, Step::kFilterEnd);
  return status;
}

// Hands the picked names to out and empties the list: to a file or pipe at once (the bytes
// are those the lines one by one would give), to a character device a line at a time.
int write_names(common::BufferedOutput& out, NamePicker& picker) {
  std::string_view names = listed_names(picker);
  picker.used = 0;
  if (names.empty()) return 0;
  if (!out.line_at_a_time) return common::write_line(out, names.substr(0, names.size() - 2));
  while (!names.empty()) {
    const std::size_t line_end = names.find(common::kLineEnd);  // a name holds no CR
    if (const int error = common::write_line(out, names.substr(0, line_end))) return error;
    names.remove_prefix(line_end + common::kLineEnd.size());
  }
  return 0;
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
    case 'I':
    case 'i':
      return Mode::kIncoming;
    case 'O':
    case 'o':
      return Mode::kOutgoing;
    case 'A':
    case 'a':
      return Mode::kAll;
    default:
      return std::nullopt;
  }
}

bool is_listed(Mode mode, Direction direction) {
  switch (direction) {
    case Direction::kIncoming:
      return mode == Mode::kIncoming || mode == Mode::kAll;
    case Direction::kOutgoing:
      return mode == Mode::kOutgoing || mode == Mode::kAll;
    case Direction::kNone:
      return false;
  }
  return false;
}

int run_filter(std::span<const std::string_view> shell_args) {
  // Static, so memory is the same for every run and input; kMarkWidth of slack after the
  // input lets the reader look at 64 bytes at a time.
  static std::array<char, kInputBlockSize + kMarkWidth> input_block;
  static std::array<char, kOutputRoom> output_room;
  os::catch_break();
  os::ignore_file_size_signal();
  common::BufferedOutput out = common::open_batched_output(os::kStandardOutput, output_room);
  const std::vector<std::string> arguments = command_tail_arguments(shell_args);
  const std::vector<std::string_view> words(arguments.begin(), arguments.end());
  switch (common::standard_option(words)) {
    case common::StandardOption::kHelp:
      return write_text(out, kUsageLines, common::kStatusDone);
    case common::StandardOption::kVersion: {
      const std::string version = common::version_line("XFERPICK");
      const std::string_view version_lines[] = {version};
      return write_text(out, version_lines, common::kStatusDone);
    }
    case common::StandardOption::kNone:
      break;
  }
  const std::optional<Mode> mode = parse_mode(arguments);
  if (!mode) return write_text(out, kUsageLines, common::kStatusStoppedEarly);

  // The names wait in the picker's list, in input order, and go out before any wait for
  // input; a failure among them is that of the name during which its block would have gone
  // out one at a time, as every name goes at the same step.
  static NamePicker picker;
  start_picking(picker, *mode, fastest_pick_instructions());
  LineReader reader = open_line_reader(input_block);
  for (;;) {
    const Listing listing = list_names(reader, picker);
    stop_if_failed(out, write_names(out, picker), kStops, Step::kNameWrite);
    if (listing == Listing::kEnd) break;
    if (listing == Listing::kListFull) continue;
    // Before any wait for input, every whole block is out.
    stop_if_failed(out, common::push_whole_blocks(out), kStops, Step::kNameWrite);
    const std::span<char> room = input_room(reader);
    const os::Transfer got = os::read_some(os::kStandardInput, room.data(), room.size());
    stop_if_failed(out, got.error, kStops, Step::kLogRead);
    took_input(reader, got.bytes);
  }
  stop_if_failed(out, common::push_whole_blocks(out), kStops, Step::kNameWrite);
  stop_if_failed(out, common::flush(out), kStops, Step::kFilterEnd);
  return common::kStatusDone;
}

}  // namespace log_filter
