// Tests of the archive builder: archives it writes read back through the
// binary fileset reader and unpack to the bytes that went in.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

#include "framework/file_faults_for_test.h"
#include "framework/stream.h"
#include "install/adler32.h"
#include "install/archive_builder.h"
#include "install/file_unpacker.h"
#include "packlist/binary_fileset.h"
#include "packlist/file_set.h"
#include "tests/test_util.h"

namespace {

// Deterministic for a given seed: each byte is the low eight bits of one `std::mt19937` draw. Such
// data barely compresses, so the cases below expect it stored raw unless zlib is forced.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

std::string TextBytes(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 97) + " of the text\n";
  s.resize(n);
  return s;
}

// One file to archive. An empty `rsrc` means no resource part is handed to `AddFile`.
struct FileSpecimen {
  const char* name;
  std::string data;
  std::string rsrc;
};

// Builds an archive of a root folder "App" holding `files` (the last one in
// a subfolder "Sub") and returns its path.
std::string BuildArchive(const testutil::ScratchDir& dir, const std::vector<FileSpecimen>& files,
                         uint32_t version, SArchiveBuilder::Method method, bool* ok) {
  // Always the same name inside `dir`, so each call needs its own scratch directory.
  const std::string path = dir.Join("out.pka");
  SFileSet set;
  set.code = "app";
  set.name = "The App";
  set.version = 0x01230000;
  // Read back only from version 3 archives; the round-trip test expects it empty for versions 1
  // and 2.
  set.extraText = "further";
  auto root = std::make_unique<SPackFolder>();
  root->name = "App";
  auto sub = std::make_unique<SPackFolder>();
  sub->name = "Sub";
  // `Create` has to come before any `AddFile`, and `Finish` (which takes the complete file set)
  // comes last.
  SArchiveBuilder builder(version);
  builder.SetMethod(method);
  *ok = builder.Create(SString(path.c_str()));
  // The `&&` short-circuits, so once `*ok` is false no later `AddFile` is attempted.
  for (size_t i = 0; i < files.size(); ++i) {
    auto file = std::make_unique<SPackFile>();
    file->name = files[i].name;
    // Dates 1000, 1001, … make each entry distinct, and the reader must return them unchanged.
    file->mdate = 1000 + static_cast<SDateTime>(i);
    SMemoryStream data(files[i].data.data(), static_cast<int64_t>(files[i].data.size()));
    SMemoryStream rsrc(files[i].rsrc.data(), static_cast<int64_t>(files[i].rsrc.size()));
    *ok = *ok && builder.AddFile(file.get(), &data, files[i].rsrc.empty() ? nullptr : &rsrc);
    // Only the last specimen goes into "Sub". The folder tree is assembled while the parts are
    // written, and it is only needed by `Finish`.
    SPackFolder* parent = i + 1 == files.size() ? sub.get() : root.get();
    parent->AddChild(std::move(file));
  }
  root->AddChild(std::move(sub));
  set.SetRoot(std::move(root));
  *ok = builder.Finish(set) && *ok;
  EXPECT_TRUE(builder.result().ok()) << builder.result().error().c_str();
  return path;
}

