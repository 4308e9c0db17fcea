// SVersion: the version of a product or fileset.
//
// A 32-bit packed-BCD value: the top byte holds the major version as two BCD
// digits, the next byte the minor version; the low 16 bits are zero in
// everything we produce. Versions compare as plain unsigned numbers, so 1.23
// (0x01230000) is older than 1.5 (0x01500000 when written "1.50", 0x01050000
// when written "1.5": the text keeps the digits, not their decimal value).
#ifndef ORVA_PACKLIST_VERSION_H_
#define ORVA_PACKLIST_VERSION_H_

#include <cstdint>

#include "framework/sstring.h"

using SVersion = uint32_t;

// "major.minor", each byte decoded from BCD and written in decimal without
// leading zeros: 0x01050000 gives "1.5", 0x01500000 "1.50", 0x12000000 "12.0".
SString VersionToText(SVersion version);

// Reads a version: leading white space is skipped, one or two decimal digits
// give the major byte (two digits: the first in the high nibble), then, when
// "." and a digit follow, one or two digits give the minor byte the same way.
// Anything else ends the value; no digit at the start gives 0.
SVersion VersionFromText(const char* text);

#endif  // ORVA_PACKLIST_VERSION_H_
