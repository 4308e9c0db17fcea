// The key table's scan on Windows: the virtual key that VkKeyScanA gives
// for the character on the thread's keyboard layout.
#include <windows.h>

#include "framework/key_table.h"

int PlatformKeyScan(char c) {
  const SHORT scan = VkKeyScanA(c);
  // -1 in both bytes: no key types it. The high byte holds the Shift, Ctrl
  // and Alt states, which the table does not keep.
  if (scan == -1) return 0;
  return scan & 0xFF;
}
