// System information: what the machine is, taken stock of once at start-up.
//
// TakeSystemStock() runs before the application object exists and fills
// process-wide values that are only read afterwards: the pack list reader
// compares the OS version word with version conditions, the HTTP client names
// the OS in its User-Agent and the package server exchange reports the CPU in
// its User-Hardware header.
//
// The encodings are the same on every platform: the OS version word is BCD
// (major in the high byte, minor in the low byte, two decimal digits each:
// Windows 98 = 0x0410, XP = 0x0501), the CPU speed is rounded to a marketing
// figure, the CPU name is a family name ("386", "486", "Pentium", "MIPS",
// "Alpha", "PPC"). Windows reads GetVersion, GlobalMemoryStatus, GetSystemInfo
// and the processor's "~Mhz" registry value (measuring the clock when that is
// missing). Linux reads uname (release "6.1.0" is major 6, minor 1; the NT
// flag is set), sysinfo and /proc/cpuinfo, and names the OS after uname's
// system name ("Linux").
#ifndef ORVA_FRAMEWORK_SYS_INFO_H_
#define ORVA_FRAMEWORK_SYS_INFO_H_

#include <cstdint>

#include "framework/sstring.h"

// Takes stock of the system and stores the values below; shows the start-up
// warning (string 5999) on a system older than NT 3.51. Always true.
bool TakeSystemStock();

// ---- The values (initial values until TakeSystemStock has run) ----
uint16_t OsVersionWord();           // 0
bool IsNtFamily();                  // false
bool IsVersion4OrLater();           // false: word >= 0x0400
bool FontSmoothingAvailable();      // false
uint32_t PhysicalMemoryMB();        // 0, rounded up to whole megabytes
const SString& CpuName();           // "???"
int32_t CpuSpeedMHz();              // 0, rounded by RoundCpuSpeed
const SString& OsName();            // "???", e.g. "Windows XP"
const SString& OsVersionText();     // "?.?", e.g. "5.01"

// ---- Screen and font smoothing ----
// Bits per pixel times colour planes of the screen (0 without a screen).
int ScreenColourDepth();
// Whether font smoothing is on; false when it is not available.
bool FontSmoothingOn();
// Turns font smoothing on, when available.
void TurnFontSmoothingOn();

// ---- Pure encodings, usable on their own ----
// The BCD version word; each part is first reduced modulo 100.
uint16_t EncodeOsVersionWord(unsigned major, unsigned minor);
// "Windows" with the suffix of the family and version (" NT", " 2000", " XP";
// " 95", " 98", " Me"), or no suffix.
SString WindowsNameFor(bool ntFamily, unsigned major, unsigned minor);
// "4.1" for 0x0410, "5.01" for 0x0501, "10.0" for 0x1000.
SString OsVersionTextFor(uint16_t word);
// Rounds a clock figure of 975 MHz or less to the nearer of the nearest
// multiple of 50 and the nearest third of the hundred (ties to the multiple
// of 50); a result ending in 99 is raised by one. Larger figures stay.
int32_t RoundCpuSpeed(int32_t mhz);
// The family name for a processor, or `unchanged` when the tables do not name
// it. The NT family chooses by architecture (0 Intel, by level 3/4/5+; 1 MIPS,
// 2 Alpha, 3 PPC); other systems choose by processor type (386, 486, 586).
SString CpuNameFor(bool ntFamily, unsigned architecture, unsigned level, unsigned processorType,
                   const SString& unchanged);
// Total physical bytes to megabytes, rounded up.
uint32_t MegabytesRoundedUp(uint64_t bytes);

// The clock measurement's arithmetic: trials of (time-stamp cycles, elapsed
// microseconds) are added until the last three agree, or 20 have run.
class SCpuSpeedMeter {
 public:
  static constexpr int kMaxTrials = 20;
  // Adds one trial; true when the measurement is complete.
  bool AddTrial(uint64_t cycles, uint64_t microseconds);
  // Total cycles / total microseconds, rounded half up (0 without time).
  int32_t SpeedMHz() const;
  int Trials() const { return m_trials; }

 private:
  uint64_t m_cycles = 0;
  uint64_t m_microseconds = 0;
  int64_t m_last[3] = {0, 0, 0};  // frequencies of the last three trials
  int m_trials = 0;
};

// ---- The platform layer ----
// Raw facts as the platform gives them; the portable code encodes them.
struct SSystemFacts {
  unsigned major = 0;            // OS version, before the modulo-100 step
  unsigned minor = 0;
  bool ntFamily = false;
  bool fontSmoothingQueryOk = false;
  uint64_t physicalBytes = 0;
  unsigned architecture = 0xFFFF;  // processor architecture, 0 = Intel
  unsigned level = 0;              // processor level (family)
  unsigned processorType = 0;      // 386, 486, 586 on systems outside NT
  int32_t registryMHz = 0;         // the recorded clock, 0 when none
  SString osName;                  // set by platforms that name themselves
};

// The values TakeSystemStock stores, computed from facts alone. `measure`
// gives the clock when the facts hold none (may be null: 0).
struct SSystemValues {
  uint16_t versionWord = 0;
  bool ntFamily = false;
  bool version4OrLater = false;
  bool fontSmoothingAvailable = false;
  uint32_t memoryMB = 0;
  SString cpuName = "???";
  int32_t cpuMHz = 0;
  SString osName = "???";
  SString osVersionText = "?.?";
  bool warnUnsupported = false;  // word below 0x0351
};
SSystemValues EvaluateSystemFacts(const SSystemFacts& facts, int32_t (*measure)());

// Implemented once per platform (sys_info_posix.cpp, sys_info_win32.cpp).
void GatherSystemFacts(SSystemFacts* facts);
int32_t MeasureCpuSpeedMHz();
void ShowStartupWarning(const SString& text, const SString& caption);

// Linux sources, parsed from their text so that they can be tested:
// "6.1.0-18-amd64" gives 6 and 1; false when no major number leads.
bool ParseKernelRelease(const char* release, unsigned* major, unsigned* minor);
// The "cpu family" and "cpu MHz" of the first processor in /proc/cpuinfo
// text; each is left alone when missing. MHz is rounded to the nearest.
void ParseCpuInfo(const char* text, unsigned* family, int32_t* mhz);
// The architecture number for uname's machine name ("x86_64", "i686" -> 0,
// "mips*" -> 1, "alpha" -> 2, "ppc*" -> 3, others 0xFFFF).
unsigned ArchitectureForMachine(const char* machine);

#endif  // ORVA_FRAMEWORK_SYS_INFO_H_
