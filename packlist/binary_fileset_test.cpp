/*
 * Tests the archive fileset reader and writer. Archives are written by WriteArchiveFileSet from a
 * sample tree, or built field by field with Bytes, and read back with ReadArchiveFileSet from an
 * in-memory stream. Round trips check that rewriting what was read gives the same bytes, and that
 * fields a version does not carry read back empty. Hand-built records pin down each version's
 * field order. Damaged archives must be refused and leave the fileset without a root, and the last
 * test reads archives from disk by path and by file reference.
 */
#include "packlist/binary_fileset.h"

#include <gtest/gtest.h>

#include <string>

#include "packlist/pack_list_test_util.h"
#include "tests/test_util.h"

namespace {

using packtest::Add;
using packtest::Describe;
using packtest::File;
using packtest::Folder;

// Big-endian bytes, written field by field.
class Bytes {
 public:
  Bytes& U8(uint8_t v) { return Do(m_out.WriteU8(v)); }
  Bytes& U16(uint16_t v) { return Do(m_out.WriteU16(v)); }
  Bytes& U32(uint32_t v) { return Do(m_out.WriteU32(v)); }
  // A text as the format stores it: a 16-bit length, then the bytes with no terminator.
  Bytes& Text(const std::string& s) {
    m_out.WriteU16(static_cast<uint16_t>(s.size()));
    return Do(m_out.Write(s.data(), static_cast<int64_t>(s.size())));
  }
  // Fills fields whose values the test does not look at, such as the 16 bytes after each fixed
  // part.
  Bytes& Zeros(int n) { return Do(m_out.Write(std::string(static_cast<size_t>(n), '\0').data(), n)); }
  // Bytes without a length, so a test can put a length of its own in front (the unsafe-name cases
  // pair U16(3) with three bytes).
  Bytes& Raw(const std::string& s) { return Do(m_out.Write(s.data(), static_cast<int64_t>(s.size()))); }
  const std::string& str() const { return m_out.Data(); }

