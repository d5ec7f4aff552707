#include <string_view>
#include <vector>

#include "log_filter/filter.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return log_filter::run_filter(args);
}
