// The space check: the size text, the order of the three messages, and what
// the selected filesets need in each volume (files shared by filesets counted
// once, destinations as the placement pass reads them).
#include "app/pages/space_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packlist/pack_list_reader.h"

namespace {

constexpr uint64_t kK = 1024;

TEST(SpaceCheckTest, SizeTextInKMAndG) {
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0K"},
      {1023, "0K"},  // whole kilobytes, rounded down
      {kK, "1K"},
      {1024 * kK, "1024K"},  // not above 1024: stays K
      {1025 * kK, "1.0M"},
      {1536 * kK, "1.5M"},
      {1024 * 1024 * kK, "1024.0M"},
      {(1024 * 1024 + 512) * kK, "1.0G"},
      {5 * kK * kK * kK * kK, "5120.0G"},  // G is the last unit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(std::string(SpaceRequiredText(c.bytes).c_str()),
              std::string("Approximate space required: ") + c.text);
  }
}

TEST(SpaceCheckTest, TheMessagesAreDecidedInOrder) {
  SVolumeRoom roomy{"C:\\", 1000, true};
  SVolumeRoom tight{"D:\\", 10, true};
  SVolumeRoom unknown{"E:\\", 0, false};
  SSpaceNeed need;
  need.locationBytes = 100;
  need.systemBytes = 50;
  struct Case {
    const char* name;
    bool writable;
    SVolumeRoom system;
    SVolumeRoom location;
    bool sameVolume;
    SLocationVerdict verdict;
  } cases[] = {
      {"everything fits", true, roomy, roomy, false, SLocationVerdict::kFits},
      {"not writable comes first", false, tight, tight, false, SLocationVerdict::kNotWritable},
      {"then the system part", true, tight, tight, false, SLocationVerdict::kNoRoomForSystemFiles},
      {"then the location part", true, roomy, tight, false, SLocationVerdict::kNoRoom},
      {"a volume that cannot be asked never blocks", true, unknown, unknown, false,
       SLocationVerdict::kFits},
      // 150 bytes on one volume of 120: each part fits alone, both do not.
      {"one volume holds both parts", true, SVolumeRoom{"C:\\", 120, true},
       SVolumeRoom{"C:\\", 120, true}, true, SLocationVerdict::kNoRoom},
      {"exactly full fits", true, SVolumeRoom{"C:\\", 150, true}, SVolumeRoom{"C:\\", 150, true},
       true, SLocationVerdict::kFits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JudgeLocation(c.writable, need, c.system, c.location, c.sameVolume), c.verdict);
  }
}

TEST(SpaceCheckTest, EachVerdictHasItsText) {
  SVolumeRoom system{"C:\\", 0, true};
  SVolumeRoom location{"D:\\", 0, true};
  struct Case {
    SLocationVerdict verdict;
    const char* text;
  } cases[] = {
      {SLocationVerdict::kFits, "the sentence"},
      {SLocationVerdict::kNotWritable,
       "Demo can not be installed in the selected location, because you are not able to write "
       "files there."},
      {SLocationVerdict::kNoRoomForSystemFiles,
       "Demo can not be installed, because there is not enough room on \"C:\\\" for necessary "
       "system files."},
      {SLocationVerdict::kNoRoom,
       "Demo can not be installed on \"D:\\\", because there is not enough room."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerdictText(c.verdict, "Demo", system, location, "the sentence"), c.text);
  }
}

// A file entry of `bytes` bytes, modified at `mdate`, with extra attributes.
std::string File(const char* name, int bytes, int mdate, const char* extra = "") {
  return std::string("<file name=\"") + name + "\" cdate=\"1\" mdate=\"" + std::to_string(mdate) +
         "\" datapos=\"1\" cdatalen=\"1\" datachk=\"1\" datalen=\"" + std::to_string(bytes) +
         "\" " + extra + ">";
}

