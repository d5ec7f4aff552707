// The two words every program answers the same way: --help and --version, each only when it
// is the whole command line, so no command line a batch file passes changes meaning.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/output.h"

namespace common {

enum class StandardOption { kNone, kHelp, kVersion };

StandardOption standard_option(std::span<const std::string_view> words);

// "NAME (DOS transfer tools) VERSION".
std::string version_line(std::string_view program);

// Writes the help lines, or the version line, to out as CR LF lines and flushes; returns 0
// or the error number of the first write that failed.
int write_standard_answer(BufferedOutput& out, StandardOption option, std::string_view program,
                          std::span<const std::string_view> help_lines);

}  // namespace common
