// Failures of the file system calls reach the callers that lose data when
// they are missed: the stream's sticky flag, the renamer, the archive's
// last cut.
#include "framework/file_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/file_faults_for_test.h"
#include "framework/file_spec.h"
#include "framework/stream.h"
#include "tests/test_util.h"

namespace {

// A failed write is expected to make the stream refuse all later writes and report the failure
// again on Close. Only the bytes written before the fault may reach the file.
TEST(FileSystemTest, AFailingWriteSetsTheStreamsStickyFlag) {
  testutil::ScratchDir dir;
  const std::string path = dir.Join("out.bin");
  SFileFaults faults;
  SFileStream out;
  ASSERT_TRUE(out.Open(path.c_str(), SFileStream::kWrite));
  EXPECT_TRUE(out.WriteText("kept"));
  faults.FailNth(SFileFaults::kWriteFile, 1);
  EXPECT_FALSE(out.WriteText("lost"));
  EXPECT_TRUE(out.Failed());
  EXPECT_FALSE(out.WriteText("after")) << "the flag stays";
  // The third WriteText adds no call, so the count is still two.
  EXPECT_EQ(faults.Count(SFileFaults::kWriteFile), 2) << "nothing after the failure is tried";
  EXPECT_FALSE(out.Close()) << "closing reports the earlier failure";
  EXPECT_EQ(testutil::ReadFile(path), "kept");
}

// Each call a file stream makes, failing, shows in Failed() and in the
// result of the operation that made it.
TEST(FileSystemTest, EveryFileCallFailureReachesTheStream) {
  // Each case pairs one faulted operation with a stream action that is expected to hit it. A fresh
  // scratch file and stream per case keep one case's sticky flag from leaking into the next.
  const struct Case {
    const char* name;
    SFileFaults::Operation op;
    // Works on a stream open for reading and writing over "abc"; answers
    // the operation's result.
    std::function<bool(SFileStream*)> act;
  } cases[] = {
      {"write", SFileFaults::kWriteFile, [](SFileStream* s) { return s->WriteText("x"); }},
      {"read", SFileFaults::kReadFile, [](SFileStream* s) {
         char b[2];
         return s->Read(b, 2);
       }},
      {"flush", SFileFaults::kFlushFile, [](SFileStream* s) { return s->Flush(); }},
      {"seek", SFileFaults::kSeekFile, [](SFileStream* s) { return s->Seek(1); }},
      {"position", SFileFaults::kTellFile, [](SFileStream* s) { return s->Position() >= 0; }},
      {"length", SFileFaults::kFileLength, [](SFileStream* s) { return s->Length() >= 0; }},
      {"length flushes", SFileFaults::kFlushFile, [](SFileStream* s) { return s->Length() >= 0; }},
      {"truncate", SFileFaults::kTruncateFile, [](SFileStream* s) { return s->Truncate(1); }},
      {"close", SFileFaults::kCloseFile, [](SFileStream* s) { return s->Close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::ScratchDir dir;
    const std::string path = dir.WriteFile("f.bin", "abc");
    SFileStream stream;
    ASSERT_TRUE(stream.Open(path.c_str(), SFileStream::kReadWrite));
    SFileFaults faults;
    // Only the first call of the chosen operation fails. Setting the fault after Open leaves Open
    // itself unaffected.
    faults.FailNth(c.op, 1, true);
    EXPECT_FALSE(c.act(&stream));
    EXPECT_TRUE(stream.Failed());
    // Exactly one failure is expected, so the action must not retry the call.
    EXPECT_EQ(faults.Failures(c.op), 1);
  }
  // Open is checked apart from the loop because its failure comes before any open stream exists.
  // The faulted open is expected to leave no file behind.
  testutil::ScratchDir dir;
  SFileFaults faults;
  faults.FailNth(SFileFaults::kOpenFile, 1);
  SFileStream stream;
  EXPECT_FALSE(stream.Open(dir.Join("new.bin").c_str(), SFileStream::kWrite));
  EXPECT_TRUE(stream.Failed());
  EXPECT_FALSE(testutil::FileExists(dir.Join("new.bin")));
}

TEST(FileSystemTest, AFailingRenameReachesItsCaller) {
  testutil::ScratchDir dir;
  const std::string path = dir.WriteFile("old.txt", "data");
  SFileSpec file(path.c_str());
  SFileFaults faults;
  faults.FailNth(SFileFaults::kMoveItem, 1);
  EXPECT_FALSE(file.Rename("new.txt"));
  // A failed rename must leave both the path and the name held by the SFileSpec unchanged.
  EXPECT_EQ(std::string(file.GetPath()), path) << "the reference keeps its name";
  EXPECT_EQ(std::string(file.GetName()), "old.txt");
  EXPECT_EQ(testutil::ReadFile(path), "data");
  EXPECT_FALSE(testutil::FileExists(dir.Join("new.txt")));
  // The next one goes through.
  EXPECT_TRUE(file.Rename("new.txt"));
  // The fault was spent on the first call, so the second rename reaches the real call.
  EXPECT_EQ(testutil::ReadFile(dir.Join("new.txt")), "data");
}

TEST(FileSystemTest, FailsOnlyTheChosenCall) {
  testutil::ScratchDir dir;
  SFileFaults faults;
  // Only the second folder creation, the one for "b", fails.
  faults.FailNth(SFileFaults::kCreateFolder, 2);
  for (const char* name : {"a", "b", "c"}) {
    SFileSpec folder(dir.Join(name).c_str());
    EXPECT_EQ(folder.CreateFolder(), std::string(name) != "b") << name;
  }
  // All three calls pass through the counter, and one of them is failed.
  EXPECT_EQ(faults.Count(SFileFaults::kCreateFolder), 3);
  EXPECT_EQ(faults.Failures(SFileFaults::kCreateFolder), 1);
}

TEST(FileSystemTest, TheTableIsRestoredAfterwards) {
  // A copy of the table, taken before any faults object exists.
  const file_system::Calls before = file_system::SystemCalls();
  {
    SFileFaults faults;
    // While the faults object lives, the writeFile entry is expected to differ from the saved one.
    EXPECT_NE(file_system::SystemCalls().writeFile, before.writeFile);
  }
  // Once the scope ends, every checked entry must match the saved table again.
  EXPECT_EQ(file_system::SystemCalls().writeFile, before.writeFile);
  EXPECT_EQ(file_system::SystemCalls().moveItem, before.moveItem);
}

}  // namespace
