/*
 * Turns the raw platform facts gathered at start-up into the encoded values the rest of the
 * program reads: a BCD version word, the version text, a Windows name, a family CPU name, a
 * rounded clock and whole megabytes. TakeSystemStock asks the platform layer for facts, passes
 * them through EvaluateSystemFacts and stores the result in one process-wide SSystemValues, which
 * the accessor functions read; before that call they return the defaults. SCpuSpeedMeter holds the
 * clock measurement's arithmetic, so platform code only supplies timings. The Linux parsers turn
 * uname and /proc/cpuinfo text into the same facts the Windows calls give.
 */
#include "framework/sys_info.h"

#include <cstdlib>
#include <cstring>

#include "string_ids.h"

namespace {

// The oldest supported system: NT 3.51.
constexpr uint16_t kOldestSupported = 0x0351;

// Process-wide: what the system is does not change while the process runs.
SSystemValues& Values() {
  // A function-local static built on first use, so the accessors can run before TakeSystemStock
  // and see the defaults of SSystemValues.
  static SSystemValues values;
  return values;
}

// Two decimal digits packed into one byte, tens in the high nibble: 51 gives 0x51, and 123 is
// first reduced to 23, giving 0x23.
uint8_t Bcd(unsigned value) {
  value %= 100;
  return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

// Absolute difference in signed arithmetic, so the rounding comparisons work on either side of the
// target.
int64_t Distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

}  // namespace

// ---------------------------------------------------------------------------
// Encodings

uint16_t EncodeOsVersionWord(unsigned major, unsigned minor) {
  // Major 5, minor 1 gives 0x05 << 8 | 0x01 = 0x0501; with BCD parts the word compares in version
  // order, so 0x0351 < 0x0400.
  return static_cast<uint16_t>((Bcd(major) << 8) | Bcd(minor));
}

SString WindowsNameFor(bool ntFamily, unsigned major, unsigned minor) {
  SString name("Windows");
  if (ntFamily) {
    // Every NT major below 5 (3.51, 4.0) is plain "NT"; 5.2 and later fall through with no suffix.
    if (major < 5) {
      name += " NT";
    } else if (major == 5 && minor == 0) {
      name += " 2000";
    } else if (major == 5 && minor == 1) {
      name += " XP";
    }
  } else if (major == 4) {
    if (minor == 0) {
      name += " 95";
    } else if (minor == 10) {
      name += " 98";
    } else if (minor == 90) {
      name += " Me";
    }
  }
  return name;
}

SString OsVersionTextFor(uint16_t word) {
  unsigned majorTens = (word >> 12) & 0xF;
  unsigned majorUnits = (word >> 8) & 0xF;
  unsigned minorTens = (word >> 4) & 0xF;
  unsigned minorUnits = word & 0xF;
  SString text;
  // The major's tens digit is written only when nonzero, and so is the minor's units digit: 0x0410
  // gives "4.1", 0x0501 "5.01", 0x1000 "10.0".
  if (majorTens != 0) text += static_cast<char>('0' + majorTens);
  text += static_cast<char>('0' + majorUnits);
  text += '.';
  text += static_cast<char>('0' + minorTens);
  if (minorUnits != 0) text += static_cast<char>('0' + minorUnits);
  return text;
}

int32_t RoundCpuSpeed(int32_t mhz) {
  if (mhz < 0 || mhz > 975) return mhz;
  int32_t h = mhz / 100;
  int32_t r = mhz % 100;
  // First candidate, the nearest multiple of 50: for 451 (h 4, r 51) it is (8 + 76 / 50) * 50 =
  // 450.
  int32_t fifties = (2 * h + (r + 25) / 50) * 50;
  // Second candidate, the nearest of 0, 33, 66, 99 within the hundred: for 451 it is 400 + 2 * 33
  // = 466, 15 away against 450's 1, so 450 wins.
  int32_t thirds = 100 * h + ((r + 16) / 33) * 33;
  // Ties go to the multiple of 50, since only a strictly smaller distance picks the third.
  int32_t result = Distance(fifties, mhz) > Distance(thirds, mhz) ? thirds : fifties;
  // A third of 99 stands for the next hundred: 199 picks 199 (distance 0 against 200's 1) and
  // becomes 200.
  if (result % 100 == 99) ++result;
  return result;
}

SString CpuNameFor(bool ntFamily, unsigned architecture, unsigned level, unsigned processorType,
                   const SString& unchanged) {
  if (ntFamily) {
    switch (architecture) {
      case 0:
        // Intel is named by processor level; levels below 3 keep `unchanged`.
        if (level == 3) return "386";
        if (level == 4) return "486";
        if (level >= 5) return "Pentium";
        return unchanged;
      case 1:
        return "MIPS";
      case 2:
        return "Alpha";
      case 3:
        return "PPC";
      default:
        return unchanged;
    }
  }
  // Outside NT the architecture and level are ignored; only the processor type number counts.
  switch (processorType) {
    case 386:
      return "386";
    case 486:
      return "486";
    case 586:
      return "Pentium";
    default:
      return unchanged;
  }
}

uint32_t MegabytesRoundedUp(uint64_t bytes) {
  // Worked in 64 bits: on a machine with close to 4 GiB the 32-bit sum would
  // wrap and report almost nothing.
  uint64_t mb = (bytes + 0xFFFFFu) >> 20;
  // Clamped so that more than 2^32 - 1 megabytes give the top value instead of wrapping in the
  // narrowing cast.
  return mb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(mb);
}

// ---------------------------------------------------------------------------
// Clock measurement arithmetic

bool SCpuSpeedMeter::AddTrial(uint64_t cycles, uint64_t microseconds) {
  m_cycles += cycles;
  m_microseconds += microseconds;
  int64_t frequency = 0;
  // Cycles per microsecond is MHz, rounded half up; a trial with no elapsed time counts as 0 MHz
  // but still adds its cycles to the totals.
  if (microseconds != 0) frequency = static_cast<int64_t>((cycles + microseconds / 2) / microseconds);
  // The window starts as zeros; they are never judged, because agreement is tested only from the
  // third trial.
  m_last[0] = m_last[1];
  m_last[1] = m_last[2];
  m_last[2] = frequency;
  ++m_trials;
  // The cap is tested before agreement, so the twentieth trial ends the measurement whatever its
  // value.
  if (m_trials >= kMaxTrials) return true;
  if (m_trials < 3) return false;
  int64_t sum = m_last[0] + m_last[1] + m_last[2];
  for (int64_t f : m_last) {
    // Each of the last three must lie within 4/3 MHz of their mean: 500, 501, 500 passes, while
    // 500, 502, 500 fails at 3 * 502 - 1502 = 4.
    if (Distance(3 * f, sum) >= 4) return false;
  }
  return true;
}

int32_t SCpuSpeedMeter::SpeedMHz() const {
  if (m_microseconds == 0) return 0;
  // Tenths first, then half up: 2.49 gives 2, 2.5 gives 3.
  uint64_t tenths = m_cycles * 10 / m_microseconds;
  uint64_t mhz = (tenths + 5) / 10;
  return mhz > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(mhz);
}

// ---------------------------------------------------------------------------
// Taking stock

SSystemValues EvaluateSystemFacts(const SSystemFacts& facts, int32_t (*measure)()) {
  SSystemValues v;
  // Both parts are reduced once here so the version word and the Windows name see the same
  // numbers.
  unsigned major = facts.major % 100;
  unsigned minor = facts.minor % 100;
  v.versionWord = EncodeOsVersionWord(major, minor);
  v.version4OrLater = v.versionWord >= 0x0400;
  v.ntFamily = facts.ntFamily;
  // A successful font smoothing query counts only from version 4.0 on.
  v.fontSmoothingAvailable = v.version4OrLater && facts.fontSmoothingQueryOk;
  v.memoryMB = MegabytesRoundedUp(facts.physicalBytes);
  v.cpuName = CpuNameFor(v.ntFamily, facts.architecture, facts.level, facts.processorType, v.cpuName);
  int32_t mhz = facts.registryMHz;
  // Measuring runs only without a recorded clock and with a measuring function; either figure is
  // then rounded.
  if (mhz == 0 && measure != nullptr) mhz = measure();
  v.cpuMHz = RoundCpuSpeed(mhz);
  v.warnUnsupported = v.versionWord < kOldestSupported;
  // A name supplied by the platform wins; otherwise one is derived from the reduced version
  // numbers.
  v.osName = facts.osName.IsEmpty() ? WindowsNameFor(v.ntFamily, major, minor) : facts.osName;
  v.osVersionText = OsVersionTextFor(v.versionWord);
  return v;
}

bool TakeSystemStock() {
  SSystemFacts facts;
  GatherSystemFacts(&facts);
  // The values are stored before the warning, so they are readable while it shows.
  Values() = EvaluateSystemFacts(facts, MeasureCpuSpeedMHz);
  // Start-up goes on after the warning.
  if (Values().warnUnsupported) ShowStartupWarning(SString(kStrUnsupportedSystem), SString(kStrErrorCaption));
  return true;
}

uint16_t OsVersionWord() { return Values().versionWord; }
bool IsNtFamily() { return Values().ntFamily; }
bool IsVersion4OrLater() { return Values().version4OrLater; }
bool FontSmoothingAvailable() { return Values().fontSmoothingAvailable; }
uint32_t PhysicalMemoryMB() { return Values().memoryMB; }
const SString& CpuName() { return Values().cpuName; }
int32_t CpuSpeedMHz() { return Values().cpuMHz; }
const SString& OsName() { return Values().osName; }
const SString& OsVersionText() { return Values().osVersionText; }

// ---------------------------------------------------------------------------
// Linux sources

bool ParseKernelRelease(const char* release, unsigned* major, unsigned* minor) {
  if (release == nullptr) return false;
  const char* p = release;
  // A release that does not start with a digit is rejected and leaves both outputs untouched.
  if (*p < '0' || *p > '9') return false;
  unsigned ma = 0;
  while (*p >= '0' && *p <= '9') ma = ma * 10 + static_cast<unsigned>(*p++ - '0');
  unsigned mi = 0;
  // The minor is read only after a dot and is 0 without one: "4" gives 4 and 0, "3.10-rc1" gives 3
  // and 10.
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') mi = mi * 10 + static_cast<unsigned>(*p++ - '0');
  }
  *major = ma;
  *minor = mi;
  return true;
}