TEST(ArchiveBuilderTest, ArchivesReadBackAndUnpackInEveryFormat) {
  const std::vector<FileSpecimen> files = {
      {"text.txt", TextBytes(50000), ""},
      {"random.bin", RandomBytes(40000, 1), ""},
      {"empty", "", ""},
      {"forked", "data fork", "resource fork"},
      {"deep.txt", TextBytes(10), ""},
  };
  struct Case {
    uint32_t version;
    SArchiveBuilder::Method method;
  };
  // All three format versions with the automatic method, plus version 3 with raw and zlib forced.
  const Case cases[] = {
      {kArchiveVersion3, SArchiveBuilder::kAutoMethod}, {kArchiveVersion2, SArchiveBuilder::kAutoMethod},
      {kArchiveVersion1, SArchiveBuilder::kAutoMethod}, {kArchiveVersion3, SArchiveBuilder::kRawMethod},
      {kArchiveVersion3, SArchiveBuilder::kZlibMethod},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case; the version is printed in hex.
    SCOPED_TRACE(testing::Message() << "version " << std::hex << c.version << " method " << c.method);
    // A new directory per case, since `BuildArchive` always writes "out.pka".
    testutil::ScratchDir dir;
    bool built = false;
    const std::string path = BuildArchive(dir, files, c.version, c.method, &built);
    ASSERT_TRUE(built);

    SFileSet set;
    // The file set is read back from the archive alone, not from the builder's objects.
    ASSERT_TRUE(set.ReadArchiveFileSet(SString(path.c_str())));
    EXPECT_EQ(set.code, "app");
    EXPECT_EQ(set.version, 0x01230000u);
    EXPECT_EQ(set.extraText, c.version == kArchiveVersion3 ? "further" : "");
    ASSERT_NE(set.root(), nullptr);

    // Parts are read from this stream at the offsets the read-back entries carry.
    SFileStream archive;
    ASSERT_TRUE(archive.Open(SString(path.c_str()), SFileStream::kRead));
    for (size_t i = 0; i < files.size(); ++i) {
      SPackPath where = {"App", files[i].name};
      // Mirrors `BuildArchive`'s layout: the last specimen is the one under "Sub".
      if (i + 1 == files.size()) where = {"App", "Sub", files[i].name};
      auto* file = dynamic_cast<SPackFile*>(set.FindByPath(where));
      ASSERT_NE(file, nullptr) << files[i].name;
      EXPECT_EQ(file->datalen, static_cast<int32_t>(files[i].data.size()));
      EXPECT_EQ(file->rsrclen, static_cast<int32_t>(files[i].rsrc.size()));
      // The data checksum covers the unpacked bytes, starting from 1.
      EXPECT_EQ(file->datachk, ArchiveAdler32(1, files[i].data.data(), files[i].data.size()));
      EXPECT_EQ(file->mdate, 1000 + i);
      // An empty data fork gets no stored data part at all.
      if (files[i].data.empty()) {
        EXPECT_EQ(file->cdatalen, 0);
      }
      std::string out;
      SFileUnpacker unpacker(std::make_unique<SStringSink>(&out), RecordLayoutOf(*file));
      // The part is found through the entry's recorded position and lengths, so a wrong offset
      // shows up here as a failed unpack or different bytes.
      EXPECT_TRUE(UnpackFromArchive(&archive, *file, &unpacker)) << files[i].name;
      EXPECT_TRUE(out == files[i].data) << files[i].name;
    }

    // The method each part got: raw parts are the bytes plus 16.
    auto* text = dynamic_cast<SPackFile*>(set.FindByPath({"App", "text.txt"}));
    auto* random = dynamic_cast<SPackFile*>(set.FindByPath({"App", "random.bin"}));
    // A raw part is its bytes plus `kEmptyPartSize`; for example, 50000 text bytes stored raw take
    // 50016.
    const bool textRaw = text->cdatalen == text->datalen + kEmptyPartSize;
    const bool randomRaw = random->cdatalen == random->datalen + kEmptyPartSize;
    // Text is raw only when raw is forced; the automatic choice compresses it.
    EXPECT_EQ(textRaw, c.method == SArchiveBuilder::kRawMethod);
    // Random bytes stay raw under both the automatic and forced raw methods; only forced zlib
    // stores them compressed.
    EXPECT_EQ(randomRaw, c.method != SArchiveBuilder::kZlibMethod);
  }
}

TEST(ArchiveBuilderTest, StoredRawOverCompressedLeavesNoStaleBytes) {
  // The last record is rewritten raw over a longer zlib attempt; the archive
  // must end with the fileset record.
  testutil::ScratchDir dir;
  bool built = false;
  const std::string path =
      BuildArchive(dir, {{"a", RandomBytes(100000, 9), ""}}, kArchiveVersion3,
                   SArchiveBuilder::kAutoMethod, &built);
  ASSERT_TRUE(built);
  SFileSet set;
  ASSERT_TRUE(set.ReadArchiveFileSet(SString(path.c_str())));
  SMemoryStream record;
  WriteFileSetRecord(&record, set, kArchiveVersion3);
  const std::string bytes = testutil::ReadFile(path);
  // Bytes 8..11 of the archive, read big-endian, give the offset of the file set record; for
  // example, 00 00 01 00 is 256.
  const uint32_t offset = (static_cast<uint8_t>(bytes[8]) << 24) | (static_cast<uint8_t>(bytes[9]) << 16) |
                          (static_cast<uint8_t>(bytes[10]) << 8) | static_cast<uint8_t>(bytes[11]);
  // The file must end exactly where that record ends. Bytes left from the longer zlib attempt
  // would make it larger.
  EXPECT_EQ(bytes.size(), offset + record.Data().size());
}

TEST(ArchiveBuilderTest, AFailedCutOfStaleBytesFailsTheArchive) {
  testutil::ScratchDir dir;
  const std::string path = dir.Join("out.pka");
  SArchiveBuilder builder(kArchiveVersion3);
  ASSERT_TRUE(builder.Create(SString(path.c_str())));
  SPackFile file;
  file.name = "a";
  const std::string data = RandomBytes(100000, 9);  // stored raw over a longer zlib try
  SMemoryStream in(data.data(), static_cast<int64_t>(data.size()));
  ASSERT_TRUE(builder.AddFile(&file, &in));
  // Makes the first file truncation fail, so the cut after rewriting the part raw does not happen.
  SFileFaults faults;
  faults.FailNth(SFileFaults::kTruncateFile, 1);
  // `Finish` must report failure even though every write succeeded.
  EXPECT_FALSE(builder.Finish(SFileSet()));
  // Exactly one truncation was attempted and failed.
  EXPECT_EQ(faults.Failures(SFileFaults::kTruncateFile), 1);
  // The error message names the archive path.
  EXPECT_NE(std::string(builder.result().error().c_str()).find(path), std::string::npos);
}

