// The one place where system errors become the numbers users script against.
#include <errno.h>

#include "os/errors.h"

namespace os {
namespace {

struct ErrnoRow {
  int errno_value;
  int number;
};

// Several errno values may share one number, as EACCES, EPERM, EISDIR and ETXTBSY do, so the errno
// cannot be recovered from the result.
constexpr ErrnoRow kErrnoTable[] = {
    {ENOENT, kFileNotFound},  {ENOTDIR, kPathNotFound},    {ENAMETOOLONG, kPathNotFound},
    {ELOOP, kPathNotFound},   {EMFILE, kTooManyOpenFiles}, {ENFILE, kTooManyOpenFiles},
    {EACCES, kAccessDenied},  {EPERM, kAccessDenied},      {EISDIR, kAccessDenied},
    {ETXTBSY, kAccessDenied}, {EBADF, kInvalidHandle},     {ENOSPC, kDiskWriteError},
    {EFBIG, kDiskWriteError}, {EDQUOT, kDiskWriteError},   {EROFS, kWriteProtected},
    {ENXIO, kDriveNotReady},  {ENODEV, kDriveNotReady},    {EAGAIN, kNotReady},
    {EINPROGRESS, kNotReady}, {ETIMEDOUT, kTimedOut},
};

}  // namespace

// Meant for the errno of a call that has failed: 0 has no row, so it comes back as kOtherFailure,
// like any other unlisted value.
int error_number(int errno_value) {
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.errno_value == errno_value) return row.number;
  }
  return kOtherFailure;
}

}  // namespace os
