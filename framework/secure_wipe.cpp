#include "framework/secure_wipe.h"

#include <cstring>

namespace {

// Called through a volatile pointer: the compiler cannot know that it is
// memset, so it cannot drop a call whose stores nothing reads afterwards.
void* (*const volatile g_memset)(void*, int, size_t) = std::memset;

}  // namespace

void SecureWipe(void* data, size_t size) {
  if (data == nullptr || size == 0) return;
  g_memset(data, 0, size);
}

void SecureWipe(SString* text) {
  // Sole owner (a count of 1, or a locked block; the shared empty block has
  // no capacity): GetBuffer hands back the block in place, and the wipe
  // covers all of it, also bytes that a shorter later text left behind.
  const int refs = text->RefCount();
  if ((refs == 1 || refs < 0) && text->Capacity() > 0) {
    char* chars = text->GetBuffer(0);
    if (chars != nullptr) SecureWipe(chars, static_cast<size_t>(text->Capacity()) + 1);
    text->ReleaseBuffer(0);
  }
  text->Empty();
}
