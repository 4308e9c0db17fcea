// The table of file system calls in use: the platform's, until a test
// changes an entry.
#include "framework/file_system.h"

namespace file_system {

// Process-wide: the one table of file calls every layer goes through.
Calls& SystemCalls() {
  static Calls calls = DefaultSystemCalls();
  return calls;
}

}  // namespace file_system
