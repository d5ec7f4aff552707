/*
 * Passes the command line's words to run_filter and exits with its result.
 */
#include "common/arguments.h"
#include "log_filter/filter.h"

int main(int argc, char** argv) {
  return log_filter::run_filter(common::command_tail(argc, argv).words());
}