class SpaceNeedTest : public testing::Test {
 protected:
  void Offer(const std::string& body, bool selected = true) {
    std::string text = "<fileset code=\"f" + std::to_string(m_state.filesets.size()) +
                       "\" name=\"F\" filesrc=\"file:x\">" + body + "</fileset>";
    const char* end = nullptr;
    SString source;
    SOfferedFileset offered;
    offered.fileset = ReadPackList(text.c_str(), &end, &source, false);
    ASSERT_TRUE(offered.fileset) << text;
    offered.selected = selected;
    m_state.filesets.push_back(std::move(offered));
  }

  SRunState m_state;
};

TEST_F(SpaceNeedTest, SelectedFilesetsOfTheTopItemCountEachFileOnceByVolume) {
  m_state.topItemName = "App";
  Offer("<folder name=\"App\">" + File("a", 1000, 5) + "<folder name=\"Sys\" dest_sys>" +
        File("s", 3000, 5, "dest_sys") + "</folder>" + File("n", 5000, 5, "dest_none") +
        File("m", 7000, 5, "platform=\"mac\"") + "</folder>");
  // The same file, newer and larger, and one more; the root's name in
  // another case is the same item.
  Offer("<folder name=\"APP\">" + File("A", 2000, 9) + File("b", 500, 5) + "</folder>");
  // Another top-level item, and a fileset left out: neither counts.
  Offer("<folder name=\"Other\">" + File("c", 10000, 5) + "</folder>");
  Offer("<folder name=\"App\">" + File("d", 100000, 5) + "</folder>", false);

  SSpaceNeed need = MeasureSpaceNeed(m_state);
  EXPECT_EQ(need.locationBytes, 2500u);  // a (the newer copy) and b
  EXPECT_EQ(need.systemBytes, 3000u);    // s, in the system folder
  EXPECT_EQ(need.fileCount, 3u);

  for (SOfferedFileset& offered : m_state.filesets) offered.selected = false;
  need = MeasureSpaceNeed(m_state);
  EXPECT_EQ(need.locationBytes + need.systemBytes, 0u);
  EXPECT_EQ(need.fileCount, 0u);
  EXPECT_EQ(SpaceRequiredText(need.locationBytes + need.systemBytes),
            "Approximate space required: 0K");
}

TEST_F(SpaceNeedTest, FilesInheritTheDestinationOfTheFolderThatTakesPart) {
  m_state.topItemName = "App";
  // Entries read from text start in the application folder; only an entry
  // whose destination is not set takes its folder's (here, as a binary
  // fileset stores it, the folder's own is kept by setting it after
  // reading).
  Offer("<folder name=\"App\"><folder name=\"Lib\" dest_sys>" + File("x", 4096, 5) +
        "</folder></folder>");
  SPackEntry* lib = m_state.filesets[0].fileset->FindByPath({"App", "Lib"});
  ASSERT_NE(lib, nullptr);
  SPackEntry* x = m_state.filesets[0].fileset->FindByPath({"App", "Lib", "x"});
  ASSERT_NE(x, nullptr);
  struct Case {
    const char* name;
    uint8_t folder;
    uint8_t file;
    uint64_t location;
    uint64_t system;
  } cases[] = {
      {"not set under a system folder", kDestSharedLibrary, kDestNotSet, 0, 4096},
      {"the file's own destination", kDestSharedLibrary, kDestApplication, 4096, 0},
      {"not set under a folder not placed: the next one up", kDestNone, kDestNotSet, 4096, 0},
      {"sandbox", kDestApplication, kDestSandbox, 0, 4096},
      {"not placed", kDestApplication, kDestNone, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lib->destination = c.folder;
    x->destination = c.file;
    SSpaceNeed need = MeasureSpaceNeed(m_state);
    EXPECT_EQ(need.locationBytes, c.location);
    EXPECT_EQ(need.systemBytes, c.system);
  }
}

TEST_F(SpaceNeedTest, ASingleFileProductCountsItsFile) {
  m_state.topItemName = "tool.exe";
  m_state.topItemIsFolder = false;
  Offer(File("tool.exe", 300, 5));
  Offer(File("tool.exe", 4096, 9));  // the newer copy wins
  SSpaceNeed need = MeasureSpaceNeed(m_state);
  EXPECT_EQ(need.locationBytes, 4096u);
  EXPECT_EQ(need.fileCount, 1u);
}

}  // namespace
