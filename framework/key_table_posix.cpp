// The key table's scan on POSIX: the text-mode program reads characters,
// not keys, so each character stands for its own key.
#include "framework/key_table.h"

int PlatformKeyScan(char c) { return static_cast<unsigned char>(c); }
