/*
 * Builds larkline's message lines; report returns the problem's status even when its write fails.
 */
#include "larkline/problem.h"

#include "os/os.h"

namespace larkline {

std::string message_line(std::string_view text) {
  return "larkline: " + std::string(text) + "\n";
}

int report(const Problem& problem, os::Descriptor to) {
  os::write_all(to, message_line(problem.text));
  return problem.status;
}

}  // namespace larkline
