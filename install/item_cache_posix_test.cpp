// The cache folder is the installer's own: private to this user, and
// nothing planted in it (links, files of other rights) is followed or used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "framework/byte_sink.h"
#include "install/item_cache.h"
#include "install/item_sink.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

// Two names of records as the cache makes them.
const char kFirst[] = "0123456789abcdef0123456789abcdef";
const char kSecond[] = "fedcba9876543210fedcba9876543210";
const std::string kRecord = "record bytes";
// A partial item's name: the item's SHA-256 and the suffix.
const std::string kItemHash(64, 'c');

// Writes `bytes` into the partial of kItemHash from byte `from`; false when
// the cache would not write it.
bool WritePartial(SItemCache* cache, int64_t from, const std::string& bytes) {
  std::unique_ptr<SItemCache::PartialWriter> writer =
      cache->WritePartial(SItemCache::PartialNameOf(kItemHash), from, 1000);
  return writer && writer->Write(bytes.data(), bytes.size());
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// Keeps `bytes` as record `name` through a chain that takes everything.
void Keep(SItemCache* cache, const char* name, const std::string& bytes) {
  std::unique_ptr<SByteSink> sink = cache->Recording(
      name, static_cast<int64_t>(bytes.size()), std::make_unique<SNullSink>());
  ASSERT_TRUE(sink->Write(bytes.data(), bytes.size()));
  ASSERT_TRUE(sink->Finish(true));
}

// What a replay of `name` hands the chain; "refused" when it hands nothing
// whole.
std::string Replay(SItemCache* cache, const char* name) {
  std::string bytes;
  SItemSink sink(std::make_unique<SStringSink>(&bytes), nullptr, "item", -1);
  return cache->Replay(name, &sink) ? bytes : "refused";
}

class ItemCachePosixTest : public testing::Test {
 public:
  // Public: the cases of the table below act on the fixture.
  void SetUp() override {
    m_folder = m_dir.Join("cache");
    m_outside = m_dir.WriteFile("outside/secret", "another user's bytes");
  }
  std::string InCache(const std::string& name) const { return m_folder + "/" + name; }
  void ExpectOutsideUntouched() const {
    EXPECT_EQ(testutil::ReadFile(m_outside), "another user's bytes");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Join("outside")),
                            fs::directory_iterator()),
              1);
  }

  testutil::ScratchDir m_dir;
  std::string m_folder;
  std::string m_outside;
};

TEST_F(ItemCachePosixTest, TheFolderAndItsRecordsAreThisUsersOnly) {
  SItemCache cache;
  ASSERT_TRUE(cache.Open(m_folder.c_str(), true));
  Keep(&cache, kFirst, kRecord);
  EXPECT_EQ(ModeOf(m_folder), 0700u);
  EXPECT_EQ(ModeOf(InCache(kFirst)), 0600u);
  // One of this user's folders that others could enter is made private.
  fs::remove_all(m_folder);
  fs::create_directory(m_folder);
  ASSERT_EQ(chmod(m_folder.c_str(), 0755), 0);
  ASSERT_TRUE(cache.Open(m_folder.c_str(), false));
  EXPECT_EQ(ModeOf(m_folder), 0700u);
}

TEST_F(ItemCachePosixTest, ACacheFolderThatIsALinkIsRefused) {
  fs::create_symlink(m_dir.Join("outside"), m_folder);
  for (const bool create : {false, true}) {
    SItemCache cache;
    EXPECT_FALSE(cache.Open(m_folder.c_str(), create));
    EXPECT_FALSE(cache.IsOpen());
  }
  EXPECT_EQ(ModeOf(m_dir.Join("outside")) & 0700, 0700u);
  ExpectOutsideUntouched();
}

