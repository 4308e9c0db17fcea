/*
 * Pins the writer's byte-exact output in brief and full forms and checks escaping of names and
 * values. It also tests that written text reads back through ReadPackList. RoundTrip and
 * WriteAndRead write, parse and compare the texts, while Describe compares every field of two
 * trees. The later tests record, one each, the places where a written value does not come back
 * unchanged.
 */
#include "packlist/pack_list_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "packlist/pack_list_reader.h"
#include "packlist/pack_list_syntax.h"
#include "packlist/pack_list_test_util.h"

namespace {

using packtest::Add;
using packtest::Describe;
using packtest::File;
using packtest::Folder;
using packtest::WriteToText;

// Parses with the same brief setting the text was written with.
std::unique_ptr<SFileSet> ReadText(const std::string& text, bool brief) {
  return ReadPackList(text.c_str(), nullptr, nullptr, brief);
}

// Writes, reads back and writes again; the two texts must agree.
std::string RoundTrip(const SFileSet& fs, bool brief, std::unique_ptr<SFileSet>* readBack = nullptr) {
  std::string text = WriteToText(fs, brief);
  auto back = ReadText(text, brief);
  EXPECT_NE(back, nullptr) << text;
  // Stops before dereferencing a failed parse, returning the text so that callers can still report
  // it.
  if (back == nullptr) return text;
  // The second write must match the first byte for byte, so every attribute the writer emits
  // survives the read in that form.
  EXPECT_EQ(WriteToText(*back, brief), text);
  if (readBack != nullptr) *readBack = std::move(back);
  return text;
}

// The brief form shows the default uninstall flag, since this test leaves it untouched. It shows
// datalen but no datachk, and no platform attribute.
TEST(PackListWriterTest, BriefLayout) {
  SFileSet fs;
  fs.code = "app";
  fs.name = "My App";
  fs.version = 0x01230000;
  auto app = Folder("App");
  auto* file = Add(app.get(), File("a.txt"));
  file->datalen = 5;
  file->type = 0x54455854;  // TEXT
  fs.SetRoot(std::move(app));
  EXPECT_EQ(WriteToText(fs, true),
            "<fileset code=\"app\" name=\"My App\" version=\"1.23\" uninstall>\r\n"
            "\t<folder name=\"App\" cdate=\"0\" mdate=\"0\">\r\n"
            "\t\t<file name=\"a.txt\" cdate=\"0\" mdate=\"0\" datalen=\"5\" type=\"1413830740\""
            " creator=\"1061109567\">\r\n"
            "\t</folder>\r\n"
            "</fileset>\r\n");
}

// Uses range extremes: the largest uint32 for cdate and datachk, -32768 and 32767 for positions
// and 65535 for flags. This checks that signed and unsigned attributes are formatted as their own
// types.
TEST(PackListWriterTest, FullLayout) {
  SFileSet fs;
  fs.code = "c";
  fs.name = "n";
  fs.version = 0x01050000;
  fs.uninstall = 0;
  auto root = Folder("R");
  // With the Macintosh disabled only "win" appears. ">=" is escaped as %3E= and version 0x0400 is
  // written as "0400".
  root->mac.enabled = 0;
  root->win.op = kOpGreaterEqual;
  root->win.version = 0x0400;
  root->cdate = 4294967295u;
  root->mdate = 7;
  root->hidden = 1;
  root->locked = 1;
  root->permissions = 420;
  root->destination = kDestSandbox;
  root->wl = -1;
  root->wt = 2;
  root->wr = 3;
  root->wb = 4;
  root->flags = 65535;
  root->locx = -32768;
  root->locy = 32767;
  root->view = -5;
  auto* f = Add(root.get(), File("f"));
  f->datapos = -1;
  f->cdatalen = 2;
  f->datalen = 3;
  f->datachk = 4294967295u;
  f->rsrclen = 5;
  f->rsrcchk = 6;
  f->crsrclen = 7;
  f->script = -8;
  f->flags = 9;
  f->locx = 10;
  f->locy = -11;
  f->launch = 1;
  f->linkKind = kLinkExplicit;
  f->linkTarget = "C:\\bin\\x.exe";
  f->linkIconFile = "icons.dll";
  f->linkIconIndex = -2;
  f->exist = kExistMustNot;
  // g has no data or resource length, so none of the datalen, datachk or rsrc attributes appear.
  // script, flags and locations are still written in the full form even when zero.
  auto* g = Add(root.get(), File("g"));
  g->linkKind = kLinkDefault;
  g->exist = kExistMust;
  g->destination = kDestApplication;
  fs.SetRoot(std::move(root));
  // The extra text has no leading blank and still gets exactly one. uninstall is 0, so no
  // uninstall flag is written.
  EXPECT_EQ(WriteToText(fs, false, "filesrc=\"x\""),
            "<fileset code=\"c\" name=\"n\" version=\"1.5\" filesrc=\"x\">\r\n"
            "\t<folder name=\"R\" platform=\"win%3E=0400\" cdate=\"4294967295\" mdate=\"7\" hidden"
            " permissions=\"420\" locked dest_sb wl=\"-1\" wt=\"2\" wr=\"3\" wb=\"4\" flags=\"65535\""
            " locx=\"-32768\" locy=\"32767\" view=\"-5\">\r\n"
            "\t\t<file name=\"f\" platform=\"mac, win\" cdate=\"0\" mdate=\"0\" datapos=\"-1\""
            " cdatalen=\"2\" datalen=\"3\" datachk=\"4294967295\" rsrclen=\"5\" rsrcchk=\"6\""
            " crsrclen=\"7\" type=\"1061109567\" creator=\"1061109567\" script=\"-8\" flags=\"9\""
            " locx=\"10\" locy=\"-11\" launch link=\"C:\\bin\\x.exe\" link_icon=\"icons.dll,-2\""
            " exist=\"must_not\">\r\n"
            "\t\t<file name=\"g\" platform=\"mac, win\" cdate=\"0\" mdate=\"0\" datapos=\"0\""
            " cdatalen=\"0\" type=\"1061109567\" creator=\"1061109567\" script=\"0\" flags=\"0\""
            " locx=\"0\" locy=\"0\" link exist=\"must\">\r\n"
            "\t</folder>\r\n"
            "</fileset>\r\n");
  // The brief form of the same: no platform, hidden, permissions, archive
  // data, checksums or Finder fields; locked, destination, sizes, codes,
  // shortcut and exist stay.
  EXPECT_EQ(WriteToText(fs, true),
            "<fileset code=\"c\" name=\"n\" version=\"1.5\">\r\n"
            "\t<folder name=\"R\" cdate=\"4294967295\" mdate=\"7\" locked dest_sb>\r\n"
            "\t\t<file name=\"f\" cdate=\"0\" mdate=\"0\" datalen=\"3\" rsrclen=\"5\""
            " type=\"1061109567\" creator=\"1061109567\" link=\"C:\\bin\\x.exe\""
            " link_icon=\"icons.dll,-2\" exist=\"must_not\">\r\n"
            "\t\t<file name=\"g\" cdate=\"0\" mdate=\"0\" type=\"1061109567\" creator=\"1061109567\""
            " link exist=\"must\">\r\n"
            "\t</folder>\r\n"
            "</fileset>\r\n");
}

// With no root only the fileset element is written. An empty name still appears as name="".
TEST(PackListWriterTest, ExtraAttributesGetOneBlank) {
  SFileSet fs;
  fs.code = "c";
  for (const char* extra : {" optional", "optional"}) {
    EXPECT_EQ(WriteToText(fs, true, extra),
              "<fileset code=\"c\" name=\"\" version=\"0.0\" uninstall optional>\r\n</fileset>\r\n");
  }
}

// '/', '"', '%', '<', '>', control bytes and bytes from 0x7F up become %XX with upper-case hex.
// Letters, digits, blanks, dots, dashes and parentheses pass through.
TEST(PackListWriterTest, EscapesNames) {
  struct Case {
    std::string name;
    const char* written;
  } cases[] = {
      {"a/b", "a%2Fb"},
      {"\"%/<>", "%22%25%2F%3C%3E"},
      {"caf\xE9", "caf%E9"},
      {"\x7F\x80\xFF", "%7F%80%FF"},
      {"tab\there", "tab%09here"},
      {"plain name-1.0 (x)", "plain name-1.0 (x)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeName(SString(c.name.c_str())), c.written);
  }
}

// The flag must follow mdate directly and be followed by '>'. This proves that the brief form
// writes nothing else for a default folder, and that 9 falls into the no-flag default.
TEST(PackListWriterTest, DestinationFlags) {
  struct Case {
    uint8_t destination;
    const char* flag;  // "" when none
  } cases[] = {
      {kDestNotSet, ""},        {kDestSystem, " dest_shlib"}, {kDestSandbox, " dest_sb"},
      {kDestApplication, ""},   {kDestNone, " dest_none"},    {kDestSharedLibrary, " dest_shlib"},
      {kDestUserPreferences, " dest_upref"}, {kDestApplicationSupport, " dest_appsup"},
      {9, ""},
  };
  for (const Case& c : cases) {
    SFileSet fs;
    auto folder = Folder("A");
    folder->destination = c.destination;
    fs.SetRoot(std::move(folder));
    std::string expected = std::string("<folder name=\"A\" cdate=\"0\" mdate=\"0\"") + c.flag + ">";
    EXPECT_NE(WriteToText(fs, true).find(expected), std::string::npos) << int(c.destination);
  }
}

TEST(PackListWriterTest, EveryPlatformConditionRoundTrips) {
  struct Op {
    uint32_t op;
    const char* text;
  } ops[] = {{kOpNone, ""},        {kOpLess, "<"},           {kOpLessEqual, "<="},
             {kOpEqual, "="},      {kOpNotEqual, "!="},      {kOpGreaterEqual, "%3E="},
             {kOpGreater, "%3E"}};
  for (int macEnabled = 0; macEnabled <= 1; ++macEnabled) {
    for (int winEnabled = 0; winEnabled <= 1; ++winEnabled) {
      for (const Op& op : ops) {
        SFileSet fs;
        auto folder = Folder("A");
        folder->destination = kDestApplication;
        folder->mac.enabled = static_cast<uint8_t>(macEnabled);
        folder->mac.op = op.op;
        // kOpNone writes no digits, so any nonzero version with it could not read back.
        folder->mac.version = op.op == kOpNone ? 0 : 0x0860;
        folder->win.enabled = static_cast<uint8_t>(winEnabled);
        folder->win.op = (op.op + 3) % 7;
        folder->win.version = folder->win.op == kOpNone ? 0 : 0x0A0F;
        fs.SetRoot(std::move(folder));
        std::unique_ptr<SFileSet> back;
        std::string text = RoundTrip(fs, false, &back);
        if (macEnabled) {
          // Only the Macintosh side is checked in the text. The win side is covered by the
          // Describe comparison below.
          EXPECT_NE(text.find(std::string("mac") + op.text), std::string::npos) << text;
        }
        ASSERT_NE(back, nullptr);
        // A disabled platform reads back without its condition.
        if (!macEnabled) fs.root()->mac = PlatformCondition{0, 0, 0};
        if (!winEnabled) fs.root()->win = PlatformCondition{0, 0, 0};
        EXPECT_EQ(Describe(*back), Describe(fs)) << text;
      }
    }
  }
}

// A tree with a bit of everything the full form carries and reads back.
std::unique_ptr<SFileSet> RichFileSet() {
  auto fs = std::make_unique<SFileSet>();
  fs->code = "rich%code";
  fs->name = "Rich \"quoted\" <name>";
  fs->version = 0x12340000;
  auto root = Folder("Root");
  root->destination = kDestApplication;
  root->cdate = 1;
  root->mdate = 2;
  root->wl = 10;
  root->wt = 20;
  root->wr = 300;
  root->wb = 400;
  root->flags = 3;
  root->locx = -4;
  root->locy = 5;
  // Twelve subfolders let i % 7 reach all seven operators and i % 8 all eight destination values.
  for (int i = 0; i < 12; ++i) {
    std::string name = "sub" + std::to_string(i);
    SPackFolder* sub = Add(root.get(), Folder(name.c_str()));
    // Every destination the text carries (0 reads back as 3, 1 as 5).
    sub->destination = static_cast<uint8_t>(i % 8 == 0 ? kDestApplication
                                            : i % 8 == 1 ? kDestSharedLibrary
                                                         : i % 8);
    sub->hidden = static_cast<uint8_t>(i % 2);
    sub->locked = static_cast<uint8_t>(i % 3 == 0);
    sub->permissions = static_cast<uint16_t>(i * 100);
    sub->win.op = static_cast<uint32_t>(i % 7);
    sub->win.version = sub->win.op == kOpNone ? 0 : static_cast<uint16_t>(0x0400 + i);
    for (int j = 0; j < 4; ++j) {
      // The names hold a literal "%2F". The writer turns its '%' into %25, giving "%252F", and a
      // one-pass decode must give back "%2F".
      std::string fileName = "file <" + std::to_string(j) + "> %2F \"" + std::to_string(i);
      // mdate values from 3000000000 lie above the int32 range and check unsigned formatting.
      SPackFile* f = Add(sub, File(fileName.c_str(), static_cast<SDateTime>(3000000000u + j)));
      f->destination = j == 3 ? kDestNone : kDestApplication;
      f->cdate = static_cast<SDateTime>(i * j);
      f->datapos = i * 1000 + j;
      f->cdatalen = -j;
      // datalen is never 0 here, so datachk is always written and the full comparison below can
      // hold.
      f->datalen = j == 0 ? 1 : j * 77;
      f->datachk = 4000000000u + static_cast<uint32_t>(j);
      // Only odd j carries a resource fork, so both the written and the omitted rsrc forms occur.
      f->rsrclen = j % 2 ? j : 0;
      f->rsrcchk = j % 2 ? 9u : 0u;
      f->crsrclen = j % 2 ? 8 : 0;
      f->type = 0x41505043u + static_cast<uint32_t>(j);
      f->creator = 0x3F3F3F3Fu;
      f->script = static_cast<int16_t>(-j);
      f->flags = static_cast<uint16_t>(j * 1000);
      f->locx = -32768 + j;
      f->locy = 32767 - j;
      f->launch = static_cast<uint8_t>(j == 1);
      // exist and linkKind each cycle through the values 0, 1 and 2 across the four files.
      f->exist = static_cast<uint32_t>(j % 3);
      f->linkKind = static_cast<uint8_t>(j % 3);
      if (f->linkKind == kLinkExplicit) {
        // The target holds quotes, '%', '>' and the text "%3C", each of which must survive
        // escaping.
        f->linkTarget = "\"%ProgramFiles%\\x.exe\" --opt=a>b %3C";
        f->linkIconFile = "%windir%\\icons.dll";
        f->linkIconIndex = -j;
      }
    }
  }
  fs->SetRoot(std::move(root));
  return fs;
}

TEST(PackListWriterTest, FullAndBriefFormsRoundTrip) {
  auto fs = RichFileSet();
  std::unique_ptr<SFileSet> back;
  RoundTrip(*fs, false, &back);
  ASSERT_NE(back, nullptr);
  // The full form carries every field of this tree (no view, no datalen 0,
  // no destination 1).
  EXPECT_EQ(Describe(*back), Describe(*fs));

  // The brief form drops many fields, so only the entry count is compared, after RoundTrip has
  // checked the text.
  RoundTrip(*fs, true, &back);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->CountEntries(), fs->CountEntries());

  // A fileset of one file, and one without a root.
  SFileSet single;
  auto file = File("only");
  file->datalen = 3;
  single.SetRoot(std::move(file));
  RoundTrip(single, false);
  RoundTrip(single, true);
  SFileSet empty;
  RoundTrip(empty, false);
}

TEST(PackListWriterTest, ShortcutValuesAndEscapedNamesReadBackExactly) {
  auto fs = RichFileSet();
  std::unique_ptr<SFileSet> back;
  RoundTrip(*fs, true, &back);
  ASSERT_NE(back, nullptr);
  // A name holding the text of an escape stays that text (decoding is one
  // pass), and a shortcut target with quotes, ">" and "%" survives.
  auto* f = static_cast<SPackFile*>(back->FindByPath({"Root", "sub0", "file <2> %2F \"0"}));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->linkTarget, "\"%ProgramFiles%\\x.exe\" --opt=a>b %3C");
  EXPECT_EQ(f->linkIconFile, "%windir%\\icons.dll");
  EXPECT_EQ(f->linkIconIndex, -2);
  EXPECT_EQ(back->code, "rich%code");
  EXPECT_EQ(back->name, "Rich \"quoted\" <name>");
}

