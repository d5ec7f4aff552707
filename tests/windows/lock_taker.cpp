// lock_taker PATH: takes the lock at PATH as another process of this user would, and exits
// with what that gave (0: taken, held until the exit).
#include "common/residence.h"

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  return os::take_lock(argv[1]).error;
}