TEST(ArchiveBuilderTest, EachPartGetsItsOwnKey) {
  std::string a, b;
  SStringSink sa(&a), sb(&b);
  // Both parts carry the same four payload bytes under separately drawn keys.
  SArchivePartWriter pa(&sa, RandomPartKey(), kMethodRawTag);
  SArchivePartWriter pb(&sb, RandomPartKey(), kMethodRawTag);
  pa.Write("same", 4);
  pb.Write("same", 4);
  // The first four stored bytes hold the scrambled key.
  EXPECT_NE(a.substr(0, 4), b.substr(0, 4));
  EXPECT_NE(a.substr(8), b.substr(8));  // the whole scrambled payload differs
}

// The archive of `files` (data forks only) in a root folder "App", each
// record streamed through AddFile or built in memory by PackRecord (with
// zlib's compressor), the keys counting up from 1.
std::string ArchiveOf(const testutil::ScratchDir& dir, const std::vector<std::string>& files,
                      SArchiveBuilder::Method method, bool inMemory) {
  const std::string path = dir.Join(inMemory ? "memory.pka" : "streamed.pka");
  // A counter shared through the reference capture. Copies of `keys` given to the builder and to
  // `PackRecord` all draw from it, so both paths get identical keys only if they draw in the same
  // order and number.
  uint32_t next = 1;
  const std::function<uint32_t()> keys = [&next]() { return next++; };
  SArchiveBuilder builder;
  builder.SetMethod(method);
  builder.SetKeySource(keys);
  EXPECT_TRUE(builder.Create(SString(path.c_str())));
  auto root = std::make_unique<SPackFolder>();
  root->name = "App";
  for (size_t i = 0; i < files.size(); ++i) {
    auto file = std::make_unique<SPackFile>();
    // Built with append: mingw's GCC takes `"f" + std::to_string(i)` for an
    // overlapping copy of 2 GiB (-Wrestrict) and stops the build.
    std::string name = "f";
    name += std::to_string(i);
    file->name = SString(name.c_str());
    // `PackRecord` takes a byte pointer to the file's contents.
    const auto* bytes = reinterpret_cast<const uint8_t*>(files[i].data());
    if (inMemory) {
      SPackedRecord record;
      SString error;
      // The record is packed apart from the builder with `ZlibCompressBuffer`, then handed to it
      // already built.
      EXPECT_TRUE(PackRecord(bytes, files[i].size(), method, keys, ZlibCompressBuffer,
                             file->name, &record, &error))
          << error.c_str();
      EXPECT_TRUE(builder.AddPackedFile(file.get(), record));
    } else {
      SMemoryStream data(files[i].data(), static_cast<int64_t>(files[i].size()));
      EXPECT_TRUE(builder.AddFile(file.get(), &data));
    }
    root->AddChild(std::move(file));
  }
  SFileSet set;
  set.code = "app";
  set.name = "The App";
  set.SetRoot(std::move(root));
  // No version is given to the builder, so both paths use its default format.
  EXPECT_TRUE(builder.Finish(set)) << builder.result().error().c_str();
  // The whole archive file, compared byte for byte by the caller.
  return testutil::ReadFile(path);
}

// Records built in memory (what pkatool's workers make) are the records
// AddFile streams: the same parts, keys, method choices and fields.
TEST(ArchiveBuilderTest, RecordsBuiltInMemoryAreTheStreamedRecords) {
  // Includes an empty file, one-byte files and both compressible and incompressible data, so each
  // method choice is exercised.
  const std::vector<std::string> files = {TextBytes(100000), RandomBytes(30000, 5), "",
                                          "x", TextBytes(70), RandomBytes(1, 6)};
  for (auto method : {SArchiveBuilder::kAutoMethod, SArchiveBuilder::kRawMethod,
                      SArchiveBuilder::kZlibMethod}) {
    SCOPED_TRACE(static_cast<int>(method));
    testutil::ScratchDir dir;
    const std::string streamed = ArchiveOf(dir, files, method, false);
    EXPECT_FALSE(streamed.empty());
    // Byte-for-byte equality covers parts, keys, method choices and every record field.
    EXPECT_TRUE(ArchiveOf(dir, files, method, true) == streamed);
  }
}

TEST(ArchiveBuilderTest, ReportsWhatCannotBeBuilt) {
  testutil::ScratchDir dir;
  {
    SArchiveBuilder builder(0x40000);
    // An unsupported format version is rejected by `Create` itself, before any file is written.
    EXPECT_FALSE(builder.Create(SString(dir.Join("x.pka").c_str())));
    EXPECT_FALSE(builder.result().ok());
  }
  {
    SArchiveBuilder builder;
    const std::string path = dir.Join("missing-folder/x.pka");
    // The folder does not exist, so creating the file fails, and the message carries the path.
    EXPECT_FALSE(builder.Create(SString(path.c_str())));
    EXPECT_NE(std::string(builder.result().error().c_str()).find(path), std::string::npos);
  }
}

}  // namespace
