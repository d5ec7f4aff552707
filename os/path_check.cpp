// The words for a path that fails the check, the same on every platform.
#include "os/path_check.h"

#include <string_view>

namespace os {
namespace {

struct ProblemText {
  os::PathFault fault;
  std::string_view text;  // {part} and {uid} stand for the part and its owner
};

// A fault with no row here, as kNone has none, makes reason_for return "", so a new PathFault
// needs its own row to be explained.
constexpr ProblemText kProblemTexts[] = {
    {PathFault::kDirectoryOfAnother, "{part} is a directory of another user (uid {uid})"},
    {PathFault::kOpenToOthers, "others may write to {part}, a directory without the sticky bit"},
    {PathFault::kLinkOfAnother, "{part} is a link of another user (uid {uid})"},
    {PathFault::kEntryOfAnother,
     "{part} is another user's (uid {uid}), in a directory others may write to"},
    {PathFault::kOtherNames,
     "{part} has other names (hard links), in a directory others may write to"},
    {PathFault::kOwnerHidden,
     "the owner of {part} is hidden in this user namespace (uid {uid} stands for root and every "
     "user it does not map)"},
    {PathFault::kTooManyLinks, "too many links on the way, up to {part}"},
};

// Replaces the first occurrence only. A text without the mark is left as it is, which lets the
// rows that name no {uid} go through the same two calls as the rest.
void put(std::string& text, std::string_view mark, const std::string& value) {
  if (const std::size_t at = text.find(mark); at != std::string::npos) {
    text.replace(at, mark.size(), value);
  }
}

}  // namespace

std::string reason_for(const PathCheck& check) {
  // The first row for the fault decides. For kOpenToOthers with the part /srv/in, the text becomes
  // "others may write to /srv/in, a directory without the sticky bit", and the owner goes unused.
  for (const ProblemText& row : kProblemTexts) {
    if (row.fault != check.fault) continue;
    std::string text(row.text);
    put(text, "{part}", check.part);
    put(text, "{uid}", std::to_string(check.owner));
    return text;
  }
  return "";
}

}  // namespace os
