// The C++ runtime pieces the rename helper's Windows program brings itself.
//
// The helper is copied beside the installer and into the temporary folder,
// so it is kept small. The C++ library's own versions of the pieces below
// each pull in its exception machinery (the unwinder, the personality
// routine, the exception classes and their string copies) and its thread
// library: together most of the program. The helper throws and catches
// nothing, and its one thread does all the work, so these simpler
// versions do what the library's would in this program:
//   - memory that cannot be had ends the program (as an uncaught bad_alloc
//     would; the code is built without exceptions);
//   - the library's "throw" entry points for broken preconditions end it
//     too;
//   - function-local statics are guarded for a single thread.
// The file goes into the Windows program only (the _main suffix keeps it
// out of the tool's library, which the unit tests link: they run threads).
// Should the helper's code reach a library entry point not defined here,
// the library's own file is linked, and the clash of its definitions with
// these ones fails the link instead of going unnoticed.
#include <bits/functexcept.h>
#include <cxxabi.h>

#include <cstdlib>
#include <new>

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) std::abort();
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace std {

void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_bad_function_call() { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_system_error(int) { std::abort(); }

}  // namespace std

namespace __cxxabiv1 {

// The first byte of a guard says whether its static is made; with one
// thread nobody else can be making it meanwhile.
extern "C" int __cxa_guard_acquire(__guard* guard) {
  return *reinterpret_cast<char*>(guard) == 0 ? 1 : 0;
}
extern "C" void __cxa_guard_release(__guard* guard) { *reinterpret_cast<char*>(guard) = 1; }
extern "C" void __cxa_guard_abort(__guard*) {}

}  // namespace __cxxabiv1
