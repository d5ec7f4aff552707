#include <string>
#include <string_view>
#include <vector>

#include "common/os.h"
#include "log_filter/filter.h"

int main(int argc, char** argv) {
  const std::vector<std::string> pieces = os::command_tail_pieces(argc, argv);
  const std::vector<std::string_view> tail(pieces.begin(), pieces.end());
  return log_filter::run_filter(tail);
}
