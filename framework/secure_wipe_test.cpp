#include "framework/secure_wipe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A base allocator that checks, before freeing a block, that it holds
// nothing but zeros, and counts the blocks it saw.
template <typename T>
struct CheckingAllocator : std::allocator<T> {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = CheckingAllocator<U>;
  };
  CheckingAllocator() = default;
  template <typename U>
  CheckingAllocator(const CheckingAllocator<U>&) {}  // NOLINT

  static int freed;
  static int dirty;
  void deallocate(T* block, size_t count) {
    ++freed;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(block);
    for (size_t i = 0; i < count * sizeof(T); ++i) {
      if (bytes[i] != 0) {
        ++dirty;
        break;
      }
    }
    std::allocator<T>::deallocate(block, count);
  }
};
template <typename T>
int CheckingAllocator<T>::freed = 0;
template <typename T>
int CheckingAllocator<T>::dirty = 0;

TEST(SecureWipeTest, WipingAllocatorClearsEveryBlockItFrees) {
  using Checked = CheckingAllocator<char>;
  Checked::freed = 0;
  Checked::dirty = 0;
  {
    std::vector<char, SWipingAllocator<char, Checked>> secret;
    // Growth frees the outgrown blocks, each holding a copy of the secret.
    for (int i = 0; i < 1000; ++i) secret.push_back(static_cast<char>('a' + i % 26));
  }
  EXPECT_GT(Checked::freed, 3);
  EXPECT_EQ(0, Checked::dirty);
}

TEST(SecureWipeTest, WipesAStringItAloneOwnsAndLetsASharedOneGo) {
  // Not the only owner: the other one still reads the text.
  SString alone("open sesame");
  SString shared = alone;
  SecureWipe(&shared);
  EXPECT_STREQ("", shared);
  EXPECT_STREQ("open sesame", alone);

  // The only owner: the bytes are zero before the block goes. Seen through
  // a locked string, which keeps its block when it is emptied.
  SString locked("hunter2");
  char* bytes = locked.LockBuffer();
  SecureWipe(&locked);
  EXPECT_STREQ("", locked);
  EXPECT_EQ(std::string(8, '\0'), std::string(bytes, 8));
  locked.UnlockBuffer();
}

TEST(SecureWipeTest, WipesRawBytes) {
  char bytes[] = "secret";
  SecureWipe(bytes, sizeof bytes);
  EXPECT_EQ(std::string(sizeof bytes, '\0'), std::string(bytes, sizeof bytes));
  SecureWipe(nullptr, 5);  // nothing to do
}

}  // namespace
