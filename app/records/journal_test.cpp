// The journal's text: what a reader makes of whole, torn, damaged and
// unknown lines, and fields that hold the characters the format uses.
#include "app/records/journal.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>

#include <string>
#include <vector>

namespace {

// Each line comes from JournalLine, so the text is what the writer would write.
std::string Lines(const std::vector<std::vector<SString>>& lines) {
  std::string text;
  for (const auto& fields : lines) text += JournalLine(fields);
  return text;
}

// A line with its checksum around `body` as it is: fields no writer makes.
std::string RawLine(const std::string& body) {
  // Computes the checksum the way the reader checks it, but leaves the body unescaped; %08lx
  // matches crc32's unsigned long result.
  char crc[10];
  std::snprintf(crc, sizeof crc, "\t%08lx",
                crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  return body + crc + "\n";
}

// Two items, one with a backup and one without, and two saved records, one without a copy,
// followed by commit and done.
const std::vector<std::vector<SString>> kWhole = {
    {"orva-journal", "1", "install", "APP"},
    {"folder", "/opt/App/new"},
    {"temp", "/opt/App/00000001.tmp"},
    {"item", "/opt/App/00000001.tmp", "/opt/App/tool", "/opt/App/orva-bak-1.tmp"},
    {"item", "/opt/App/00000002.tmp", "/opt/App/new/data", ""},
    {"saved", "/s/inet_registry", "/s/Journal/APP.saved/1"},
    {"saved", "/s/Uninstall/APP/APP.pkl", ""},
    {"commit"},
    {"done"},
};

TEST(JournalTest, ReadsUpToTheFirstLineThatIsNotWhole) {
  const std::string whole = Lines(kWhole);
  // commitAt + 3 keeps "com" with no line end: that line is torn, so both items count but
  // committed stays false.
  const size_t commitAt = whole.find("commit");
  struct Case {
    const char* name;
    std::string text;
    bool readable;
    size_t items;
    bool committed;
    bool done;
  };
  std::string flipped = whole;
  // The backup field lies in the first item line, whose checksum now fails, so no item is read,
  // though the folder and temp lines before it are.
  flipped[whole.find("orva-bak-1")] = 'X';  // the item line fails its checksum
  // The commit after the unknown "rename" record is never reached, so committed stays false.
  std::string unknown = Lines({kWhole[0], kWhole[1], {"rename", "a", "b"}}) + Lines({{"commit"}});
  // A field the writer cannot have written (a NUL byte, more than a path
  // can hold) would reach the recovery as another, shorter path.
  const std::string head = Lines({kWhole[0]});
  const std::string tail = Lines({{"commit"}});
  // The length 37 makes the string keep the NUL and what follows it; the trailing tab makes an
  // empty fourth field.
  const std::string nul = head +
                          RawLine(std::string("item\t/opt/App/1.tmp\t/opt/App/tool\0/x\t", 37)) +
                          tail;
  // kMaxLength 'a' characters after "/opt/" put the target past what an SString holds.
  const std::string overlong =
      head + RawLine("item\t/opt/App/1.tmp\t/opt/" + std::string(SString::kMaxLength, 'a') + "\t") +
      tail;
  const Case cases[] = {
      {"whole", whole, true, 2, true, true},
      {"a NUL byte in a field ends the reading", nul, true, 0, false, false},
      {"a field longer than a path ends the reading", overlong, true, 0, false, false},
      {"torn in the commit line", whole.substr(0, commitAt + 3), true, 2, false, false},
      {"cut before the line end of done", whole.substr(0, whole.size() - 1), true, 2, true, false},
      {"a damaged line ends the reading", flipped, true, 0, false, false},
      {"an unknown record ends the reading", unknown, true, 0, false, false},
      {"torn in the first line", whole.substr(0, 10), false, 0, false, false},
      {"empty", "", false, 0, false, false},
      {"another version",
       Lines({{"orva-journal", "2", "install", "APP"}, {"commit"}}), false, 0, false, false},
      {"no code", Lines({{"orva-journal", "1", "install", ""}}), false, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SJournalContents contents;
    // Items and flags are checked on false too, which relies on ParseJournal resetting the
    // contents first.
    EXPECT_EQ(ParseJournal(c.text, &contents), c.readable);
    EXPECT_EQ(contents.items.size(), c.items);
    EXPECT_EQ(contents.committed, c.committed);
    EXPECT_EQ(contents.done, c.done);
  }
}

TEST(JournalTest, KeepsEveryFieldAsWritten) {
  SJournalContents contents;
  ASSERT_TRUE(ParseJournal(Lines(kWhole), &contents));
  EXPECT_FALSE(contents.uninstall);
  EXPECT_EQ(contents.code, SString("APP"));
  EXPECT_EQ(contents.folders, std::vector<SString>{"/opt/App/new"});
  EXPECT_EQ(contents.temporaries, std::vector<SString>{"/opt/App/00000001.tmp"});
  ASSERT_EQ(contents.items.size(), 2u);
  EXPECT_EQ(contents.items[0].backup, SString("/opt/App/orva-bak-1.tmp"));
  EXPECT_EQ(contents.items[1].target, SString("/opt/App/new/data"));
  EXPECT_TRUE(contents.items[1].backup.IsEmpty());
  ASSERT_EQ(contents.saved.size(), 2u);
  EXPECT_TRUE(contents.saved[1].copy.IsEmpty());

  // A path may hold anything a file name may: the separators of the
  // format, percent signs, line ends.
  const SString odd("/opt/A\tpp/50%/line\r\nend");
  ASSERT_TRUE(ParseJournal(Lines({{"orva-journal", "1", "uninstall", "APP"},
                                  {"uninstall", odd, "partial", "A", "B"},
                                  {"temp", odd}}),
                           &contents));
  EXPECT_TRUE(contents.uninstall);
  EXPECT_EQ(contents.uninstallIndex, odd);
  EXPECT_FALSE(contents.uninstallComplete);
  // Every field after "partial" is a code.
  EXPECT_EQ(contents.uninstallCodes, (std::vector<SString>{"A", "B"}));
  EXPECT_EQ(contents.temporaries, std::vector<SString>{odd});
  // The escaped CR LF leaves the written line's only line end at its last character.
  EXPECT_EQ(JournalLine({odd}).find('\n'), JournalLine({odd}).size() - 1);
}

}  // namespace
