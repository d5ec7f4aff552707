// The download list record: 42 bytes as "filelst.dwn" stores them, and the two lines
// DWNLIST makes of each record.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "common/short_string.h"

namespace list_convert {

inline constexpr std::size_t kRecordSize = 42;

// Where a field lies in the record. Byte 12 and bytes 38 to 41 belong to no field.
struct Field {
  std::size_t offset;
  std::size_t size;
};

inline constexpr Field kNameField{0, 12};
inline constexpr Field kDirectoryField{13, 25};

struct DownloadRecord {
  std::array<char, kRecordSize> bytes{};
};

// The field's bytes as stored, NULs and blanks included: always field.size characters.
std::string_view field_text(const DownloadRecord& record, Field field);

// text with every NUL turned into a space and the spaces at its end removed; other
// bytes, a tab included, stay wherever they stand.
common::ShortString trimmed_field(std::string_view text);

// "[" directory "] [" name "]" with both fields as stored: always 42 characters.
common::ShortString echo_line(const DownloadRecord& record);

// The trimmed directory, exactly one backslash, the trimmed name.
common::ShortString list_line(const DownloadRecord& record);

}  // namespace list_convert
