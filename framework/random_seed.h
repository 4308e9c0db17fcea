// A seed for random number generators, from the system's random source.
//
// On Windows this is the system's generator (RtlGenRandom, through the C
// runtime's rand_s), as the C++ library's random_device takes it there; but
// random_device would also bring the library's string and exception code into
// the installer's Windows program. On Linux it is std::random_device.
#ifndef ORVA_FRAMEWORK_RANDOM_SEED_H_
#define ORVA_FRAMEWORK_RANDOM_SEED_H_

#include <cstdint>

// 32 unpredictable bits. Safe to call from any thread.
uint32_t RandomSeed();

#endif  // ORVA_FRAMEWORK_RANDOM_SEED_H_
