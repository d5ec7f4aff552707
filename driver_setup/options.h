// LL_Setup's command line: the fixed tables and the reading of each option's values.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "driver_setup/values.h"

namespace driver_setup {

// Searched from the top; the divisor is 115200 / baud.
inline constexpr BaudRow kBaudRows[] = {
    {19200, 6}, {38400, 3}, {300, 384}, {600, 192}, {1200, 96},
    {2400, 48}, {4800, 24}, {9600, 12}, {0, 0},
};

inline constexpr int kBufferSizes[] = {32, 64, 128, 256, 512, 1024, 2048, 4096};

inline constexpr std::string_view kUsageLines[] = {
    "Usage: LL_Setup [C] [I] [Lx=baud] [R] [Sx=y,z]",
    "",
    "       C - Attempt to make Lark!Line the int 14 handler (capture)",
    "       I - Lark!Line will not identify itself on each init call",
    "       Lx=baud - Lock COMx: at baud rate 'baud'",
    "                 use 1 or 2 for x.  Use 0 for returning",
    "                 the port to the default configuration.",
    "       R - Remove Lark!Line from memory",
    "       Sx=y,z - Size COMx: buffers at y for RX and z for TX",
    "                 y and z must be multiples of two (32 - 4096)",
};

enum class Action { kCapture, kIdentificationOff, kLock, kRemove, kSize, kUnknown };

struct OptionLetter {
  char letter;  // folded to lower case
  Action action;
};

inline constexpr OptionLetter kOptionLetters[] = {
    {'c', Action::kCapture}, {'i', Action::kIdentificationOff},
    {'l', Action::kLock},    {'r', Action::kRemove},
    {'s', Action::kSize},
};

// Ports count from 0 (COM1), as the driver's requests do; neither is validated.
struct LockValues {
  int port;
  BaudRow row;
};

struct SizeValues {
  int port;
  int rx;
  int tx;
};

// What the folded first character asks for; an empty argument is unknown.
Action action_of(std::string_view argument);

// The row whose baud equals number, if any.
std::optional<BaudRow> find_baud_row(std::int64_t number);

// True for the eight accepted sizes.
bool is_buffer_size(int size);

// The port and row of an L argument; none when it is shorter than three characters or its
// baud rate is not in the table (outside 0 to 65535 included).
std::optional<LockValues> read_lock(std::string_view argument);

// The "%d=%d,%d" after the letter of an S argument with both sizes accepted; none when the
// form does not match, a number lies outside -32768 to 32767, or a size is refused.
std::optional<SizeValues> read_size(std::string_view argument);

}  // namespace driver_setup
