// Download lists built byte by byte for the tests: the table of record cases and long
// lists of numbered records, each with the echo and the "filelist" DWNLIST must give.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace list_convert_test {

// text filled up to size with pad.
inline std::string padded(std::string text, std::size_t size, char pad) {
  text.resize(size, pad);
  return text;
}

// One 42-byte record: name field, byte 12, directory field, bytes 38 to 41.
inline std::string record_bytes(const std::string& name12, const std::string& directory25,
                                char unused12 = '\0',
                                const std::string& unused4 = std::string(4, '\0')) {
  return name12 + unused12 + directory25 + unused4;
}

struct RecordCase {
  const char* name;
  std::string bytes;  // 42 bytes
  std::string echo;   // without CR LF
  std::string list;   // without CR LF
};

inline std::string echo_of(const std::string& name12, const std::string& directory25) {
  return "[" + directory25 + "] [" + name12 + "]";
}

inline RecordCase record_case(const char* name, const std::string& name12,
                              const std::string& directory25, std::string list,
                              char unused12 = '\0',
                              const std::string& unused4 = std::string(4, '\0')) {
  return {name, record_bytes(name12, directory25, unused12, unused4), echo_of(name12, directory25),
          std::move(list)};
}

inline std::vector<RecordCase> record_cases() {
  using namespace std::string_literals;  // "..."s keeps the NULs inside
  return {
      record_case("name padded with spaces, directory with NULs", padded("README.TXT", 12, ' '),
                  padded("C:\\FILES", 25, '\0'), "C:\\FILES\\README.TXT"),
      record_case("name padded with NULs, directory with spaces", padded("GAME.ZIP", 12, '\0'),
                  padded("D:\\GAMES", 25, ' '), "D:\\GAMES\\GAME.ZIP"),
      record_case("padding of spaces and NULs mixed", "X.ZIP \0 \0 \0\0"s,
                  padded("C:\\MIX \0 \0"s, 25, ' '), "C:\\MIX\\X.ZIP"),
      record_case("all-NUL directory", padded("FILE.ARC", 12, ' '), std::string(25, '\0'),
                  "\\FILE.ARC"),
      record_case("leading blanks kept", padded(" A.ZIP", 12, ' '), padded("  C:\\UP", 25, ' '),
                  "  C:\\UP\\ A.ZIP"),
      record_case("inner NUL becomes a space", padded("A\0B.TXT"s, 12, '\0'),
                  padded("C:\\MY\0DIR"s, 25, '\0'), "C:\\MY DIR\\A B.TXT"),
      record_case("trailing tab kept", padded("TAB.TXT\t", 12, ' '), padded("C:\\T\t", 25, '\0'),
                  "C:\\T\t\\TAB.TXT\t"),
      record_case("directory ending in a backslash", padded("NEWS.TXT", 12, ' '),
                  padded("C:\\", 25, '\0'), "C:\\\\NEWS.TXT"),
      record_case("blank name", std::string(12, ' '), padded("C:\\FILES", 25, ' '), "C:\\FILES\\"),
      record_case("both blank", std::string(12, '\0'), std::string(25, ' '), "\\"),
      record_case("both fields filled to the end", "ABCDEFGH.IJK",
                  "C:\\A\\BB\\CCC\\DDDD\\EEEE\\FFF",
                  "C:\\A\\BB\\CCC\\DDDD\\EEEE\\FFF\\ABCDEFGH.IJK"),
      record_case("bytes 12 and 38 to 41 ignored", padded("README.TXT", 12, ' '),
                  padded("C:\\FILES", 25, '\0'), "C:\\FILES\\README.TXT", 'Z', "\xFF\r\n\x1A"),
  };
}

// count records named F0000001.ZIP and up in C:\BBS\FILES\AREA: every list line is
// 30 characters, 32 bytes with its CR LF, so 4 lines fill a 128-byte block.
struct NumberedList {
  std::string bytes;
  std::string echo;  // with CR LF
  std::string list;  // with CR LF
};

inline NumberedList numbered_list(int count) {
  const std::string directory = padded("C:\\BBS\\FILES\\AREA", 25, '\0');
  NumberedList all;
  for (int i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.ZIP", i);
    all.bytes += record_bytes(name, directory);
    all.echo += echo_of(name, directory) + "\r\n";
    all.list += "C:\\BBS\\FILES\\AREA\\" + std::string(name) + "\r\n";
  }
  return all;
}

inline constexpr std::size_t kEchoLineBytes = 44;
inline constexpr std::size_t kListLineBytes = 32;

}  // namespace list_convert_test
