// The cache of verified item records: a record the item's chain took whole
// is kept and replayed through a new chain; one that no longer verifies is
// refused and removed; the bound drops the oldest first; clearing leaves
// nothing.
#include "install/item_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/file_faults_for_test.h"
#include "framework/stream.h"
#include "install/file_unpacker.h"
#include "install/install_test_support_for_test.h"
#include "install/item_sink.h"
#include "packlist/file_set.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

void Overwrite(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Stops the chain at its first block, as a confirmed Cancel does.
class CancelledProgress : public SInstallProgress {
 public:
  bool IsCancelled() override { return true; }
};

class ItemCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    install_test::BuildProduct(m_dir.Join("p.pka"), "App",
                               {{"a.txt", std::string(3000, 'a'), 3600000000u},
                                {"b.txt", std::string(5000, 'b'), 3600000000u},
                                {"c.txt", std::string(7000, 'c'), 3600000000u}},
                               &m_set);
    ASSERT_TRUE(m_archive.Open(SString(m_dir.Join("p.pka").c_str()), SFileStream::kRead));
    m_folder = m_dir.Join("cache");
  }

  const SPackFile& Entry(const char* name) {
    return *static_cast<const SPackFile*>(m_set.FindByPath({"App", name}));
  }
  static int64_t Stored(const SPackFile& entry) { return entry.cdatalen + entry.crsrclen; }
  SString NameOf(const char* file) {
    return SItemCache::NameOf("main", SString("/App/") + file, RecordLayoutOf(Entry(file)));
  }
  std::string PathOf(const char* file) { return m_folder + "/" + NameOf(file).c_str(); }
  // The item's chain, as the installer makes it: its file unpacker into
  // `target` behind an item sink.
  static std::unique_ptr<SItemSink> Chain(const std::string& target, const SPackFile& entry,
                                          SInstallProgress* progress = nullptr) {
    return std::make_unique<SItemSink>(
        std::make_unique<SFileUnpacker>(SString(target.c_str()), RecordLayoutOf(entry)), progress,
        entry.name, entry.cdatalen);
  }
  // Fetches `file`'s record (from the archive, as a reply would bring it)
  // through a chain that keeps it in `cache`.
  bool Fetch(SItemCache* cache, const char* file) {
    const SPackFile& entry = Entry(file);
    const std::string target = m_dir.Join(std::string("fetched-") + file);
    fs::remove(target);
    auto unpacker = cache->Recording(
        NameOf(file), Stored(entry),
        std::make_unique<SFileUnpacker>(SString(target.c_str()), RecordLayoutOf(entry)));
    SItemSink sink(std::move(unpacker), nullptr, entry.name, Stored(entry));
    return UnpackFromArchive(&m_archive, entry, &sink);
  }
  // Replays `file` from `cache` into a new file; its bytes, or "refused".
  std::string Replay(SItemCache* cache, const char* file) {
    const std::string target = m_dir.Join(std::string("replayed-") + file);
    fs::remove(target);
    std::unique_ptr<SItemSink> sink = Chain(target, Entry(file));
    if (!cache->Replay(NameOf(file), sink.get())) {
      EXPECT_FALSE(fs::exists(target)) << "a refused chain leaves its file";
      return "refused";
    }
    return testutil::ReadFile(target);
  }

  testutil::ScratchDir m_dir;
  SFileSet m_set;
  SFileStream m_archive;
  std::string m_folder;
};

TEST_F(ItemCacheTest, ARecordTheChainTookIsKeptAndReplayedThroughANewChain) {
  SItemCache cache;
  ASSERT_TRUE(cache.Open(m_folder.c_str(), true));
  ASSERT_TRUE(Fetch(&cache, "a.txt"));
  EXPECT_TRUE(cache.Contains(NameOf("a.txt")));
  EXPECT_FALSE(cache.Contains(NameOf("b.txt")));
  EXPECT_EQ(cache.totalBytes(), Stored(Entry("a.txt")));
  // The next run finds it.
  SItemCache next;
  ASSERT_TRUE(next.Open(m_folder.c_str(), false));
  EXPECT_EQ(next.count(), 1u);
  EXPECT_EQ(Replay(&next, "a.txt"), std::string(3000, 'a'));
  // Nothing but the record is there: no part file left.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1);
}