// The differences between what is written and what is read back are kept
// as they are, because lists in the field depend on them; one test each.

// Writes `fs` in the full form and reads it back.
std::unique_ptr<SFileSet> WriteAndRead(const SFileSet& fs, bool brief = false) {
  std::string text = WriteToText(fs, brief);
  auto back = ReadText(text, brief);
  EXPECT_NE(back, nullptr) << text;
  return back;
}

// view is written only in the full form and comes back as 0, because the reader does not take it.
TEST(PackListWriterTest, ViewIsWrittenButNotRead) {
  SFileSet fs;
  auto root = Folder("R");
  root->view = 3;
  fs.SetRoot(std::move(root));
  EXPECT_NE(WriteToText(fs, false).find(" view=\"3\""), std::string::npos);
  auto back = WriteAndRead(fs);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(static_cast<SPackFolder*>(back->root())->view, 0);
}

TEST(PackListWriterTest, DatalenZeroIsNotWrittenAndStillReads) {
  for (bool brief : {false, true}) {
    SFileSet fs;
    auto root = Folder("R");
    SPackFile* file = Add(root.get(), File("empty", 5));
    file->type = 0x54455854;
    // In the full form datachk is omitted together with datalen, so 77 comes back as 0. In the
    // brief form it is set to 0 so that the whole description can match.
    file->datachk = brief ? 0 : 77;  // the full form drops it with datalen
    fs.SetRoot(std::move(root));
    std::string text = WriteToText(fs, brief);
    EXPECT_EQ(text.find(" datalen="), std::string::npos);
    EXPECT_EQ(text.find(" datachk="), std::string::npos);
    auto back = WriteAndRead(fs, brief);  // accepted through type and creator
    ASSERT_NE(back, nullptr);
    auto* e = static_cast<SPackFile*>(back->FindByPath({"R", "empty"}));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->datalen, 0);
    EXPECT_EQ(e->datachk, 0u);
    if (brief) {
      // Only the brief run compares everything, because the full run loses datachk.
      EXPECT_EQ(Describe(*back), Describe(fs));  // an equal file
    }
  }
}

