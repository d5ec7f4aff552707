// The one place where Windows errors become the numbers users script against.
#include <windows.h>

#include "os/errors.h"
#include "os/windows/errors.h"

namespace os {
namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers leave out.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

struct ErrorRow {
  DWORD system_error;
  int number;
};

// Windows kept DOS's numbers, so 2 to 6 pass through as they are.
constexpr ErrorRow kErrorTable[] = {
    {ERROR_FILE_NOT_FOUND, kFileNotFound},
    {ERROR_PATH_NOT_FOUND, kPathNotFound},
    {ERROR_INVALID_NAME, kPathNotFound},
    {ERROR_BAD_PATHNAME, kPathNotFound},
    {ERROR_FILENAME_EXCED_RANGE, kPathNotFound},
    {ERROR_BUFFER_OVERFLOW, kPathNotFound},  // "the file name is too long"
    {ERROR_DIRECTORY, kPathNotFound},
    {ERROR_CANT_RESOLVE_FILENAME, kPathNotFound},  // a loop of links
    {ERROR_TOO_MANY_OPEN_FILES, kTooManyOpenFiles},
    {ERROR_ACCESS_DENIED, kAccessDenied},
    {ERROR_SHARING_VIOLATION, kAccessDenied},
    {ERROR_LOCK_VIOLATION, kAccessDenied},
    {ERROR_INVALID_HANDLE, kInvalidHandle},
    {ERROR_HANDLE_DISK_FULL, kDiskWriteError},
    {ERROR_DISK_FULL, kDiskWriteError},
    {kErrorDiskQuotaExceeded, kDiskWriteError},
    {ERROR_WRITE_PROTECT, kWriteProtected},
    {ERROR_NOT_READY, kDriveNotReady},
};

}  // namespace

int error_number(int system_error) {
  for (const ErrorRow& row : kErrorTable) {
    if (row.system_error == static_cast<DWORD>(system_error)) return row.number;
  }
  return kOtherFailure;
}

namespace windows {

int number_of(DWORD system_error) {
  return error_number(static_cast<int>(system_error));
}

}  // namespace windows
}  // namespace os
