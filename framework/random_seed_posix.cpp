/*
 * Gives each seed as one reading from a std::random_device.
 */
#include "framework/random_seed.h"

#include <random>

// A new device per call: no object is shared between threads.
uint32_t RandomSeed() { return static_cast<uint32_t>(std::random_device{}()); }
