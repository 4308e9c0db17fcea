// The static guards the rename helper's Windows program brings itself,
// beside the memory and "throw" pieces it shares with the installer
// (framework/lean_runtime_win32_main.cpp).
//
// The helper is copied beside the installer and into the temporary folder,
// so it is kept small. The library's guards pull in its thread library and
// exception machinery; the helper's one thread does all the work, so a
// function-local static is guarded for a single thread.
// The file goes into the Windows program only (the _main suffix keeps it
// out of the tool's library, which the unit tests link: they run threads).
// Should the helper's code reach a library entry point not defined here or
// there, the library's own file is linked, and the clash of its
// definitions with these ones fails the link instead of going unnoticed.
#include <cxxabi.h>

namespace __cxxabiv1 {

// The first byte of a guard says whether its static is made; with one
// thread nobody else can be making it meanwhile.
extern "C" int __cxa_guard_acquire(__guard* guard) {
  return *reinterpret_cast<char*>(guard) == 0 ? 1 : 0;
}
extern "C" void __cxa_guard_release(__guard* guard) { *reinterpret_cast<char*>(guard) = 1; }
extern "C" void __cxa_guard_abort(__guard*) {}

}  // namespace __cxxabiv1