// System and shared library share the dest_shlib flag, so a destination of 1 comes back as 5.
TEST(PackListWriterTest, DestinationOneReadsBackAsFive) {
  SFileSet fs;
  auto root = Folder("R");
  root->destination = kDestSystem;
  fs.SetRoot(std::move(root));
  EXPECT_NE(WriteToText(fs, true).find(" dest_shlib>"), std::string::npos);
  auto back = WriteAndRead(fs);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->root()->destination, kDestSharedLibrary);
}

TEST(PackListWriterTest, ByteEscapesAreNotDecoded) {
  // Control bytes and bytes from 0x7F up are escaped on writing; the reader
  // decodes only its five escapes, so the escape text stays in the name.
  SFileSet fs;
  auto root = Folder("R");
  Add(root.get(), File("caf\xE9"));
  Add(root.get(), File("tab\there"));
  fs.SetRoot(std::move(root));
  auto back = WriteAndRead(fs);
  ASSERT_NE(back, nullptr);
  auto* r = static_cast<SPackFolder*>(back->root());
  // The raw 0xE9 byte is not found after reading, because the name is stored as its escape text.
  EXPECT_EQ(r->FindChild("caf\xE9"), nullptr);
  EXPECT_NE(r->FindChild("caf%E9"), nullptr);
  EXPECT_NE(r->FindChild("tab%09here"), nullptr);
}

