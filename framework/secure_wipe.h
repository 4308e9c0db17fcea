// Wiping secrets (passwords, credentials headers) out of memory before it is
// freed or reused.
//
// A plain memset of a buffer that is about to be freed is a dead store that
// an optimiser may drop; SecureWipe writes through a pointer the compiler
// cannot see through, so the bytes are cleared. SWipingAllocator wipes every
// block it hands back, so a growing container leaves no copy of its contents
// in the blocks it outgrew; SSecretBytes is such a container for request
// text that carries credentials.
#ifndef ORVA_FRAMEWORK_SECURE_WIPE_H_
#define ORVA_FRAMEWORK_SECURE_WIPE_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "framework/sstring.h"

// Sets `size` bytes at `data` to zero, in a way that is never optimised away.
void SecureWipe(void* data, size_t size);

// Wipes the characters of `text` when it is their only owner, then empties
// it. A block that other strings still share is only let go: its last owner
// decides what becomes of it.
void SecureWipe(SString* text);

// An allocator that wipes each block before handing it back to `Base`.
template <typename T, typename Base = std::allocator<T>>
class SWipingAllocator : public Base {
 public:
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = SWipingAllocator<U, typename std::allocator_traits<Base>::template rebind_alloc<U>>;
  };

  SWipingAllocator() = default;
  template <typename U, typename B>
  SWipingAllocator(const SWipingAllocator<U, B>& other) : Base(other) {}  // NOLINT: allocator conversion

  void deallocate(T* block, size_t count) {
    SecureWipe(block, count * sizeof(T));
    Base::deallocate(block, count);
  }
};

template <typename T, typename B, typename U, typename C>
bool operator==(const SWipingAllocator<T, B>&, const SWipingAllocator<U, C>&) {
  return true;
}

// Bytes that may hold a secret: wiped whenever the vector frees a block
// (growth, destruction). A vector keeps no bytes inside the object itself,
// unlike a short std::string.
using SSecretBytes = std::vector<char, SWipingAllocator<char>>;

// Appends `text` to `out`.
inline void AppendSecret(SSecretBytes* out, const char* text, size_t count) { out->insert(out->end(), text, text + count); }

#endif  // ORVA_FRAMEWORK_SECURE_WIPE_H_
