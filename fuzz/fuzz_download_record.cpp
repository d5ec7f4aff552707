// Arbitrary bytes as download list records, checked against what must hold for any
// record: the echo line is 42 characters that show both fields as stored, and the list
// line is the trimmed directory, one backslash and the trimmed name, with no NUL left
// and no space at the end of either part.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "list_convert/record.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

void check_trimmed(std::string_view part, std::string_view field) {
  require(part.size() <= field.size());
  require(part.find('\0') == std::string_view::npos);
  require(part.empty() || part.back() != ' ');
  for (std::size_t i = 0; i < part.size(); ++i) {
    require(part[i] == (field[i] == '\0' ? ' ' : field[i]));
  }
  for (std::size_t i = part.size(); i < field.size(); ++i) {
    require(field[i] == ' ' || field[i] == '\0');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace list_convert;
  for (std::size_t at = 0; at + kRecordSize <= size; at += kRecordSize) {
    DownloadRecord record;
    std::memcpy(record.bytes.data(), data + at, kRecordSize);
    const std::string_view name = field_text(record, kNameField);
    const std::string_view directory = field_text(record, kDirectoryField);

    const common::ShortString echo = echo_line(record);
    require(echo.size() == 42);
    require(echo.view() ==
            std::string(1, '[') + std::string(directory) + "] [" + std::string(name) + "]");

    const common::ShortString list = list_line(record);
    const std::string_view text = list.view();
    // The directory may hold backslashes of its own; the trimmed name tells where it ends.
    const common::ShortString trimmed_name = trimmed_field(name);
    require(text.size() > trimmed_name.size());
    const std::string_view list_name = text.substr(text.size() - trimmed_name.size());
    const std::string_view list_directory = text.substr(0, text.size() - trimmed_name.size() - 1);
    require(text[list_directory.size()] == '\\');
    require(list_name == trimmed_name.view());
    check_trimmed(list_directory, directory);
    check_trimmed(list_name, name);
  }
  return 0;
}
