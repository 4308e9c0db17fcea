/*
 * Tests the registry against a file in a scratch folder. SetUp points the registry at that file,
 * and TearDown closes any opens left and returns to the sandbox path, so each test starts closed
 * on an empty folder. The cases cover case-insensitive codes, cleared results, 64-bit sequence
 * parsing, the rising product sequence, nested opens that write once, record removal, refused
 * codes and values, and a path whose folder is missing.
 */
#include "registry/installed_registry.h"

#include <gtest/gtest.h>

#include "framework/file_spec.h"
#include "tests/test_util.h"

namespace {

class InstalledRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    m_path = m_dir.Join("inet_registry");
    SetRegistryPathForTesting(m_path.c_str());
  }
  // The registry state is process-wide, so closing until nothing is open keeps a failed test's
  // opens from reaching the next test.
  void TearDown() override {
    while (IsRegistryOpen()) CloseRegistry();
    SetRegistryPathForTesting(SString());
  }
  std::string Contents() const { return testutil::ReadFile(m_path); }

  testutil::ScratchDir m_dir;
  std::string m_path;
};

TEST_F(InstalledRegistryTest, RecordsReadBackWhateverTheCaseOfTheCode) {
  SFileSpec folder(m_dir.slash().c_str());
  ASSERT_TRUE(folder.IsFolder());
  ASSERT_TRUE(SetVersion("ABC", 0x01020000));
  ASSERT_TRUE(SetInstall("ABC", folder));
  ASSERT_TRUE(SetName("ABC", "A Product"));

  // Seeded with 7 so that the next check shows GetVersion wrote the value.
  SVersion version = 7;
  EXPECT_TRUE(GetVersion("abc", &version));
  EXPECT_EQ(version, 0x01020000u);
  SFileSpec install;
  EXPECT_TRUE(GetInstall("Abc", &install));
  EXPECT_TRUE(install.Equals(folder));

  // Missing records and keys leave a cleared result.
  EXPECT_FALSE(GetVersion("other", &version));
  EXPECT_EQ(version, 0u);
  // Starts as a valid spec, so the check below shows that a failed get clears it.
  SFileSpec app(folder);
  EXPECT_FALSE(GetApp("abc", &app));
  EXPECT_FALSE(app.IsValid());
  EXPECT_TRUE(app.GetPath().IsEmpty());
}

TEST_F(InstalledRegistryTest, SequenceNumbersKeepAll64BitsAndRefuseDamagedText) {
  const uint64_t big = 0xFFFFFFFFFFFFFFFFull;
  ASSERT_TRUE(SetSequence("f", big));
  uint64_t sequence = 0;
  EXPECT_TRUE(GetSequence("F", &sequence));
  EXPECT_EQ(sequence, big);
  ASSERT_TRUE(SetPubKey("f", "ecdsa-p256:AAAA"));
  SString key;
  EXPECT_TRUE(GetPubKey("f", &key));
  EXPECT_EQ(key, "ecdsa-p256:AAAA");
  EXPECT_FALSE(GetPubKey("other", &key));

  // A damaged or overflowing value reads as none (0), never as some other
  // number.
  for (const char* text : {"18446744073709551616", "12a", "-1", ""}) {
    // Writes the file directly, bypassing SetSequence, to place text that SetNumber never
    // produces.
    m_dir.WriteFile("inet_registry", std::string("[f]\nsequence=") + text + "\n");
    EXPECT_FALSE(GetSequence("f", &sequence)) << text;
    EXPECT_EQ(sequence, 0u) << text;
  }
}

// The product's floor only rises, stands beside the fileset sequence of the
// same section, and goes with the product's section alone.
TEST_F(InstalledRegistryTest, TheProductSequenceOnlyRises) {
  const struct {
    uint64_t raise;
    uint64_t expected;
  } steps[] = {{10, 10}, {12, 12}, {11, 12}, {0, 12}, {13, 13}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.raise);
    ASSERT_TRUE(RaiseProductSequence("demo", step.raise));
    uint64_t sequence = 0;
    EXPECT_TRUE(GetProductSequence("demo", &sequence));
    EXPECT_EQ(sequence, step.expected);
  }
  // sequence and product_sequence are separate keys in the same section, so setting one leaves the
  // other as it was.
  ASSERT_TRUE(SetSequence("demo", 5));
  uint64_t sequence = 0;
  EXPECT_TRUE(GetProductSequence("demo", &sequence));
  EXPECT_EQ(sequence, 13u);
  ASSERT_TRUE(RemoveRecord("demo"));
  EXPECT_FALSE(GetProductSequence("demo", &sequence));
  EXPECT_EQ(sequence, 0u);
}

TEST_F(InstalledRegistryTest, NestedOpensWriteOnceAtTheOutermostClose) {
  ASSERT_TRUE(OpenRegistry(true));
  ASSERT_TRUE(OpenRegistry(false));  // the outer mode stays
  ASSERT_TRUE(SetVersion("p", 5));
  ASSERT_TRUE(SetName("p", "Product"));
  CloseRegistry();
  // The file exists but is empty, because binding the store created it and only the outermost
  // close writes.
  EXPECT_EQ(Contents(), "");  // still open: nothing written
  EXPECT_TRUE(IsRegistryOpen());
  CloseRegistry();
  EXPECT_FALSE(IsRegistryOpen());
  std::string written = Contents();
  EXPECT_NE(written.find("version=5"), std::string::npos);
  EXPECT_NE(written.find("name=Product"), std::string::npos);
}

TEST_F(InstalledRegistryTest, RemoveRecordOfAMissingCodeChangesNothing) {
  ASSERT_TRUE(SetName("kept", "Kept"));
  std::string before = Contents();
  EXPECT_FALSE(RemoveRecord("missing"));
  EXPECT_EQ(Contents(), before);
  EXPECT_TRUE(RemoveRecord("KEPT"));
  EXPECT_EQ(Contents().find("Kept"), std::string::npos);
}

TEST_F(InstalledRegistryTest, TextThatCouldAddAKeyOrSectionIsRefused) {
  struct Case {
    const char* code;
    const char* name;
  } cases[] = {
      {"p", "Name\r\napp=/evil"},
      {"p", "Name\n[q]"},
      {"p]\r\n[q", "Name"},
      {"", "Name"},
  };
  // UsableCode refuses the empty code and the code with brackets and line breaks. The two values
  // with line breaks are expected to be refused by the store's Set, so no app key appears under p.
  for (const Case& c : cases) EXPECT_FALSE(SetName(c.code, c.name)) << c.code;
  SFileSpec app;
  EXPECT_FALSE(GetApp("p", &app));
  EXPECT_EQ(Contents().find("evil"), std::string::npos);
}

TEST_F(InstalledRegistryTest, ReadingWithoutAFileFindsNothing) {
  // The folder does not exist, so there is no file to open; every operation fails, the set
  // included, and the registry is not left open.
  SetRegistryPathForTesting(m_dir.Join("missing/inet_registry").c_str());
  SVersion version = 1;
  EXPECT_FALSE(GetVersion("p", &version));
  EXPECT_EQ(version, 0u);
  EXPECT_FALSE(SetVersion("p", 1));
  EXPECT_FALSE(IsRegistryOpen());
}

}  // namespace