TEST_F(ItemCacheTest, TheNameComesFromTheItemsIdentity) {
  const SRecordLayout layout = RecordLayoutOf(Entry("a.txt"));
  SRecordLayout changed = layout;
  changed.datachk ^= 1;
  const SString name = SItemCache::NameOf("main", "/App/a.txt", layout);
  EXPECT_EQ(name.GetLength(), 32);
  EXPECT_EQ(name.Compare(SItemCache::NameOf("main", "/App/a.txt", layout)), 0);
  for (const SString& other : {SItemCache::NameOf("other", "/App/a.txt", layout),
                               SItemCache::NameOf("main", "/App/b.txt", layout),
                               SItemCache::NameOf("main", "/App/a.txt", changed),
                               // Fields never run into each other.
                               SItemCache::NameOf("mai", "n/App/a.txt", layout)}) {
    EXPECT_NE(name.Compare(other), 0) << other.c_str();
  }
}

// Records that cannot be trusted are never handed on whole: the chain
// refuses them, the record goes and the item is fetched anew.
TEST_F(ItemCacheTest, ARecordThatNoLongerVerifiesIsRefusedAndRemoved) {
  struct Case {
    const char* name;
    void (*spoil)(const std::string& path);
  } cases[] = {
      {"a byte changed",
       [](const std::string& path) {
         std::string bytes = testutil::ReadFile(path);
         bytes[bytes.size() / 2] ^= 0x20;
         Overwrite(path, bytes);
       }},
      {"cut short",
       [](const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); }},
      {"emptied", [](const std::string& path) { fs::resize_file(path, 0); }},
      {"longer", [](const std::string& path) {
         Overwrite(path, testutil::ReadFile(path) + "more");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_folder);
    SItemCache cache;
    ASSERT_TRUE(cache.Open(m_folder.c_str(), true));
    ASSERT_TRUE(Fetch(&cache, "b.txt"));
    c.spoil(PathOf("b.txt"));
    EXPECT_EQ(Replay(&cache, "b.txt"), "refused");
    EXPECT_FALSE(cache.Contains(NameOf("b.txt")));
    EXPECT_FALSE(fs::exists(PathOf("b.txt")));
    EXPECT_EQ(cache.totalBytes(), 0);
  }
}

TEST_F(ItemCacheTest, ARecordTheChainRefusedIsNotKept) {
  SItemCache cache;
  ASSERT_TRUE(cache.Open(m_folder.c_str(), true));
  // The record of a.txt under b.txt's name: b.txt's chain refuses it.
  const SPackFile& a = Entry("a.txt");
  const SPackFile& b = Entry("b.txt");
  auto unpacker = cache.Recording(NameOf("b.txt"), Stored(a),
                                  std::make_unique<SFileUnpacker>(
                                      SString(m_dir.Join("b").c_str()), RecordLayoutOf(b)));
  SItemSink sink(std::move(unpacker), nullptr, b.name, Stored(a));
  EXPECT_FALSE(UnpackFromArchive(&m_archive, a, &sink));
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_TRUE(fs::is_empty(m_folder));
}

// Keeping is best effort: a record that cannot be written whole is not
// kept and leaves no part behind, and the item unpacks all the same.
TEST_F(ItemCacheTest, ARecordThatCannotBeWrittenIsNotKeptAndLeavesNothing) {
  struct Case {
    const char* name;
    SFileFaults::Operation operation;
    int nth;  // counted from the chain's making
  } cases[] = {
      {"its part cannot be made", SFileFaults::kOpenFile, 1},
      // The first close is the unpacked file's.
      {"its part cannot be closed", SFileFaults::kCloseFile, 2},
      {"its part cannot take the record's name", SFileFaults::kMoveItem, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_folder);
    SItemCache cache;
    ASSERT_TRUE(cache.Open(m_folder.c_str(), true));
    const SPackFile& entry = Entry("a.txt");
    const std::string target = m_dir.Join("fetched");
    fs::remove(target);
    auto unpacker = std::make_unique<SFileUnpacker>(SString(target.c_str()), RecordLayoutOf(entry));
    bool unpacked = false;
    {
      SFileFaults faults;
      faults.FailNth(c.operation, c.nth);
      SItemSink sink(cache.Recording(NameOf("a.txt"), Stored(entry), std::move(unpacker)),
                     nullptr, entry.name, Stored(entry));
      unpacked = UnpackFromArchive(&m_archive, entry, &sink);
    }
    EXPECT_TRUE(unpacked);
    EXPECT_EQ(testutil::ReadFile(target), std::string(3000, 'a'));
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_TRUE(fs::is_empty(m_folder));
  }
}

