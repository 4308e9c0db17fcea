/*
 * Arms the crash seam by replacing entries of the process-wide file_system call table with
 * counting wrappers. Each wrapper ticks a shared countdown, then forwards to the real function
 * saved in g_real. Counted is instantiated once per member pointer, so each wrapper knows which
 * real member it forwards to and whether it counts as a rename. ArmCrashSeamFromEnvironment parses
 * the variable and hands the number to ArmCrashSeam.
 */
#include "framework/crash_seam.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "framework/file_system.h"

namespace {

// Process-wide: the seam counts the file changes of the whole process,
// which a crash ends at once.
long g_left = 0;
bool g_renamesOnly = false;
file_system::Calls g_real;

// Counts one change; the last one allowed ends the process before it
// happens.
void Tick(bool rename) {
  // With renamesOnly set, other changes are forwarded without using up the count.
  if (g_renamesOnly && !rename) return;
  // The exit comes before the real call, so the Nth change never happens. For example, with n = 3
  // the first two changes pass and the third exits.
  if (--g_left == 0) std::_Exit(kCrashExitStatus);
}

template <auto Member, bool Rename, typename Fn>
struct Counted;
template <auto Member, bool Rename, typename R, typename... Args>
struct Counted<Member, Rename, R (*)(Args...)> {
  static R Call(Args... args) {
    Tick(Rename);
    return (g_real.*Member)(args...);
  }
};

template <auto Member, bool Rename = false>
void Count(file_system::Calls* calls) {
  using Fn = std::remove_reference_t<decltype(calls->*Member)>;
  calls->*Member = &Counted<Member, Rename, Fn>::Call;
}

// Opening a file to read changes nothing.
file_system::FileHandle* OpenFile(const char* path, file_system::OpenMode mode) {
  // Opening to write or create counts as a change.
  if (mode != file_system::OpenMode::kRead) Tick(false);
  return g_real.openFile(path, mode);
}

}  // namespace

void ArmCrashSeam(long n, bool renamesOnly) {
  if (n <= 0) return;
  file_system::Calls& calls = file_system::SystemCalls();
  // A second arming keeps the table saved by the first. Copying it now would store the counting
  // wrappers as the real calls, and every wrapper would then call itself.
  if (g_left <= 0) g_real = calls;
  g_left = n;
  g_renamesOnly = renamesOnly;
  using C = file_system::Calls;
  Count<&C::deleteFile>(&calls);
  Count<&C::removeFolder>(&calls);
  Count<&C::createFolder>(&calls);
  Count<&C::createNewFile>(&calls);
  // Renames pass Rename = true, so they still count when renamesOnly is set.
  Count<&C::moveItem, true>(&calls);
  Count<&C::replaceWithNewFile, true>(&calls);
  Count<&C::setReadOnly>(&calls);
  Count<&C::setHidden>(&calls);
  Count<&C::setPermissions>(&calls);
  Count<&C::copyTimesAndAttributes>(&calls);
  Count<&C::setDates>(&calls);
  Count<&C::writeFile>(&calls);
  Count<&C::flushFile>(&calls);
  Count<&C::syncFile>(&calls);
  Count<&C::truncateFile>(&calls);
  Count<&C::closeFile>(&calls);
  Count<&C::syncFolder>(&calls);
  Count<&C::syncVolumeOf>(&calls);
  calls.openFile = &OpenFile;
}

void ArmCrashSeamFromEnvironment() {
#if ORVA_TEST_HOOKS
  const char* text = std::getenv(kCrashSeamVariable);
  if (text == nullptr || *text == '\0') return;
  constexpr char kRenames[] = "rename:";
  // For example, "rename:2" sets renamesOnly, and the number is parsed from "2".
  const bool renamesOnly = std::strncmp(text, kRenames, sizeof kRenames - 1) == 0;
  if (renamesOnly) text += sizeof kRenames - 1;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  // Trailing characters reject the value, as with "5x"; a number of 0 or below is ignored by
  // ArmCrashSeam.
  if (end != text && *end == '\0') ArmCrashSeam(n, renamesOnly);
#endif
}
