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

Endpoint endpoint_for(const Places& places) {
  for (const std::optional<std::string>& runtime_dir : {places.runtime_dir, places.session_dir}) {
    if (!runtime_dir || !os::is_users_runtime_directory(*runtime_dir)) continue;
    // Both ends pass over a place too deep for a socket address (or a pipe name too long)
    // alike, and larkline makes nothing there.
    Endpoint endpoint = in_place(os::place_in(*runtime_dir, "larkline"));
    if (os::fits_local_endpoint(endpoint.socket_path)) return endpoint;
  }
  // Anyone may make a name in /tmp first. Once the home place is there both ends keep to it,
  // so that a squatter who clears the name later does not part them again.
  if (places.home_place) {
    Endpoint next = in_place(*places.home_place);
    if (os::fits_local_endpoint(next.socket_path) &&
        (os::is_taken_by_another(places.own_place.c_str()) ||
         os::is_private_directory(places.home_place->c_str()))) {
      return next;
    }
  }
  return in_place(places.own_place);
}

Places this_users_places() {
  return {os::environment_variable("XDG_RUNTIME_DIR"), os::session_runtime_directory(),
          os::per_user_place("larkline"), os::home_place("larkline")};
}

Endpoint this_users_endpoint() {
  return endpoint_for(this_users_places());
}

}  // namespace driver_protocol
