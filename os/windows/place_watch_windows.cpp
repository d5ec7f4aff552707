// A named pipe cannot be removed or replaced while its server holds it, and Windows has no
// login-session directory: the watch and that question of the endpoint rule have nothing to
// find here.
#include "os/place_watch.h"
#include "os/private_place.h"

namespace os {

struct PlaceWatch::State {};

PlaceWatch::PlaceWatch(const std::string&) : state_(std::make_unique<State>()) {}

PlaceWatch::~PlaceWatch() = default;

Descriptor PlaceWatch::descriptor() const {
  return Descriptor();
}

int PlaceWatch::check_within_ms() const {
  return 60'000;
}

bool PlaceWatch::still_there() {
  return true;
}

std::optional<std::string> session_runtime_directory() {
  return std::nullopt;
}

}  // namespace os
