/*
 * Answers questions about users and groups by scanning the text of the local account files.
 * each_entry cuts each line into fields and passes them to a lambda, which collects its result in
 * captured locals and ends the scan by returning true. Ids are compared as decimal text, so no
 * field is ever converted to a number. The fields are views into the file's text, which lasts only
 * for the each_entry call, so whatever is needed afterwards is copied into a string.
 */
#include "os/posix/accounts.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "os/posix/whole_file.h"

namespace os::posix {
namespace {

constexpr std::size_t kMostFields = 7;  // name:password:UID:GID:comment:home:shell
using Fields = std::array<std::string_view, kMostFields>;

// Calls visit with each line's fields (up to kMostFields, the last holding the rest) and their
// count, until visit returns true.
template <typename Visit>
void each_entry(const std::string& file, Visit visit) {
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find('\n', at);
    if (end == std::string::npos) end = file.size();
    std::string_view line(file.data() + at, end - at);
    at = end + 1;
    Fields fields;
    std::size_t count = 0;
    // Stops one field short so that the remainder, further colons included, lands in the last one.
    // "staff:x:50:ann,bob" gives a count of 4; an empty line gives 1, with an empty field.
    while (count + 1 < kMostFields) {
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) break;
      fields[count++] = line.substr(0, colon);
      line.remove_prefix(colon + 1);
    }
    fields[count++] = line;
    if (visit(fields, count)) return;
  }
}

}  // namespace

std::optional<std::string> home_of(uid_t uid) {
  const std::string id = std::to_string(uid);
  std::optional<std::string> home;
  each_entry(whole_file("/etc/passwd"), [&](const Fields& fields, std::size_t count) {
    // A count of at least 6 means fields[5] was filled from this line. The first match wins, and
    // an empty home field yields an empty string, not nullopt.
    if (count >= 6 && fields[2] == id) home = std::string(fields[5]);
    return home.has_value();
  });
  return home;
}

bool is_private_group(gid_t gid, uid_t uid) {
  const std::string group = std::to_string(gid);
  const std::string user = std::to_string(uid);
  std::optional<std::string> name;  // uid's account name
  bool shared = false;
  each_entry(whole_file("/etc/passwd"), [&](const Fields& fields, std::size_t count) {
    if (count < 4) return false;
    if (fields[2] == user) {
      name = std::string(fields[0]);
    } else if (fields[3] == group) {
      shared = true;  // another account's own group
    }
    return shared;
  });
  // Without the account's name the member list could not be compared, so an unknown uid is
  // answered with false.
  if (shared || !name) return false;
  bool found = false;
  each_entry(whole_file("/etc/group"), [&](const Fields& fields, std::size_t count) {
    if (count < 4 || fields[2] != group) return false;
    found = true;
    // name:password:GID:member,member,...
    std::string_view members = fields[3];
    // With the name ann and the list "ann,bob", the first pass matches and drops four characters,
    // then bob sets shared. The last member has no comma, so std::min turns npos into the
    // remaining length. An empty list skips the loop and leaves the group private.
    while (!members.empty() && !shared) {
      const std::size_t comma = std::min(members.find(','), members.size());
      if (members.substr(0, comma) != *name) shared = true;
      members.remove_prefix(std::min(comma + 1, members.size()));
    }
    return true;
  });
  return found && !shared;
}

}  // namespace os::posix
