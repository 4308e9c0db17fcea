#include "framework/crash_seam.h"

#include <cstdlib>
#include <type_traits>

#include "framework/file_system.h"

namespace {

long g_left = 0;
file_system::Calls g_real;

// Counts one change; the last one allowed ends the process before it
// happens.
void Tick() {
  if (--g_left == 0) std::_Exit(kCrashExitStatus);
}

template <auto Member, typename Fn>
struct Counted;
template <auto Member, typename R, typename... Args>
struct Counted<Member, R (*)(Args...)> {
  static R Call(Args... args) {
    Tick();
    return (g_real.*Member)(args...);
  }
};

template <auto Member>
void Count(file_system::Calls* calls) {
  using Fn = std::remove_reference_t<decltype(calls->*Member)>;
  calls->*Member = &Counted<Member, Fn>::Call;
}

// Opening a file to read changes nothing.
file_system::FileHandle* OpenFile(const char* path, file_system::OpenMode mode) {
  if (mode != file_system::OpenMode::kRead) Tick();
  return g_real.openFile(path, mode);
}

}  // namespace

void ArmCrashSeam(long n) {
  if (n <= 0) return;
  file_system::Calls& calls = file_system::SystemCalls();
  if (g_left <= 0) g_real = calls;
  g_left = n;
  using C = file_system::Calls;
  Count<&C::deleteFile>(&calls);
  Count<&C::removeFolder>(&calls);
  Count<&C::createFolder>(&calls);
  Count<&C::createNewFile>(&calls);
  Count<&C::moveItem>(&calls);
  Count<&C::replaceWithNewFile>(&calls);
  Count<&C::setReadOnly>(&calls);
  Count<&C::setHidden>(&calls);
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
  const char* text = std::getenv(kCrashSeamVariable);
  if (text == nullptr || *text == '\0') return;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end != nullptr && *end == '\0') ArmCrashSeam(n);
}
