// Long logs of received files, "FILEnnnnn.ZIP" one a line, and the list XFERPICK -I (or -A)
// gives of them: 15 bytes a name, enough to outgrow a small disk or fill a pipe.
#pragma once

#include <cstdio>
#include <string>

namespace log_filter_test {

inline std::string received_log(int lines) {
  std::string log;
  for (int i = 0; i < lines; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "FILE%05d.ZIP", i);
    log += std::string("Z 1 2 3 4 5 6 7 8 9 ") + name + " 12\r\n";
  }
  return log;
}

inline std::string received_list(int lines) {
  std::string list;
  for (int i = 0; i < lines; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "FILE%05d.ZIP\r\n", i);
    list += name;
  }
  return list;
}

}  // namespace log_filter_test
