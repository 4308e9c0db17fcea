// Test helpers for the TLS channel: failure kinds printed by name in test
// messages.
#ifndef ORVA_NET_TLS_CHANNEL_FOR_TEST_H_
#define ORVA_NET_TLS_CHANNEL_FOR_TEST_H_

#include <ostream>

#include "net/tls_channel.h"

inline void PrintTo(ETlsFailure failure, std::ostream* out) {
  static const char* const kNames[] = {"kNone",      "kUnavailable", "kWrongName", "kExpired",
                                       "kUntrusted", "kHandshake",   "kConnection", "kStopped"};
  const auto index = static_cast<size_t>(failure);
  *out << (index < sizeof kNames / sizeof kNames[0] ? kNames[index] : "?");
}

#endif  // ORVA_NET_TLS_CHANNEL_FOR_TEST_H_
