// DWNLIST's run: "filelst.dwn" in the current directory to the text list "filelist",
// with every record echoed on standard output.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/exit_status.h"
#include "list_convert/record.h"

namespace list_convert {

inline constexpr char kDownloadListName[] = "filelst.dwn";
inline constexpr char kListName[] = "filelist";

// Whole records in a file of size bytes; bytes after the last whole record are ignored.
// Counted in 64 bits, so no list is too long to convert in full.
constexpr std::int64_t record_count(std::int64_t size) {
  return size / static_cast<std::int64_t>(kRecordSize);
}

inline constexpr std::string_view kHelpLines[] = {
    "Usage: DWNLIST",
    "",
    "Converts the download list filelst.dwn in the current directory into the",
    "text list filelist, one directory\\name per line, and echoes each record.",
};

// The whole run; returns common::kStatusDone, or ends through the failure stop.
int run_conversion();

// What the command line asks: "--help" or "--version" as the whole of it gives the help or
// the version line and touches no file (status 0, or the error number of a failed write);
// anything else is ignored and the list converted, as both file names are fixed.
int run_command_line(std::span<const std::string_view> arguments);

}  // namespace list_convert
