/*
 * Recognises a lone --help or --version and writes the answer to it through the buffered output,
 * line by line and then flushed.
 */
#include "common/standard_options.h"

namespace common {

StandardOption standard_option(std::span<const std::string_view> words) {
  if (words.size() != 1) return StandardOption::kNone;
  if (words.front() == "--help") return StandardOption::kHelp;
  if (words.front() == "--version") return StandardOption::kVersion;
  return StandardOption::kNone;
}

std::string version_line(std::string_view program) {
  return std::string(program) + " (DOS transfer tools) " DOS_TOOLS_VERSION;
}

int write_standard_answer(BufferedOutput& out, StandardOption option, std::string_view program,
                          std::span<const std::string_view> help_lines) {
  int error = 0;
  auto write = [&](std::string_view line) {
    // After a failure the remaining lines are skipped, so the first error is the one returned.
    if (error == 0) error = write_line(out, line);
  };
  if (option == StandardOption::kVersion) {
    write(version_line(program));
  } else {
    // Any option but kVersion lands here, kNone included.
    for (const std::string_view line : help_lines) write(line);
  }
  return error != 0 ? error : flush(out);
}

}  // namespace common
