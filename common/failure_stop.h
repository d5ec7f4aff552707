// The run-time failure stop: the one way XFERPICK and DWNLIST end on an I/O failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/output.h"

namespace common {

// Every tested I/O step of the programs; each has its own location in the message.
enum class Step {
  // XFERPICK
  kUsageWrite,
  kLogRead,
  kNameWrite,
  kFilterEnd,
  // DWNLIST
  kDownloadOpen,
  kListCreate,
  kDownloadSize,
  kRecordRead,
  kEchoWrite,
  kListWrite,
  kListClose,
  kDownloadClose,
  kConvertEnd,
};

struct Location {
  Step step;
  std::uint16_t segment;
  std::uint16_t offset;
};

// The locations shown as SSSS:OOOO; fixed so that a message names its step for good.
inline constexpr Location kLocations[] = {
    {Step::kUsageWrite, 0x0000, 0x0041},     {Step::kLogRead, 0x0000, 0x00B4},
    {Step::kNameWrite, 0x0000, 0x0126},      {Step::kFilterEnd, 0x0000, 0x0152},
    {Step::kDownloadOpen, 0x0000, 0x0035},   {Step::kListCreate, 0x0000, 0x0062},
    {Step::kDownloadSize, 0x0000, 0x0079},   {Step::kRecordRead, 0x0000, 0x00C8},
    {Step::kEchoWrite, 0x0000, 0x0116},      {Step::kListWrite, 0x0000, 0x0164},
    {Step::kListClose, 0x0000, 0x01A0},      {Step::kDownloadClose, 0x0000, 0x01B4},
    {Step::kConvertEnd, 0x0000, 0x01C9},
};

constexpr Location location_of(Step step) {
  for (const Location& row : kLocations) {
    if (row.step == step) return row;
  }
  return {step, 0xFFFF, 0xFFFF};  // never: see below
}

constexpr bool every_step_has_a_location() {
  for (int step = 0; step <= static_cast<int>(Step::kConvertEnd); ++step) {
    if (location_of(static_cast<Step>(step)).segment == 0xFFFF) return false;
  }
  return true;
}
static_assert(every_step_has_a_location(), "a step without a row would report FFFF:FFFF");

// "Runtime error NNN at SSSS:OOOO." without its line end.
std::string failure_message(int error_number, Step step);

// Closes standard input, flushes standard output, writes the message after what is
// already there (none for Ctrl-C) and exits with error_number. Other files are not flushed.
[[noreturn]] void failure_stop(BufferedOutput& standard_output, int error_number, Step step);

// Stops through failure_stop when error_number is not 0.
inline void check(BufferedOutput& standard_output, int error_number, Step step) {
  if (error_number != 0) failure_stop(standard_output, error_number, step);
}

}  // namespace common
