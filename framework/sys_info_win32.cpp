/*
 * Fills SSystemFacts on Windows from GetVersion, GlobalMemoryStatus, GetSystemInfo and the
 * processor's registry key, and measures the clock against the time-stamp counter when no recorded
 * figure exists. It also shows the start-up message box and reports screen depth and font
 * smoothing. FontSmoothingOn and TurnFontSmoothingOn read the stored availability, so they act
 * only after TakeSystemStock has run.
 */
#include <windows.h>

#include <cpuid.h>
#include <x86intrin.h>

#include <cstring>

#include "framework/sys_info.h"
#include "framework/wide_text_win32.h"

namespace {

constexpr UINT kGetFontSmoothing = 74;  // SPI_GETFONTSMOOTHING
constexpr UINT kSetFontSmoothing = 75;  // SPI_SETFONTSMOOTHING

bool QueryFontSmoothing(BOOL* on) {
  *on = FALSE;
  // GatherSystemFacts records only whether this call succeeds; the setting itself matters only to
  // FontSmoothingOn.
  return SystemParametersInfoA(kGetFontSmoothing, 0, on, 0) != FALSE;
}

// The processor's recorded clock, 0 when the value is missing or no number.
int32_t RegistryMHz() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0,
                    KEY_READ, &key) != ERROR_SUCCESS) {
    return 0;
  }
  BYTE data[8] = {0};
  DWORD size = sizeof(data);
  DWORD type = 0;
  int32_t mhz = 0;
  // Only a REG_DWORD value is used; any other type or a failed read leaves 0, and
  // EvaluateSystemFacts then falls back to measuring.
  if (RegQueryValueExA(key, "~Mhz", nullptr, &type, data, &size) == ERROR_SUCCESS &&
      type == REG_DWORD) {
    DWORD value = 0;
    memcpy(&value, data, sizeof(value));
    mhz = static_cast<int32_t>(value);
  }
  RegCloseKey(key);
  return mhz;
}

bool HasTimeStampCounter() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;  // no CPUID at all
  return (d & (1u << 4)) != 0;                            // TSC feature bit
}

int64_t Counter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

}  // namespace

void GatherSystemFacts(SSystemFacts* facts) {
  DWORD version = GetVersion();
  // GetVersion packs the major in the low byte and the minor in the next, and sets the top bit
  // outside the NT family.
  facts->major = version & 0xFF;
  facts->minor = (version >> 8) & 0xFF;
  facts->ntFamily = (version & 0x80000000u) == 0;
  // Queried only from version 4.0 on, matching the condition EvaluateSystemFacts applies.
  if (EncodeOsVersionWord(facts->major, facts->minor) >= 0x0400) {
    BOOL on = FALSE;
    facts->fontSmoothingQueryOk = QueryFontSmoothing(&on);
  }

  MEMORYSTATUS memory;
  memset(&memory, 0, sizeof(memory));
  memory.dwLength = sizeof(memory);
  GlobalMemoryStatus(&memory);
  facts->physicalBytes = memory.dwTotalPhys;

  SYSTEM_INFO system;
  memset(&system, 0, sizeof(system));
  GetSystemInfo(&system);
  facts->architecture = system.wProcessorArchitecture;
  facts->level = system.wProcessorLevel;
  facts->processorType = system.dwProcessorType;

  facts->registryMHz = RegistryMHz();
}

int32_t MeasureCpuSpeedMHz() {
  if (!HasTimeStampCounter()) return 0;
  LARGE_INTEGER frequency;
  if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return 0;
  const uint64_t ticksPerSecond = static_cast<uint64_t>(frequency.QuadPart);

  SCpuSpeedMeter meter;
  HANDLE thread = GetCurrentThread();
  for (;;) {
    int64_t start = Counter();
    int priority = GetThreadPriority(thread);
    // Raised priority keeps the thread from being preempted between counter and time-stamp reads;
    // the old priority is restored after each trial.
    if (priority != THREAD_PRIORITY_ERROR_RETURN) SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    // Settle on a tick boundary, then time 1000 ticks against the stamps.
    int64_t now = start;
    uint64_t stamp1 = 0;
    // Each stamp is taken right after a counter read, so both ends of the timed span sit next to a
    // tick.
    while (now - start < 50) {
      now = Counter();
      stamp1 = __rdtsc();
    }
    start = now;
    uint64_t stamp2 = stamp1;
    while (now - start < 1000) {
      now = Counter();
      stamp2 = __rdtsc();
    }
    if (priority != THREAD_PRIORITY_ERROR_RETURN) SetThreadPriority(thread, priority);
    uint64_t ticks = static_cast<uint64_t>(now - start);
    // Counter ticks to microseconds, rounded: at 10,000,000 ticks per second, 1000 ticks give 100
    // microseconds.
    uint64_t micros = (ticks * 1000000u + ticksPerSecond / 2) / ticksPerSecond;
    if (meter.AddTrial(stamp2 - stamp1, micros)) break;
  }
  return meter.SpeedMHz();
}

void ShowStartupWarning(const SString& text, const SString& caption) {
  MessageBoxW(nullptr, Wide(text).c_str(), Wide(caption).c_str(), MB_OK);
}

int ScreenColourDepth() {
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return 0;
  // A memory DC created compatible with the screen reports the screen's format: bits per pixel
  // times planes.
  int depth = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
  DeleteDC(dc);
  return depth;
}

bool FontSmoothingOn() {
  if (!FontSmoothingAvailable()) return false;
  BOOL on = FALSE;
  return QueryFontSmoothing(&on) && on != FALSE;
}

void TurnFontSmoothingOn() {
  // A uiParam of 1 turns smoothing on; with no flags the change is not written to the user
  // profile.
  if (FontSmoothingAvailable()) SystemParametersInfoA(kSetFontSmoothing, 1, nullptr, 0);
}