// What stands at a record's name without being this user's own plain file
// is deleted, never followed, whenever the cache meets it: when it opens,
// when it keeps a record there, when it replays one, when it writes a part;
// and the same for the partial file of an item that stopped part-way.
TEST_F(ItemCachePosixTest, APlantedItemIsNeverFollowed) {
  struct Case {
    const char* name;
    std::function<void(ItemCachePosixTest*, SItemCache*)> act;
  } cases[] = {
      {"a link at a record's name, found when the cache opens",
       [](ItemCachePosixTest* t, SItemCache* cache) {
         fs::create_directory(t->m_folder);
         fs::create_symlink(t->m_outside, t->InCache(kFirst));
         ASSERT_TRUE(cache->Open(t->m_folder.c_str(), true));
         EXPECT_FALSE(cache->Contains(kFirst));
         EXPECT_EQ(Replay(cache, kFirst), "refused");
       }},
      {"a file others may write, found when the cache opens",
       [](ItemCachePosixTest* t, SItemCache* cache) {
         t->m_dir.WriteFile(std::string("cache/") + kFirst, kRecord);
         ASSERT_EQ(chmod(t->InCache(kFirst).c_str(), 0666), 0);
         ASSERT_TRUE(cache->Open(t->m_folder.c_str(), true));
         EXPECT_FALSE(cache->Contains(kFirst));
       }},
      {"a link put in place of a kept record before its replay",
       [](ItemCachePosixTest* t, SItemCache* cache) {
         ASSERT_TRUE(cache->Open(t->m_folder.c_str(), true));
         Keep(cache, kFirst, kRecord);
         fs::remove(t->InCache(kFirst));
         fs::create_symlink(t->m_outside, t->InCache(kFirst));
         EXPECT_EQ(Replay(cache, kFirst), "refused");
         EXPECT_FALSE(cache->Contains(kFirst));
       }},
      {"a link at the name a new record takes",
       [](ItemCachePosixTest* t, SItemCache* cache) {
         ASSERT_TRUE(cache->Open(t->m_folder.c_str(), true));
         fs::create_symlink(t->m_outside, t->InCache(kFirst));
         Keep(cache, kFirst, kRecord);
         EXPECT_EQ(Replay(cache, kFirst), kRecord);
       }},
      {"a link at the name of a record's part",
       [](ItemCachePosixTest* t, SItemCache* cache) {
         ASSERT_TRUE(cache->Open(t->m_folder.c_str(), true));
         fs::create_symlink(t->m_outside, t->InCache(std::string(kFirst) + ".part"));
         Keep(cache, kFirst, kRecord);
         EXPECT_EQ(Replay(cache, kFirst), kRecord);
       }},
      {"a link at a partial's name, found when the cache opens",
       [](ItemCachePosixTest* t, SItemCache* cache) {
         fs::create_directory(t->m_folder);
         fs::create_symlink(t->m_outside, t->InCache(kItemHash + ".partial"));
         ASSERT_TRUE(cache->Open(t->m_folder.c_str(), true));
         EXPECT_EQ(cache->PartialBytes(SItemCache::PartialNameOf(kItemHash)), 0);
       }},
      {"a link put in place of a partial before it is continued",
       [](ItemCachePosixTest* t, SItemCache* cache) {
         ASSERT_TRUE(cache->Open(t->m_folder.c_str(), true));
         ASSERT_TRUE(WritePartial(cache, 0, kRecord));
         fs::remove(t->InCache(kItemHash + ".partial"));
         fs::create_symlink(t->m_outside, t->InCache(kItemHash + ".partial"));
         EXPECT_FALSE(WritePartial(cache, static_cast<int64_t>(kRecord.size()), "more"));
         SFileStream stream;
         EXPECT_FALSE(cache->OpenPartial(SItemCache::PartialNameOf(kItemHash), &stream));
       }},
      {"a link at the name a new partial takes",
       [](ItemCachePosixTest* t, SItemCache* cache) {
         ASSERT_TRUE(cache->Open(t->m_folder.c_str(), true));
         fs::create_symlink(t->m_outside, t->InCache(kItemHash + ".partial"));
         ASSERT_TRUE(WritePartial(cache, 0, kRecord));
         EXPECT_EQ(cache->PartialBytes(SItemCache::PartialNameOf(kItemHash)),
                   static_cast<int64_t>(kRecord.size()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_folder);
    SItemCache cache;
    c.act(this, &cache);
    ExpectOutsideUntouched();
    // Only the cache's own record remains, as a plain private file.
    for (const auto& item : fs::directory_iterator(m_folder)) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(item.path()))) << item.path();
      EXPECT_EQ(ModeOf(item.path().string()), 0600u) << item.path();
    }
    // A record beside is kept as ever.
    Keep(&cache, kSecond, kRecord);
    EXPECT_EQ(Replay(&cache, kSecond), kRecord);
  }
}

TEST_F(ItemCachePosixTest, NamesThatAreNotTheCachesOwnAreLeftAlone) {
  m_dir.WriteFile("cache/notes.txt", "kept");
  fs::create_directory(InCache(kSecond));
  SItemCache cache;
  ASSERT_TRUE(cache.Open(m_folder.c_str(), true));
  EXPECT_EQ(cache.count(), 0u);
  cache.Clear();
  EXPECT_EQ(testutil::ReadFile(InCache("notes.txt")), "kept");
}

}  // namespace
