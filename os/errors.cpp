// The words for the layer's error numbers, the same on every platform.
#include "os/errors.h"

namespace os {
namespace {

struct ReasonRow {
  int number;
  std::string_view words;
};

constexpr ReasonRow kReasons[] = {
    {kFileNotFound, "no such file or directory"}, {kPathNotFound, "path not found"},
    {kTooManyOpenFiles, "too many open files"},   {kAccessDenied, "permission denied"},
    {kDiskWriteError, "no space left"},           {kWriteProtected, "read-only file system"},
    {kDriveNotReady, "no such device"},
};

}  // namespace

std::string_view reason_for(int error_number) {
  for (const ReasonRow& row : kReasons) {
    if (row.number == error_number) return row.words;
  }
  return "the system refused it";
}

}  // namespace os
