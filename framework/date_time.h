// SDateTime: dates as the pack list format keeps them.
//
// An unsigned 32-bit count of seconds since 1904-01-01 00:00:00 local time.
// The calendar arithmetic here is pure (no time zone); the conversions from
// and to the system's clock go through local time.
#ifndef ORVA_FRAMEWORK_DATE_TIME_H_
#define ORVA_FRAMEWORK_DATE_TIME_H_

#include <cstdint>

using SDateTime = uint32_t;

struct SDateFields {
  int year = 1904;  // 1904 ... 2040
  int month = 1;    // 1 ... 12
  int day = 1;      // 1 ... 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Calendar fields of a date; always succeeds for every 32-bit value.
SDateFields DateTimeToFields(SDateTime date);
// The date of calendar fields; false when they are out of range or the
// result does not fit in 32 bits.
bool FieldsToDateTime(const SDateFields& fields, SDateTime* date);

// Conversions against the system clock (seconds since 1970-01-01 UTC), through
// the local time zone. False when the value cannot be represented.
bool UnixTimeToDateTime(int64_t unixSeconds, SDateTime* date);
bool DateTimeToUnixTime(SDateTime date, int64_t* unixSeconds);

// The current local time.
SDateTime CurrentDateTime();

#endif  // ORVA_FRAMEWORK_DATE_TIME_H_
