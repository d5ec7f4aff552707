#include "driver_protocol/endpoint.h"

#include "os/local_endpoint.h"
#include "os/os.h"
#include "os/private_place.h"
#include "os/process.h"

namespace driver_protocol {
namespace {

Endpoint in_place(std::string directory) {
  std::string socket_path = os::place_in(directory, "driver.sock");
  return {std::move(directory), std::move(socket_path)};
}

}  // namespace

Endpoint endpoint_for(const std::optional<std::string>& runtime_dir) {
  if (runtime_dir && os::is_users_runtime_directory(*runtime_dir)) {
    return in_place(os::place_in(*runtime_dir, "larkline"));
  }
  return in_place(os::per_user_place("larkline"));
}

Endpoint this_users_endpoint() {
  return endpoint_for(os::environment_variable("XDG_RUNTIME_DIR"));
}

}  // namespace driver_protocol