TEST_F(ItemCacheTest, ACancelledReplayKeepsTheRecord) {
  SItemCache cache;
  ASSERT_TRUE(cache.Open(m_folder.c_str(), true));
  ASSERT_TRUE(Fetch(&cache, "a.txt"));
  CancelledProgress progress;
  std::unique_ptr<SItemSink> sink = Chain(m_dir.Join("x"), Entry("a.txt"), &progress);
  EXPECT_FALSE(cache.Replay(NameOf("a.txt"), sink.get()));
  EXPECT_TRUE(sink->cancelled());
  EXPECT_TRUE(cache.Contains(NameOf("a.txt")));
  EXPECT_EQ(Replay(&cache, "a.txt"), std::string(3000, 'a'));
}

TEST_F(ItemCacheTest, TheBoundDropsTheOldestRecordsFirst) {
  const int64_t a = Stored(Entry("a.txt"));
  const int64_t b = Stored(Entry("b.txt"));
  const int64_t c = Stored(Entry("c.txt"));
  SItemCache cache;
  // Room for b and c, not for all three.
  ASSERT_TRUE(cache.Open(m_folder.c_str(), true, b + c));
  ASSERT_TRUE(Fetch(&cache, "a.txt"));
  ASSERT_TRUE(Fetch(&cache, "b.txt"));
  ASSERT_TRUE(Fetch(&cache, "c.txt"));
  EXPECT_FALSE(cache.Contains(NameOf("a.txt")));
  EXPECT_FALSE(fs::exists(PathOf("a.txt")));
  EXPECT_TRUE(cache.Contains(NameOf("b.txt")));
  EXPECT_TRUE(cache.Contains(NameOf("c.txt")));
  EXPECT_EQ(cache.totalBytes(), b + c);
  // A bound lowered while the cache is open.
  cache.SetLimit(c);
  EXPECT_FALSE(cache.Contains(NameOf("b.txt")));
  EXPECT_FALSE(fs::exists(PathOf("b.txt")));
  EXPECT_TRUE(cache.Contains(NameOf("c.txt")));

  cache.SetLimit(b + c);
  ASSERT_TRUE(Fetch(&cache, "b.txt"));
  // A later run with a lower bound drops the oldest of what it finds; the
  // records' dates tell their age across runs.
  const auto old = fs::last_write_time(PathOf("c.txt")) - std::chrono::hours(1);
  fs::last_write_time(PathOf("c.txt"), old);
  SItemCache next;
  ASSERT_TRUE(next.Open(m_folder.c_str(), false, b + a));
  EXPECT_FALSE(next.Contains(NameOf("c.txt")));
  EXPECT_TRUE(next.Contains(NameOf("b.txt")));

  // A record larger than the whole bound is not kept, and drops nothing.
  SItemCache small;
  ASSERT_TRUE(small.Open(m_folder.c_str(), false, b));
  ASSERT_TRUE(Fetch(&small, "c.txt"));
  EXPECT_FALSE(small.Contains(NameOf("c.txt")));
  EXPECT_TRUE(small.Contains(NameOf("b.txt")));
}

TEST_F(ItemCacheTest, ClearingLeavesNothing) {
  SItemCache cache;
  ASSERT_TRUE(cache.Open(m_folder.c_str(), true));
  ASSERT_TRUE(Fetch(&cache, "a.txt"));
  ASSERT_TRUE(Fetch(&cache, "b.txt"));
  // A part a killed run left, and the partial of an item that stopped.
  m_dir.WriteFile(std::string("cache/") + NameOf("c.txt").c_str() + ".part", "cut");
  auto partial = cache.WritePartial(SItemCache::PartialNameOf(std::string(64, 'd')), 0, 10);
  ASSERT_TRUE(partial && partial->Write("some", 4));
  partial.reset();
  cache.Clear();
  EXPECT_FALSE(cache.IsOpen());
  EXPECT_FALSE(fs::exists(m_folder));

  // Every product's cache, then the cache folder itself.
  const std::string root = m_dir.Join("root");
  for (const char* product : {"ONE", "TWO"}) {
    fs::create_directories(root);
    SItemCache each;
    ASSERT_TRUE(each.Open((root + "/" + product).c_str(), true));
    ASSERT_TRUE(Fetch(&each, "a.txt"));
  }
  RemoveItemCaches(root.c_str());
  EXPECT_FALSE(fs::exists(root));
}

