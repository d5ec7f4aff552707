/*
 * Wraps the string lists from os/process.h in Arguments, built directly in the caller's object
 * since the class cannot be copied.
 */
#include "common/arguments.h"

#include "os/process.h"

namespace common {

Arguments program_arguments(int argc, char** argv) {
  return Arguments(os::program_arguments(argc, argv));
}

Arguments command_tail(int argc, char** argv) {
  return Arguments(os::command_tail_pieces(argc, argv));
}

std::string quoted(std::string_view argument) {
  return "'" + std::string(argument) + "'";
}

}  // namespace common
