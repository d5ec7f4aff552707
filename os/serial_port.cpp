// What serial devices share on every platform: the words for their refusals.
#include "os/serial_port.h"

namespace os {

std::string_view reason_for(SerialError error) {
  switch (error) {
    case SerialError::kNotFound:
      return reason_for(kFileNotFound);
    case SerialError::kAccessDenied:
      return reason_for(kAccessDenied);
    case SerialError::kGone:
      return reason_for(kDriveNotReady);
    case SerialError::kBusy:
      return "in use by another program";
    case SerialError::kUnavailable:
      return "serial devices cannot be bound on this system";
    case SerialError::kNoOwnNode:
      return "the terminal it stands for has no node of its own here";
    default:
      return reason_for(kOtherFailure);
  }
}

}  // namespace os
