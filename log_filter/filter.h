// XFERPICK's run: the mode from the command line, then the log from standard input to
// the list of chosen file names on standard output.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/exit_status.h"
#include "log_filter/log_line.h"

namespace log_filter {

enum class Mode { kIncoming, kOutgoing, kAll };

inline constexpr std::string_view kUsageLines[] = {
    "XFERPICK (2/5/92) - DSZLOG to File List Filter",
    "",
    "This filter program scans a DSZLOG file and returns selected",
    "information in the form of a file list.",
    "",
    "Usage: XFERPICK -I <DSZLOG >LISTING    ;list incoming files",
    "       XFERPICK -O <DSZLOG >LISTING    ;list outgoing files",
    "       XFERPICK -A <DSZLOG >LISTING    ;list all files",
    "",
    "Examples:",
    "  XFERPICK -I <%DSZLOG% >UPLOAD.LST",
    "      Creates a list of files uploaded",
    "  XFERPICK -O <%DSZLOG% >DOWNLD.LST",
    "      Creates a list of files downloaded",
};

// The arguments as a DOS command tail would give them: the shell's arguments joined
// by single spaces and split again at every character of code 20h or lower.
std::vector<std::string> command_tail_arguments(std::span<const std::string_view> shell_args);

// The mode named by the only argument ("-I", "/o", "a", "-Incoming"), or none.
std::optional<Mode> parse_mode(std::span<const std::string> arguments);

// Whether a line going that way is listed in mode.
bool is_listed(Mode mode, Direction direction);

// The whole run on standard input and output; returns common::kStatusDone or
// common::kStatusStoppedEarly, or ends through the failure stop. "--help" and "--version" as
// the whole command tail give the usage text or the version line, with status 0.
int run_filter(std::span<const std::string_view> shell_args);

}  // namespace log_filter
