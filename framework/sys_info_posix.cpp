#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cstdio>
#include <string>

#include "framework/sys_info.h"

namespace {

// The start of a text file (the first processor of /proc/cpuinfo is near the
// top; the whole file can be long on machines with many cores).
std::string ReadHead(const char* path, size_t limit) {
  std::string text;
  FILE* f = fopen(path, "r");
  if (f == nullptr) return text;
  text.resize(limit);
  size_t n = fread(&text[0], 1, limit, f);
  fclose(f);
  text.resize(n);
  return text;
}

// The highest clock of processor 0 in MHz from cpufreq, 0 when unknown.
int32_t CpufreqMHz() {
  std::string text = ReadHead("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", 64);
  SString khz(text.c_str());
  khz.TrimRight();
  uint32_t value = 0;
  if (!khz.ToUInt(&value)) return 0;
  return static_cast<int32_t>((value + 500) / 1000);
}

}  // namespace

void GatherSystemFacts(SSystemFacts* facts) {
  // Linux counts as the NT family: one kernel, full 32-bit services.
  facts->ntFamily = true;
  struct utsname names;
  if (uname(&names) == 0) {
    ParseKernelRelease(names.release, &facts->major, &facts->minor);
    facts->architecture = ArchitectureForMachine(names.machine);
    facts->osName = names.sysname;
  }
  struct sysinfo info;
  if (sysinfo(&info) == 0) {
    facts->physicalBytes = static_cast<uint64_t>(info.totalram) * (info.mem_unit == 0 ? 1 : info.mem_unit);
  }
  std::string cpuinfo = ReadHead("/proc/cpuinfo", 64 * 1024);
  ParseCpuInfo(cpuinfo.c_str(), &facts->level, &facts->registryMHz);
  if (facts->registryMHz == 0) facts->registryMHz = CpufreqMHz();
}

// The figures above are all Linux offers; there is no clock of its own to
// measure here.
int32_t MeasureCpuSpeedMHz() { return 0; }

void ShowStartupWarning(const SString& text, const SString& caption) {
  fprintf(stderr, "%s %s\n", caption.c_str(), text.c_str());
}

// A text-mode program has no screen of its own and no font smoothing.
int ScreenColourDepth() { return 0; }
bool FontSmoothingOn() { return false; }
void TurnFontSmoothingOn() {}
