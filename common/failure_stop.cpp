/*
 * Ends a failed run in a fixed order: input closed, pending output flushed, then the message, so
 * the message lands last; exit_process comes after all of it.
 */
#include "common/failure_stop.h"

#include "common/hex.h"
#include "os/os.h"
#include "os/process.h"

namespace common {

// Three digits are kept, zero-padded: error 5 at segment 0x1A, offset 0xF0 gives "Runtime error
// 005 at 001A:00F0."
std::string failure_message(int error_number, Location where) {
  const int number = error_number % 1000;
  std::string text = "Runtime error ";
  text.push_back(static_cast<char>('0' + number / 100));
  text.push_back(static_cast<char>('0' + number / 10 % 10));
  text.push_back(static_cast<char>('0' + number % 10));
  text += " at ";
  append_hex4(text, where.segment);
  text.push_back(':');
  append_hex4(text, where.offset);
  text.push_back('.');
  return text;
}

void failure_stop(BufferedOutput& standard_output, int error_number, Location where) {
  os::close(os::kStandardInput);
  flush(standard_output);
  if (error_number != os::kBreak) {
    const std::string line = failure_message(error_number, where) + std::string(kLineEnd);
    if (standard_output.line_at_a_time) {
      os::write_device(standard_output.to, line);
    } else {
      os::write_all(standard_output.to, line);
    }
  }
  os::exit_process(error_number);
}

}  // namespace common
