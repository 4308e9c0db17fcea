// Tests of packing a folder on worker threads: the archive's bytes, its
// round trip and a file that cannot be read.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "framework/file_system.h"
#include "tests/test_util.h"
#include "tools/pkatool/folder_packer.h"
#include "tools/pkatool/pkatool_run_for_test.h"
#include "tools/pkatool/record_pipeline.h"

namespace {

using pkatool_test::Outcome;
using pkatool_test::RunTool;

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

std::string Text(size_t n, unsigned seed) {
  static const char* const kWords[] = {"archive ", "record ", "of ", "the ", "folder\n", "1.5 "};
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < n) s += kWords[gen() % 6];
  s.resize(n);
  return s;
}

// More files than the threads keep in flight, of every kind: text, random
// bytes (stored raw), empty, nested, one large enough to fill a worker's
// reads several times over.
std::vector<std::string> MakeFolder(const testutil::ScratchDir& dir) {
  std::vector<std::string> files;
  for (unsigned i = 0; i < 12; ++i) {
    const std::string name = "App/" + std::string(i % 3 == 0 ? "sub/" : "") + "f" +
                             std::to_string(i) + (i % 2 == 0 ? ".txt" : ".bin");
    dir.WriteFile(name, i % 2 == 0 ? Text(1000 + 7919 * i, i) : RandomBytes(3000 * i, i));
    files.push_back(name);
  }
  dir.WriteFile("App/empty", "");
  dir.WriteFile("App/sub/deep/big.txt", Text(3 << 20, 99));
  files.insert(files.end(), {"App/empty", "App/sub/deep/big.txt"});
  return files;
}

pkatool::SPackJob ReproducibleJob(const testutil::ScratchDir& dir, const std::string& archive,
                                  unsigned threads) {
  pkatool::SPackJob job;
  job.folder = dir.Join("App").c_str();
  job.archivePath = archive.c_str();
  job.code = "app";
  job.name = "The App";
  job.version = 0x01050000;
  job.reproducible = true;
  job.threads = threads;
  return job;
}

TEST(FolderPackerTest, TheArchiveIsTheSameOnAnyNumberOfThreads) {
  testutil::ScratchDir dir;
  const std::vector<std::string> files = MakeFolder(dir);
  std::string first;
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    const std::string archive = dir.Join("app" + std::to_string(threads) + ".pka");
    std::ostringstream err;
    ASSERT_TRUE(pkatool::PackFolderIntoArchive(ReproducibleJob(dir, archive, threads), err))
        << err.str();
    const std::string bytes = testutil::ReadFile(archive);
    if (first.empty()) first = bytes;
    EXPECT_TRUE(bytes == first) << "the archive differs from the one of 1 thread";

    // Every file comes back as it was.
    Outcome verified = RunTool({"verify", archive});
    EXPECT_EQ(verified.status, 0) << verified.out;
    const std::string out = "out" + std::to_string(threads);
    Outcome extracted = RunTool({"extract", archive, dir.Join(out)});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    for (const std::string& f : files) {
      EXPECT_TRUE(testutil::ReadFile(dir.Join(out + "/" + f)) == testutil::ReadFile(dir.Join(f)))
          << f;
    }
  }
}