// The partial of an item that stopped part-way keeps what was written,
// across runs, and is continued from its end; only an item's hash names
// one; it is bounded like the records and never passes the item's length.
TEST_F(ItemCacheTest, APartialKeepsWhatArrivedAndIsContinuedFromItsEnd) {
  const std::string hash(64, 'a');
  const SString name = SItemCache::PartialNameOf(hash);
  ASSERT_FALSE(name.IsEmpty());
  for (const std::string& bad : {std::string(63, 'a'), std::string(64, 'A'),
                                 std::string(62, 'a') + "/x", std::string("../") + std::string(61, 'a')}) {
    EXPECT_TRUE(SItemCache::PartialNameOf(bad).IsEmpty()) << bad;
  }
  const auto read = [&](SItemCache* cache) {
    SFileStream stream;
    if (!cache->OpenPartial(name, &stream)) return std::string("none");
    std::string bytes(100, '\0');
    bytes.resize(static_cast<size_t>(stream.ReadSome(bytes.data(), 100)));
    return bytes;
  };
  {
    SItemCache cache;
    ASSERT_TRUE(cache.Open(m_folder.c_str(), true, 100));
    std::unique_ptr<SItemCache::PartialWriter> writer = cache.WritePartial(name, 0, 20);
    ASSERT_TRUE(writer);
    EXPECT_TRUE(writer->Write("first ", 6));
    EXPECT_TRUE(writer->Write("part ", 5));
    // The process may end here: what was written stays.
  }
  SItemCache cache;
  ASSERT_TRUE(cache.Open(m_folder.c_str(), false, 100));
  EXPECT_EQ(cache.PartialBytes(name), 11);
  EXPECT_EQ(cache.totalBytes(), 11);
  EXPECT_EQ(read(&cache), "first part ");
  // Continued only from exactly where it ends.
  EXPECT_FALSE(cache.WritePartial(name, 5, 20));
  std::unique_ptr<SItemCache::PartialWriter> more = cache.WritePartial(name, 11, 20);
  ASSERT_TRUE(more);
  EXPECT_TRUE(more->Write("and more", 8));
  // Never past the item's length.
  EXPECT_FALSE(more->Write("!!", 2));
  more->Close();
  // A write that failed leaves nothing that could hold a torn end.
  EXPECT_EQ(cache.PartialBytes(name), 0);
  more = cache.WritePartial(name, 0, 20);
  ASSERT_TRUE(more && more->Write("again", 5));
  more.reset();
  EXPECT_EQ(read(&cache), "again");
  EXPECT_EQ(cache.totalBytes(), 5);
  // An item longer than the bound keeps no partial.
  EXPECT_FALSE(cache.WritePartial(SItemCache::PartialNameOf(std::string(64, 'b')), 0, 101));
  // Room for the whole item is made when it starts: the oldest go.
  ASSERT_TRUE(cache.WritePartial(SItemCache::PartialNameOf(std::string(64, 'b')), 0, 100));
  EXPECT_EQ(cache.PartialBytes(name), 0);
  EXPECT_EQ(read(&cache), "none");
  cache.DropPartial(SItemCache::PartialNameOf(std::string(64, 'b')));
  EXPECT_EQ(cache.totalBytes(), 0);
}

TEST_F(ItemCacheTest, AMissingFolderIsMadeOnlyWhenAsked) {
  SItemCache cache;
  EXPECT_FALSE(cache.Open(m_folder.c_str(), false));
  EXPECT_FALSE(fs::exists(m_folder));
  EXPECT_FALSE(cache.IsOpen());
  // A closed cache keeps nothing and hands the chain back as it is.
  const SPackFile& a = Entry("a.txt");
  auto chain = std::make_unique<SNullSink>();
  SByteSink* plain = chain.get();
  EXPECT_EQ(cache.Recording(NameOf("a.txt"), Stored(a), std::move(chain)).get(), plain);
}

}  // namespace
