// The stand-in's answer to one frame of a client, and the request log's line for it.
#pragma once

#include <string>

#include "driver_protocol/wire.h"
#include "larkline/driver_state.h"
#include "os/os.h"

namespace larkline {

// "AX=hhhh BX=hhhh CX=hhhh DX=hhhh", the request log's line without its newline.
std::string request_log_line(const Registers& request);

// The request log, and where its lines also go (standard error in the foreground, for the
// journal), each when valid.
struct RequestLog {
  os::Descriptor file;
  os::Descriptor echo;
};

// The answer to one frame of a client; sets state.unload for an accepted remove and for a
// stop.
driver_protocol::wire::Frame reply_to(DriverState& state,
                                      const driver_protocol::wire::Frame& request,
                                      const RequestLog& log);

}  // namespace larkline
