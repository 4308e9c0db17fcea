// The memory and "throw" pieces of the C++ runtime that the shipped
// Windows programs (Updater.exe, rename.exe) bring themselves.
//
// The C++ library's own versions of these pull in its exception machinery:
// the unwinder and its tables, the personality routine, the exception
// classes and the string implementations they copy their messages with
// (most of a small program). The programs are built without exceptions and
// throw and catch nothing, so these versions do what the library's would
// there:
//   - memory that cannot be had ends the program (as an uncaught bad_alloc
//     would); the nothrow forms return nullptr;
//   - the library's "throw" entry points for broken preconditions and
//     failed system calls end it too (the exception would reach no handler).
// Each program adds what else it needs in a file of its own (static guards
// for one thread or for many; the installer's clocks and condition
// variable). The file goes into the programs only (the _main suffix keeps
// it out of the layers' libraries, which the unit tests link with the
// library's runtime). Should a program reach a library entry point not
// defined here, the library's own file is linked, and the clash of its
// definitions with these ones fails the link instead of going unnoticed.
#include <bits/functexcept.h>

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
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace std {

void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_bad_function_call() { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_system_error(int) { std::abort(); }

}  // namespace std
