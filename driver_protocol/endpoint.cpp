#include "driver_protocol/endpoint.h"

#include "common/local_socket.h"
#include "common/os.h"

namespace driver_protocol {
namespace {

constexpr char kSocketName[] = "/driver.sock";

Endpoint in_directory(std::string directory) {
  std::string socket_path = directory + kSocketName;
  return {std::move(directory), std::move(socket_path)};
}

}  // namespace

Endpoint endpoint_for(const std::optional<std::string>& runtime_dir) {
  // A relative or shared directory would let the current directory or another user decide
  // where LL_Setup looks for its driver.
  if (runtime_dir && runtime_dir->starts_with('/') && os::is_private_directory(runtime_dir->c_str())) {
    return in_directory(*runtime_dir + "/larkline");
  }
  return in_directory("/tmp/larkline-" + std::to_string(os::user_id()));
}

Endpoint this_users_endpoint() {
  return endpoint_for(os::environment_variable("XDG_RUNTIME_DIR"));
}

}  // namespace driver_protocol
