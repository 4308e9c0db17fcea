// What the rename helper's tests share: a hand-off list of this user's own.
#ifndef ORVA_TOOLS_RENAME_RENAME_TEST_SUPPORT_FOR_TEST_H_
#define ORVA_TOOLS_RENAME_RENAME_TEST_SUPPORT_FOR_TEST_H_

#include <gtest/gtest.h>

#include <string>

#include "framework/file_spec.h"
#include "framework/stream.h"

namespace rename_test {

// A list named `name` in the private hand-off folder, created as the
// installer creates its own.
inline std::string MakeHandOffList(const char* name) {
  SFileSpec folder;
  EXPECT_TRUE(folder.GetSpecialFolder(SFileSpec::kHandOffFolder));
  const SString path = folder.GetPath() + name;
  SFileStream stream;
  EXPECT_TRUE(stream.Open(path, SFileStream::kCreatePrivate));
  stream.WriteText("<product code=\"x\">");
  EXPECT_TRUE(stream.Close());
  return path.c_str();
}

}  // namespace rename_test

#endif  // ORVA_TOOLS_RENAME_RENAME_TEST_SUPPORT_FOR_TEST_H_
