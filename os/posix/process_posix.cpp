/*
 * Hands the program its environment, its arguments and an immediate exit.
 */
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "os/process.h"

namespace os {

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  // With argc 0 both ends are argv: an empty list.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::vector<std::string> command_tail_pieces(int argc, char** argv) {
  return program_arguments(argc, argv);
}

// Skips atexit handlers, static destructors and stdio flushing.
void exit_process(int status) {
  ::_exit(status);
}

}  // namespace os
