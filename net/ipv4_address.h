// Numeric IPv4 host names, read the same way on every build.
//
// The C libraries disagree on what a numeric address is: inet_aton accepts
// "127.1", octal and hexadecimal parts and stops at the first blank, so that
// "127.0.0.1 junk" passes; inet_addr differs again between systems. The
// client reads only the exact dotted quad - four decimal numbers from 0 to
// 255 without leading zeros, separated by single dots, nothing before or
// after - and never hands a name that looks numeric to the name lookup,
// which would read it with the library's looser rules.
#ifndef ORVA_NET_IPV4_ADDRESS_H_
#define ORVA_NET_IPV4_ADDRESS_H_

#include <cstdint>

// An exact dotted quad; the address in host byte order.
bool ParseDottedQuad(const char* text, uint32_t* address);

// Whether `host` is meant as a number rather than a name: its last label
// (after the last dot, a trailing dot ignored) is all decimal digits or
// "0x" followed by hexadecimal digits. No top-level domain looks like that.
bool LooksLikeNumericHost(const char* host);

#endif  // ORVA_NET_IPV4_ADDRESS_H_
