// This process: what it was started with (its arguments, its environment) and its end.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace os {

// The arguments after the program's name as the platform's start-up splits the command
// line (double quotes group); on Windows taken in UTF-16 and made UTF-8, as every text the
// layer hands up is there.
std::vector<std::string> program_arguments(int argc, char** argv);

// The command tail (what follows the program's name) in the pieces the platform keeps:
// POSIX hands over the shell's arguments, which single spaces join back into the tail;
// Windows keeps the raw tail, one piece, in UTF-8.
std::vector<std::string> command_tail_pieces(int argc, char** argv);

// The value of the environment variable name, if it is set (UTF-8 on Windows).
std::optional<std::string> environment_variable(const char* name);

// Ends the process with status at once: nothing buffered above the layer is flushed.
[[noreturn]] void exit_process(int status);

}  // namespace os
