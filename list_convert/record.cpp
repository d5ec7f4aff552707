#include "list_convert/record.h"

namespace list_convert {

std::string_view field_text(const DownloadRecord& record, Field field) {
  return {record.bytes.data() + field.offset, field.size};
}

common::ShortString trimmed_field(std::string_view text) {
  // A NUL at the end would become a space and go with the spaces, so both end the text.
  const std::size_t last = text.find_last_not_of(std::string_view(" \0", 2));
  text = text.substr(0, last == std::string_view::npos ? 0 : last + 1);
  common::ShortString trimmed;
  for (const char c : text) {
    const char kept = c == '\0' ? ' ' : c;
    trimmed.append({&kept, 1});
  }
  return trimmed;
}

common::ShortString echo_line(const DownloadRecord& record) {
  common::ShortString line("[");
  line.append(field_text(record, kDirectoryField));
  line.append("] [");
  line.append(field_text(record, kNameField));
  line.append("]");
  return line;
}

common::ShortString list_line(const DownloadRecord& record) {
  common::ShortString line = trimmed_field(field_text(record, kDirectoryField));
  line.append("\\");
  line.append(trimmed_field(field_text(record, kNameField)).view());
  return line;
}

}  // namespace list_convert
