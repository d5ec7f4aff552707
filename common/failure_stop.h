// The run-time failure stop: the one way a program ends on an I/O failure. Each
// program names its own steps and their locations and hands the table over; this knows no
// program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/output.h"

namespace common {

// Where a failure happened, shown as SSSS:OOOO in the message.
struct Location {
  std::uint16_t segment;
  std::uint16_t offset;

  friend constexpr bool operator==(const Location&, const Location&) = default;
};

// What a step without a row would report.
inline constexpr Location kNoLocation = {0xFFFF, 0xFFFF};

// One row of a program's table of steps: a step (an enum numbered from 0) and its location.
template <typename Step>
struct StepLocation {
  Step step;
  Location location;
};

// The location rows give step, or kNoLocation.
template <typename Step, std::size_t N>
constexpr Location location_in(const StepLocation<Step> (&rows)[N], Step step) {
  for (const StepLocation<Step>& row : rows) {
    if (row.step == step) return row.location;
  }
  return kNoLocation;
}

// Whether every step from the first to last has a row, and no two rows share a location.
template <typename Step, std::size_t N>
constexpr bool locates_every_step_once(const StepLocation<Step> (&rows)[N], Step last) {
  for (int step = 0; step <= static_cast<int>(last); ++step) {
    if (location_in(rows, static_cast<Step>(step)) == kNoLocation) return false;
  }
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = i + 1; j < N; ++j) {
      if (rows[i].location == rows[j].location) return false;
    }
  }
  return true;
}

// A program's table of steps, as the failure stop is handed it. Checked as it is made, at
// compile time: every step from the first to last has a row and no two rows share a
// location, so a message always names its step alone.
template <typename Step, std::size_t N>
class Stops {
 public:
  consteval Stops(const StepLocation<Step> (&rows)[N], Step last) : rows_(rows) {
    if (!locates_every_step_once(rows, last)) {
      throw "a step without a row would report FFFF:FFFF, or two steps share a location";
    }
  }
  constexpr Location location_of(Step step) const { return location_in(rows_, step); }

 private:
  const StepLocation<Step> (&rows_)[N];
};

// "Runtime error NNN at SSSS:OOOO." without its line end.
std::string failure_message(int error_number, Location where);

// Closes standard input, flushes standard output, writes the message after what is
// already there (none for Ctrl-C) and exits with error_number. Other files are not flushed.
[[noreturn]] void failure_stop(BufferedOutput& standard_output, int error_number, Location where);

// Ends the process through the failure stop when error_number is not 0, at the location
// stops gives step. The location is looked up only then: this sits on the path of every line.
template <typename Step, std::size_t N>
inline void stop_if_failed(BufferedOutput& out, int error_number, const Stops<Step, N>& stops,
                           Step step) {
  if (error_number != 0) failure_stop(out, error_number, stops.location_of(step));
}

}  // namespace common
