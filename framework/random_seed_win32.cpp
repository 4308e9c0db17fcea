// rand_s is declared only when this is defined before the C runtime's headers.
#define _CRT_RAND_S
#include <stdlib.h>

#include "framework/random_seed.h"

uint32_t RandomSeed() {
  unsigned int value = 0;
  // rand_s fails only when the system's generator cannot be loaded, on
  // systems older than the installer runs on; the library's random_device
  // would end the program there.
  if (rand_s(&value) != 0) abort();
  return static_cast<uint32_t>(value);
}
