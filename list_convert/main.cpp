/*
 * Hands the command-line words to the converter, whose result becomes the exit status.
 */
#include "common/arguments.h"
#include "list_convert/conversion.h"

int main(int argc, char** argv) {
  return list_convert::run_command_line(common::program_arguments(argc, argv).words());
}
