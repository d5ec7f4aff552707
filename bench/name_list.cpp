// XFERPICK's list of a log on standard input, made with the instructions named on the command
// line, whatever the processor would choose: for callgrind to count the instructions of each
// set (valgrind runs no AVX-512, so XFERPICK itself takes AVX2 under it). Prints nothing on a
// set this processor lacks, and exits 2. With --which alone, names the set XFERPICK takes here.
// Usage: name_list -I|-O|-A basic|avx2|avx512 < DSZLOG > LIST
//        name_list --which
#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "log_filter/filter.h"
#include "log_filter/name_picker.h"
#include "os/os.h"

namespace {

constexpr std::string_view kSetNames[] = {"basic", "avx2", "avx512"};

}  // namespace

int main(int argc, char** argv) {
  using log_filter::PickInstructions;
  if (argc == 2 && std::string_view(argv[1]) == "--which") {
    const std::string_view name =
        kSetNames[static_cast<int>(log_filter::fastest_pick_instructions())];
    return os::write_all(os::kStandardOutput, std::string(name) + "\n").error != 0;
  }
  if (argc != 3) return 1;
  const std::string mode_word[] = {argv[1]};
  const std::optional<log_filter::Mode> mode = log_filter::parse_mode(mode_word);
  if (!mode) return 1;
  const std::string_view set_name = argv[2];
  const auto named = std::find(std::begin(kSetNames), std::end(kSetNames), set_name);
  if (named == std::end(kSetNames)) return 1;
  const auto instructions = static_cast<PickInstructions>(named - std::begin(kSetNames));
  if (!log_filter::processor_has(instructions)) return 2;
  static std::array<char, log_filter::kPickBlockSize + log_filter::kMarkWidth> block;
  static log_filter::NamePicker picker;
  log_filter::start_picking(picker, *mode, instructions);
  log_filter::LineReader reader = log_filter::open_line_reader(block);
  for (;;) {
    const log_filter::Listing listing = log_filter::list_names(reader, picker);
    if (os::write_all(os::kStandardOutput, log_filter::listed_names(picker)).error != 0) return 1;
    picker.used = 0;
    if (listing == log_filter::Listing::kEnd) return 0;
    if (listing == log_filter::Listing::kListFull) continue;
    const std::span<char> room = log_filter::input_room(reader);
    const os::Transfer got = os::read_some(os::kStandardInput, room.data(), room.size());
    if (got.error != 0) return 1;
    log_filter::took_input(reader, got.bytes);
  }
}
