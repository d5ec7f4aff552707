// This process: what it was started with (its arguments, its environment) and its end.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace os {

// The arguments after the program's name as the platform's start-up splits the command
// line (double quotes group), in the code page the console shows (Windows).
std::vector<std::string> program_arguments(int argc, char** argv);

// The command tail (what follows the program's name) in the pieces the platform keeps:
// POSIX hands over the shell's arguments, which single spaces join back into the tail;
// Windows keeps the raw tail, one piece, in the console's code page.
std::vector<std::string> command_tail_pieces(int argc, char** argv);

// The value of the environment variable name, if it is set.
std::optional<std::string> environment_variable(const char* name);

// Ends the process with status at once: nothing buffered above the layer is flushed.
[[noreturn]] void exit_process(int status);

}  // namespace os