namespace {

// The value of a "key<blanks>: value" line when its key is `key`.
const char* ValueOf(const char* line, const char* lineEnd, const char* key) {
  size_t n = strlen(key);
  // The key must begin the line; only blanks may stand between it and the colon.
  if (static_cast<size_t>(lineEnd - line) < n || strncmp(line, key, n) != 0) return nullptr;
  const char* p = line + n;
  while (p < lineEnd && (*p == ' ' || *p == '\t')) ++p;
  if (p >= lineEnd || *p != ':') return nullptr;
  ++p;
  while (p < lineEnd && (*p == ' ' || *p == '\t')) ++p;
  // The result equals lineEnd when the value is empty.
  return p;
}

}  // namespace

void ParseCpuInfo(const char* text, unsigned* family, int32_t* mhz) {
  if (text == nullptr) return;
  const char* line = text;
  while (*line != 0) {
    const char* end = strchr(line, '\n');
    if (end == nullptr) end = line + strlen(line);
    // Processors are separated by blank lines, so only the first block is read.
    if (end == line) break;  // a blank line ends the first processor
    SString value;
    if (const char* v = ValueOf(line, end, "cpu family")) {
      value.Assign(v, static_cast<int>(end - v));
      uint32_t f = 0;
      // Outputs are written only when the text converts, so missing or unreadable entries leave
      // the caller's values; a later line with the same key overwrites an earlier one.
      if (value.ToUInt(&f)) *family = f;
    } else if (const char* m = ValueOf(line, end, "cpu MHz")) {
      value.Assign(m, static_cast<int>(end - m));
      double d = 0;
      // Rounded by adding 0.5 before truncation: 2593.906 gives 2594; negatives and values from
      // 2^31 - 1 up are skipped.
      if (value.ToDouble(&d) && d >= 0 && d < 2147483647.0) *mhz = static_cast<int32_t>(d + 0.5);
    }
    // The last line may lack a newline; end then points at the terminating zero.
    if (*end == 0) break;
    line = end + 1;
  }
}

unsigned ArchitectureForMachine(const char* machine) {
  if (machine == nullptr) return 0xFFFF;
  SString m(machine);
  // Intel names must match in full; the other families match by prefix, so "mips64" and "ppc64le"
  // count.
  const char* intel[] = {"x86_64", "amd64", "i386", "i486", "i586", "i686", "x86"};
  for (const char* name : intel) {
    if (m.CompareNoCase(name) == 0) return 0;
  }
  if (m.StartsWith("mips", false)) return 1;
  if (m.StartsWith("alpha", false)) return 2;
  if (m.StartsWith("ppc", false) || m.StartsWith("powerpc", false)) return 3;
  // 0xFFFF is also the default architecture of SSystemFacts, and CpuNameFor names it nowhere.
  return 0xFFFF;
}
