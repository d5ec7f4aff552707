// DWNLIST's run: "filelst.dwn" in the current directory to the text list "filelist",
// with every record echoed on standard output.
#pragma once

#include <cstdint>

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

// The whole run; returns common::kStatusDone, or ends through the failure stop.
int run_conversion();

}  // namespace list_convert