// A file too large to hold in memory streams through between the records
// built in memory, in its place, on any number of threads.
TEST(FolderPackerTest, AFileBeyondTheMemoryLimitKeepsItsPlace) {
  testutil::ScratchDir dir;
  dir.WriteFile("App/a.txt", Text(5000, 1));
  // Just over the limit: a block of text over and over, and a tail.
  const std::string block = Text(1 << 20, 2);
  std::string large;
  while (static_cast<int64_t>(large.size()) < pkatool::SRecordPipeline::kWholeFileLimit) {
    large += block;
  }
  large += Text(4096, 4);
  dir.WriteFile("App/b.txt", large);
  dir.WriteFile("App/c.bin", RandomBytes(20000, 3));
  std::string first;
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    const std::string archive = dir.Join("app" + std::to_string(threads) + ".pka");
    std::ostringstream err;
    ASSERT_TRUE(pkatool::PackFolderIntoArchive(ReproducibleJob(dir, archive, threads), err))
        << err.str();
    const std::string bytes = testutil::ReadFile(archive);
    if (first.empty()) first = bytes;
    EXPECT_TRUE(bytes == first) << "the archive differs from the one of 1 thread";
  }
  // The same bytes for both: one extraction shows every file in its place.
  ASSERT_EQ(RunTool({"extract", dir.Join("app1.pka"), dir.Join("out")}).status, 0);
  for (const char* f : {"App/a.txt", "App/b.txt", "App/c.bin"}) {
    EXPECT_TRUE(testutil::ReadFile(dir.Join(std::string("out/") + f)) ==
                testutil::ReadFile(dir.Join(f)))
        << f;
  }
}

// Reads of the file named "unreadable.bin" fail after the first, on
// whichever thread reads it (SFileFaults counts on the main thread only).
class SUnreadableFile {
 public:
  SUnreadableFile() : m_saved(file_system::SystemCalls()) {
    s_saved = m_saved;
    s_handle = nullptr;
    s_reads = 0;
    file_system::SystemCalls().openFile = Open;
    file_system::SystemCalls().readFile = Read;
    file_system::SystemCalls().closeFile = Close;
  }
  ~SUnreadableFile() { file_system::SystemCalls() = m_saved; }
  SUnreadableFile(const SUnreadableFile&) = delete;
  SUnreadableFile& operator=(const SUnreadableFile&) = delete;

  static int Reads() { return s_reads.load(); }

 private:
  static file_system::FileHandle* Open(const char* path, file_system::OpenMode mode) {
    file_system::FileHandle* file = s_saved.openFile(path, mode);
    if (std::string(path).find("unreadable.bin") != std::string::npos) s_handle = file;
    return file;
  }
  static int64_t Read(file_system::FileHandle* file, void* bytes, int64_t count) {
    if (file == s_handle.load() && file != nullptr && s_reads++ > 0) return -1;
    return s_saved.readFile(file, bytes, count);
  }

  // A closed handle's address may come back for another file.
  static bool Close(file_system::FileHandle* file) {
    file_system::FileHandle* expected = file;
    s_handle.compare_exchange_strong(expected, nullptr);
    return s_saved.closeFile(file);
  }

  file_system::Calls m_saved;
  static inline file_system::Calls s_saved{};
  static inline std::atomic<file_system::FileHandle*> s_handle{nullptr};
  static inline std::atomic<int> s_reads{0};
};

TEST(FolderPackerTest, AFileThatFailsToReadFailsThePackAndNamesIt) {
  testutil::ScratchDir dir;
  MakeFolder(dir);
  dir.WriteFile("App/sub/unreadable.bin", RandomBytes(100000, 7));
  // Reproducible (release) and with random keys (pack), which read the
  // file once less.
  for (bool reproducible : {true, false}) {
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::to_string(threads) + (reproducible ? " reproducible" : " random keys"));
      const std::string archive = dir.Join("app.pka");
      std::ostringstream err;
      bool packed = true;
      {
        SUnreadableFile fault;
        pkatool::SPackJob job = ReproducibleJob(dir, archive, threads);
        job.reproducible = reproducible;
        packed = pkatool::PackFolderIntoArchive(job, err);
        EXPECT_GE(SUnreadableFile::Reads(), 2);
      }
      EXPECT_FALSE(packed);
      EXPECT_NE(err.str().find(dir.Join("App/sub/unreadable.bin")), std::string::npos) << err.str();
      // No archive, not even a part of one, is left.
      EXPECT_FALSE(testutil::FileExists(archive));
    }
  }
}

}  // namespace
