#include "list_convert/conversion.h"

// Arguments are ignored: both file names are fixed.
int main() {
  return list_convert::run_conversion();
}
