// What a program's main hands its run: the arguments as views, and the strings they view,
// kept together so the views live as long as the record.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

class Arguments {
 public:
  explicit Arguments(std::vector<std::string> given)
      : given_(std::move(given)), words_(given_.begin(), given_.end()) {}
  // The views point into given_: the record stays where it was made.
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  std::span<const std::string_view> words() const { return words_; }

 private:
  std::vector<std::string> given_;
  std::vector<std::string_view> words_;
};

// The arguments after the program's name, as the platform's start-up splits them.
Arguments program_arguments(int argc, char** argv);

// The command tail in the pieces the platform keeps (os::command_tail_pieces), for a
// program that splits the tail by its own rule.
Arguments command_tail(int argc, char** argv);

// An argument as a message names it: in single quotes, whole.
std::string quoted(std::string_view argument);

}  // namespace common
