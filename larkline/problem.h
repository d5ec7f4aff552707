// How larkline tells its user what went wrong: one value for every step that can fail, and
// the one place its lines get the "larkline: " they start with.
#pragma once

#include <string>
#include <string_view>

#include "common/exit_status.h"
#include "os/descriptor.h"

namespace larkline {

// Why a command cannot do its work: the message, without the prefix, and the exit status
// the command ends with. A step that can fail gives std::optional<Problem>: none when it did
// its part.
struct Problem {
  std::string text;
  int status = common::kStatusStoppedEarly;
};

// "larkline: text" and a newline: each line larkline writes of its own.
std::string message_line(std::string_view text);

// Writes problem's line on to, standard error unless the problem goes to a starter that
// passes it on; returns its status.
int report(const Problem& problem, os::Descriptor to = os::kStandardError);

}  // namespace larkline