 private:
  // Drops the write's result so every writer can return *this and calls chain; a failed write only
  // shows as bytes missing from str().
  Bytes& Do(bool) { return *this; }
  SMemoryStream m_out;
};

// EXPECT rather than ASSERT, so a failed write still returns whatever bytes came out and the
// calling test goes on.
std::string Archive(const SFileSet& fs, uint32_t version) {
  SMemoryStream out;
  EXPECT_TRUE(WriteArchiveFileSet(&out, fs, version));
  return out.Data();
}

// The stream starts at the string's first byte, so the header's fileset offset counts from there.
bool ReadBytes(const std::string& bytes, SFileSet* fs) {
  SMemoryStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
  return ReadArchiveFileSet(&in, fs);
}

// Every field each version carries, with values that show truncation and
// sign errors.
std::unique_ptr<SFileSet> SampleFileSet() {
  auto fs = std::make_unique<SFileSet>();
  fs->code = "app";
  fs->name = "The App";
  fs->version = 0x01230000;
  fs->uninstall = 1;
  fs->extraText = "extra";
  auto root = Folder("App");
  root->destination = kDestSandbox;
  root->mac.op = kOpGreaterEqual;
  root->mac.version = 0x0860;
  root->win.enabled = 0;
  root->win.op = kOpLess;
  root->win.version = 0x0500;
  root->locked = 1;
  root->hidden = 1;
  // Above INT32_MAX, so a date read back as a signed 32-bit value would turn negative.
  root->cdate = 4000000000u;
  root->mdate = 7;
  root->permissions = 0755;
  // The window fields travel as 16 bits each (the eight U16 in VersionOneLayout), so -32768 and
  // 32767 are the ends of their range and -1 checks sign extension.
  root->wl = -32768;
  root->wt = 32767;
  root->wr = -1;
  root->wb = 2;
  root->flags = 0xFFFF;
  root->locx = -3;
  root->locy = 4;
  root->view = -5;
  // The tree has four entries (App, Sub, deep.bin, a.txt), the count ReadsArchiveFiles expects.
  SPackFolder* sub = Add(root.get(), Folder("Sub"));
  sub->destination = kDestNone;
  SPackFile* f = Add(sub, File("deep.bin", 99));
  f->datalen = -1;
  f->datachk = 0xFFFFFFFF;
  f->rsrclen = 2;
  f->rsrcchk = 3;
  f->type = 0x54455854;
  f->creator = 0x74;
  f->flags = 0x8000;
  f->locx = -32768;
  f->locy = 32767;
  f->script = -1;
  f->datapos = 12345678;
  f->cdatalen = 40;
  f->crsrclen = 41;
  f->exist = kExistMustNot;
  f->linkKind = kLinkExplicit;
  f->linkTarget = "C:\\target.exe";
  f->linkIconFile = "icons.dll";
  f->linkIconIndex = -7;
  f->launch = 1;
  SPackFile* g = Add(root.get(), File("a.txt"));
  g->linkKind = kLinkDefault;
  g->destination = kDestSharedLibrary;
  fs->SetRoot(std::move(root));
  return fs;
}

TEST(BinaryFileSetTest, RoundTripsEveryVersion) {
  auto fs = SampleFileSet();
  for (uint32_t version : {kArchiveVersion1, kArchiveVersion2, kArchiveVersion3}) {
    std::string bytes = Archive(*fs, version);
    SFileSet back;
    ASSERT_TRUE(ReadBytes(bytes, &back)) << std::hex << version;
    // A byte-identical rewrite means reader and writer agree on every field the version lays out.
    EXPECT_EQ(Archive(back, version), bytes) << std::hex << version;

    // What the version does not carry reads back empty.
    SFileSet expected;
    // Merge does not copy the uninstall flag, and CopyRootAttributes makes the root folder's own
    // fields match fs, so expected differs from fs only where a version drops fields.
    expected.Merge(*fs, true);
    expected.uninstall = fs->uninstall;
    expected.CopyRootAttributes(*fs);
    if (version == kArchiveVersion3) expected.extraText = fs->extraText;
    // Version 1 has no platform operators, versions or permissions, so they are zeroed on every
    // folder and file; the enabled flags stay because version 1 carries them.
    if (version == kArchiveVersion1) {
      struct Clear : SPackVisitor {
        void Do(SPackEntry* e) {
          e->mac.op = e->win.op = 0;
          e->mac.version = e->win.version = 0;
          e->permissions = 0;
        }
        bool EnterFolder(SPackFolder* f) override { Do(f); return true; }
        bool VisitFile(SPackFile* f) override { Do(f); return true; }
      } clear;
      expected.Accept(&clear);
    }
    EXPECT_EQ(Describe(back), Describe(expected)) << std::hex << version;
  }

  // A fileset whose root is one file.
  SFileSet single;
  // A root that is a file takes the file record at the top, with no folder around it.
  single.SetRoot(File("tool.exe", 5));
  SFileSet back;
  ASSERT_TRUE(ReadBytes(Archive(single, kArchiveVersion2), &back));
  EXPECT_EQ(Describe(back), Describe(single));
}

TEST(BinaryFileSetTest, VersionOneLayout) {
  // Conditions and permissions come out empty; the destination is the byte
  // at the end of each record.
  std::string bytes = Bytes()
                          .U32(kArchiveMagic).U32(kArchiveVersion1).U32(12)
                          .Text("c").Text("n").U32(0x02000000).U8(0).Zeros(16)
                          .U8(kRecordKindFolder)
                          .Text("Root").U8(1).U8(0).U8(1).U8(0).U32(10).U32(20).Zeros(16)
                          .U16(1).U16(2).U16(3).U16(4).U16(5).U16(6).U16(7).U16(8)
                          .U8(kDestSandbox)  // the folder's destination
                          .U16(1).U8(kRecordKindFile)
                          .Text("f").U8(0).U8(1).U8(0).U8(1).U32(30).U32(40).Zeros(16)
                          .U32(5).U32(6).U32(0).U32(0).U32(0x54455854).U32(0x3F3F3F3F)
                          .U16(9).U16(0xFFFF).U16(1).U16(0).U32(12).U32(13).U32(0)
                          .U8(1).U8(0).U8(0)
                          .U8(kDestNone)  // the file's destination
                          .str();
  // The record starts right after the header (offset 12). The root's four flag bytes 1,0,1,0 are
  // mac.enabled, win.enabled, locked and hidden, so the file's 0,1,0,1 gives hidden 1.
  SFileSet fs;
  ASSERT_TRUE(ReadBytes(bytes, &fs));
  EXPECT_EQ(fs.version, 0x02000000u);
  EXPECT_EQ(fs.uninstall, 0);
  auto* root = static_cast<SPackFolder*>(fs.root());
  EXPECT_EQ(root->destination, kDestSandbox);
  EXPECT_EQ(root->mac.enabled, 1);
  EXPECT_EQ(root->win.enabled, 0);
  EXPECT_EQ(root->locked, 1);
  // view is the last of the folder's eight 16-bit fields, here 8.
  EXPECT_EQ(root->view, 8);
  auto* f = static_cast<SPackFile*>(root->FindChild("f"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->destination, kDestNone);
  EXPECT_EQ(f->hidden, 1);
  // The file's U16 0xFFFF is sign-extended into the 32-bit locx and becomes -1.
  EXPECT_EQ(f->locx, -1);
  EXPECT_EQ(f->exist, 1u);
  EXPECT_EQ(f->win.op, 0u);
  EXPECT_EQ(f->permissions, 0);
}

TEST(BinaryFileSetTest, VersionsBetweenOneAndTwoCarryOnlyNamesInTheCommonPart) {
  // 0x18000 lies between 1.0 and 2.0, which reading accepts. The common part then holds only the
  // name, so the zeros right after "f" are the file's own fields and mdate reads back 0.
  std::string bytes = Bytes()
                          .U32(kArchiveMagic).U32(0x18000).U32(12)
                          .Text("c").Text("n").U32(0).U8(1).Zeros(16)
                          .U8(kRecordKindFile).Text("f")
                          .Zeros(4 * 6 + 2 * 4 + 4 * 3).U8(0).U8(0).U8(0).U8(kDestNone)
                          .str();
  SFileSet fs;
  ASSERT_TRUE(ReadBytes(bytes, &fs));
  EXPECT_EQ(fs.root()->name, "f");
  EXPECT_EQ(fs.root()->mdate, 0u);
  EXPECT_EQ(fs.root()->destination, kDestNone);
}

TEST(BinaryFileSetTest, UnknownChildKindsArePassedOver) {
  // Two children counted; the first is a kind byte 3 alone.
  std::string bytes = Bytes()
                          .U32(kArchiveMagic).U32(kArchiveVersion2).U32(12)
                          .Text("c").Text("n").U32(0).U8(1).Zeros(16)
                          .U8(kRecordKindFolder)
                          .Text("Root").Zeros(1 + 1 + 1 + 2 + 1 + 1 + 2 + 1 + 1 + 4 + 4 + 2 + 2 + 12)
                          .Zeros(16)
                          .U16(2).U8(3).U8(kRecordKindFolder)
                          .Text("Sub").Zeros(1 + 1 + 1 + 2 + 1 + 1 + 2 + 1 + 1 + 4 + 4 + 2 + 2 + 12)
                          .Zeros(16).U16(0)
                          .str();
  // The lone kind byte 3 is skipped with nothing after it, and reading goes on with Sub. Two
  // entries, Root and Sub, are left.
  SFileSet fs;
  ASSERT_TRUE(ReadBytes(bytes, &fs));
  EXPECT_EQ(fs.CountEntries(), 2);
  EXPECT_NE(fs.FindByPath({"Root", "Sub"}), nullptr);
}

TEST(BinaryFileSetTest, ExtraTextOnlyInVersionThree) {
  auto fs = SampleFileSet();
  for (uint32_t version : {kArchiveVersion1, kArchiveVersion2, kArchiveVersion3}) {
    SFileSet back;
    // A value set before reading must be cleared by versions 1 and 2, not kept.
    back.extraText = "stale";
    ASSERT_TRUE(ReadBytes(Archive(*fs, version), &back));
    EXPECT_EQ(back.extraText, version == kArchiveVersion3 ? "extra" : "") << std::hex << version;
  }
}

TEST(BinaryFileSetTest, RefusesDamagedArchives) {
  std::string good = Archive(*SampleFileSet(), kArchiveVersion2);
  auto patched = [&](size_t at, const std::string& bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  auto u32 = [](uint32_t v) { return Bytes().U32(v).str(); };
  // Offsets into `good`: header 0..11, code "app" at 12, name at 17.
  const size_t kRootKind = 12 + 5 + 9 + 4 + 1 + 16;
  const size_t kRootName = kRootKind + 1;
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"short header", good.substr(0, 11)},
      {"another magic", patched(0, "PnlT")},
      {"version 0.ffff", patched(4, u32(0xFFFF))},
      {"version 4", patched(4, u32(0x40000))},
      {"version 2.0001", patched(4, u32(0x20001))},
      {"version 2.ffff", patched(4, u32(0x2FFFF))},
      {"offset at the end", patched(8, u32(static_cast<uint32_t>(good.size())))},
      {"offset past the end", patched(8, u32(0xFFFFFFF0u))},
      {"unknown root kind", patched(kRootKind, std::string(1, '\3'))},
      {"root kind 0", patched(kRootKind, std::string(1, '\0'))},
      {"truncated record", good.substr(0, good.size() - 1)},
      {"text longer than a string holds", patched(12, Bytes().U16(40000).str())},
      {"unsafe root name", patched(kRootName, Bytes().U16(3).Raw("..\x01").str())},
      {"unsafe code", patched(12, Bytes().U16(3).Raw("a/b").str())},
      {"device root name", patched(kRootName, Bytes().U16(3).Raw("nul").str())},
      {"root name ending in a blank", patched(kRootName, Bytes().U16(3).Raw("ab ").str())},
      {"device code", patched(12, Bytes().U16(3).Raw("AUX").str())},
  };
  // Each case starts with an old root, so the check shows that failure deletes it and does not
  // merely keep the previous state.
  for (const Case& c : cases) {
    SFileSet fs;
    fs.SetRoot(File("old"));
    EXPECT_FALSE(ReadBytes(c.bytes, &fs)) << c.what;
    EXPECT_EQ(fs.root(), nullptr) << c.what;
  }
  // The unpatched archive reads, so each case above fails only because of its patch.
  SFileSet fs;
  EXPECT_TRUE(ReadBytes(good, &fs));
}

TEST(BinaryFileSetTest, RefusesDuplicateNamesAndDeepTrees) {
  // A folder record holding "a" and "A".
  auto child = [](const char* name) {
    // Zeros(35) is the version-2 common part after the name, as in UnknownChildKindsArePassedOver,
    // followed by 16 zero bytes and a child count of 0.
    return Bytes().U8(kRecordKindFolder).Text(name).Zeros(35).Zeros(16).U16(0).str();
  };
  std::string head = Bytes()
                         .U32(kArchiveMagic).U32(kArchiveVersion2).U32(12)
                         .Text("c").Text("n").U32(0).U8(1).Zeros(16)
                         .U8(kRecordKindFolder).Text("Root").Zeros(35).Zeros(16)
                         .str();
  SFileSet fs;
  EXPECT_TRUE(ReadBytes(head + Bytes().U16(2).str() + child("a") + child("b"), &fs));
  // "a" and "A" are one name under the case-insensitive compare, so the second child is a
  // duplicate.
  EXPECT_FALSE(ReadBytes(head + Bytes().U16(2).str() + child("a") + child("A"), &fs));

  for (int depth : {kMaxPackDepth, kMaxPackDepth + 1}) {
    SFileSet deep;
    auto root = Folder("d");
    SPackFolder* at = root.get();
    // A chain of `depth` folders, root included, puts the deepest at level depth - 1. Exactly
    // kMaxPackDepth folders read back, and one more is refused.
    for (int i = 1; i < depth; ++i) at = Add(at, Folder("d"));
    deep.SetRoot(std::move(root));
    SFileSet back;
    EXPECT_EQ(ReadBytes(Archive(deep, kArchiveVersion3), &back), depth <= kMaxPackDepth) << depth;
  }
}

TEST(BinaryFileSetTest, ReadsArchiveFiles) {
  testutil::ScratchDir dir;
  // File records before the fileset record, as an archive builder lays
  // them out: the header's offset is the only link.
  SMemoryStream out;
  // The offset 112 skips the 100 filler bytes written next, which stand where an archive's file
  // records would lie.
  WriteArchiveHeader(&out, kArchiveVersion3, 12 + 100);
  out.Write(std::string(100, 'x').data(), 100);
  WriteFileSetRecord(&out, *SampleFileSet(), kArchiveVersion3);
  std::string path = dir.WriteFile("app.pka", out.Data());

  SFileSet fs;
  ASSERT_TRUE(fs.ReadArchiveFileSet(path.c_str()));
  EXPECT_EQ(fs.code, "app");
  EXPECT_EQ(fs.CountEntries(), 4);
  EXPECT_FALSE(fs.ReadArchiveFileSet(dir.Join("missing.pka").c_str()));
  // The failed read of a missing file has already deleted the root from the earlier successful
  // read.
  EXPECT_EQ(fs.root(), nullptr);
  EXPECT_FALSE(fs.ReadArchiveFileSet(dir.MakeDir("folder.pka").c_str()));

  // Through a file reference.
  EXPECT_TRUE(fs.ReadArchiveFileSet(SFileSpec(SString(path.c_str()))));
  EXPECT_FALSE(fs.ReadArchiveFileSet(SFileSpec(SString(dir.Join("folder.pka").c_str()))));
  EXPECT_EQ(fs.root(), nullptr);
  EXPECT_FALSE(fs.ReadArchiveFileSet(SFileSpec(SString(dir.Join("missing.pka").c_str()))));
  // A default reference is not valid, so reading fails before any file is opened.
  EXPECT_FALSE(fs.ReadArchiveFileSet(SFileSpec()));
}

}  // namespace