// Names in UTF-8 are written as they are, so that they read back as they
// were (the list declares UTF-8); bytes that are not UTF-8 (a Windows-1252
// byte, a truncated or overlong sequence) stay escaped as above, and path
// keys keep the escaped form.
TEST(PackListWriterTest, Utf8NamesAreWrittenAsTheyAre) {
  // Each case is checked twice: directly through AppendListName, and through a full write and read
  // in both forms, where the child must be found under the written text.
  const struct Case {
    const char* what;
    std::string name;
    std::string written;
  } cases[] = {
      {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"Greek", "\xCE\x91\xCE\xBB\xCF\x86\xCE\xB1", "\xCE\x91\xCE\xBB\xCF\x86\xCE\xB1"},
      {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"Arabic", "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A", "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A"},
      {"beyond the BMP", "\xF0\x9F\x93\x81", "\xF0\x9F\x93\x81"},
      {"a 1252 byte", "caf\xE9", "caf%E9"},
      {"truncated", "a\xD0", "a%D0"},
      {"overlong", "\xC0\xAF", "%C0%AF"},
      {"encoded surrogate", "\xED\xA0\x80", "%ED%A0%80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string written;
    AppendListName(&written, c.name.data(), static_cast<int>(c.name.size()));
    EXPECT_EQ(written, c.written);
    SFileSet fs;
    auto root = Folder("R");
    Add(root.get(), File(c.name.c_str()));
    fs.SetRoot(std::move(root));
    for (bool brief : {false, true}) {
      auto back = ReadText(WriteToText(fs, brief), brief);
      ASSERT_NE(back, nullptr);
      auto* r = static_cast<SPackFolder*>(back->root());
      // What was escaped comes back as its escape text, the rest as it was.
      EXPECT_NE(r->FindChild(SString(c.written.c_str())), nullptr) << brief;
    }
  }
}

// The writer omits the flag when uninstall is 0, and the reader takes a missing flag as set. So 0
// comes back as 1.
TEST(PackListWriterTest, ClearedUninstallFlagReadsBackSet) {
  SFileSet fs;
  fs.uninstall = 0;
  EXPECT_EQ(WriteToText(fs, true).find("uninstall"), std::string::npos);
  auto back = WriteAndRead(fs);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->uninstall, 1);
}

// A stream whose writes all fail.
class FailingStream : public SStream {
 public:
  int writes = 0;

 protected:
  int64_t DoRead(void*, int64_t) override { return -1; }
  // Every write fails, so each Flush during WriteFileSet fails.
  int64_t DoWrite(const void*, int64_t) override {
    ++writes;
    return -1;
  }
  bool DoSeek(int64_t) override { return false; }
  int64_t DoPosition() override { return 0; }
  int64_t DoLength() override { return 0; }
};

// WriteFileSet has no return value and keeps writing after a failure. The stream's flag is the
// only sign, and it is checked once at the end.
TEST(PackListWriterTest, WriteFailuresSetTheStreamFlag) {
  FailingStream stream;
  WriteFileSet(*RichFileSet(), &stream, "", false);
  EXPECT_TRUE(stream.Failed());
}

}  // namespace
