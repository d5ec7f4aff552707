// The exit statuses the four programs end with. The failure stop ends with its error number
// instead (os/errors.h), 255 among them for a Ctrl-C.
#pragma once

namespace common {

enum ExitStatus : int {
  kStatusDone = 0,             // the run did its work
  kStatusStoppedEarly = 1,     // a usage text, no active driver, or a start that failed
  kStatusAlreadyResident = 2,  // larkline: one is resident already, so none was started
};

}  // namespace common
