/*
 * Tests reading pack list text into filesets: ReadPackList and both ReadPackListFile forms, and
 * the attribute table parsing and localized lookups the reader relies on. Read wraps a body in a
 * fileset element with a safe code. ReadFolder also wraps it in a folder F and returns that root,
 * keeping the fileset alive through `holder`. Case tables cover structure and nesting rules,
 * attribute escapes, platform terms, common, file and folder attributes, and reading from disk
 * including declared encodings. Each row prints its input on failure.
 */
#include "packlist/pack_list_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/language.h"
#include "packlist/pack_list_syntax.h"
#include "packlist/pack_list_test_util.h"
#include "tests/test_util.h"

namespace {

// Starts with a blank so it can follow a name attribute directly. It holds every number the full
// form requires, plus type and creator, so a file written with it is accepted in both forms.
const char kFullFileAttrs[] =
    R"( cdate="1" mdate="2" datapos="3" cdatalen="4" datachk="5" datalen="6" type="7" creator="8")";

std::unique_ptr<SFileSet> Read(const std::string& body, bool brief = false) {
  // The closing "</fileset>" is appended here. The code "c" passes the fileset code safety check,
  // so only the body decides whether the list is refused.
  std::string text = "<fileset code=\"c\" name=\"N\">" + body + "</fileset>";
  return ReadPackList(text.c_str(), nullptr, nullptr, brief);
}

// The root of a list holding one folder "F" with `body` inside.
SPackFolder* ReadFolder(const std::string& body, std::unique_ptr<SFileSet>* holder, bool brief = false) {
  *holder = Read("<folder name=\"F\" cdate=\"0\" mdate=\"0\">" + body + "</folder>", brief);
  // Null when the list was refused or held no root at all.
  if (*holder == nullptr || (*holder)->root() == nullptr) return nullptr;
  return static_cast<SPackFolder*>((*holder)->root());
}

TEST(PackListReaderTest, ReadsOneFilesetAtATime) {
  std::string text =
      "<?xml version=\"1.0\"?>\r\n<product code=\"p\" name=\"Product\">\r\n"
      "<fileset code=\"a\" name=\"A set\" version=\"1.23\" filesrc=\"http://h/x#a.pka\">\r\n"
      "\t<folder name=\"App\" cdate=\"1\" mdate=\"2\">\r\n"
      "\t\t<file name=\"f.txt\"" + std::string(kFullFileAttrs) + ">\r\n"
      "\t</folder>\r\n</fileset>\r\n"
      "<fileset code=\"b\" name=\"B set\">\r\n<file name=\"g\"" + kFullFileAttrs + ">\r\n";
  // The ">" of "<?xml" and "<product" are skipped as other elements, so the first fileset is found
  // after them.
  const char* end = nullptr;
  // Starts as "stale" to show the reader overwrites it.
  SString filesrc = "stale";
  auto a = ReadPackList(text.c_str(), &end, &filesrc, false);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->code, "a");
  EXPECT_EQ(a->name, "A set");
  // The text "1.23" becomes 0x01230000 through VersionFromText.
  EXPECT_EQ(a->version, 0x01230000u);
  // A fileset read from a list always gets `uninstall` set to 1.
  EXPECT_EQ(a->uninstall, 1);
  EXPECT_EQ(filesrc, "http://h/x#a.pka");
  ASSERT_NE(a->FindByPath({"App", "f.txt"}), nullptr);
  // Two entries: the folder App and its file f.txt.
  EXPECT_EQ(a->CountEntries(), 2);
  ASSERT_NE(end, nullptr);
  // `end` points just past the first "</fileset>", so reading resumes at the line break before the
  // second fileset.
  EXPECT_EQ(std::string(end).substr(0, 12), "\r\n<fileset c");

  // From there the next fileset; it has no "</fileset>", and endOut stays.
  const char* secondEnd = end;
  auto b = ReadPackList(end, &secondEnd, &filesrc, false);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->code, "b");
  EXPECT_EQ(b->version, 0u);
  // The second fileset has no filesrc, so the stale value from the first read is emptied.
  EXPECT_EQ(filesrc, "");
  // Without a folder, the first file becomes the fileset's root.
  EXPECT_EQ(b->root()->name, "g");
  EXPECT_EQ(secondEnd, end);
}

// Content that cannot be attached is dropped without refusing the list. This covers a second
// top-level folder, a file outside any folder, entries after a file root, and a duplicate name
// (ignoring case). The contents of an unattached folder go with it: "duplicate names" keeps only
// A, s and 1. An unsafe name refuses the whole list even inside a folder that is later dropped,
// because attributes are checked before attaching. "%2F" decodes to "/", which is why "a%2Fb" and
// "..%2Fx" are refused.
TEST(PackListReaderTest, StructureRules) {
  const std::string file = std::string(kFullFileAttrs) + ">";
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    int count;  // entries read
  } cases[] = {
      {"no fileset", "<product name=\"x\"><folder name=\"a\">", false, 0},
      {"empty text", "", false, 0},
      {"names in capitals", "<FILESET code=\"c\"><FOLDER NAME=\"F\"><FILE Name=\"f\"" + file +
                                "</FOLDER></FILESET>", true, 2},
      {"second fileset before the first is closed",
       "<fileset code=\"a\"><fileset code=\"b\"></fileset>", false, 0},
      {"entries before the fileset are ignored",
       "<folder name=\"x\"><file name=\"y\"" + file + "<fileset code=\"a\"><folder name=\"F\">", true, 1},
      {"second top-level folder dropped with its content",
       "<fileset><folder name=\"A\"></folder><folder name=\"B\"><file name=\"f\"" + file +
           "<folder name=\"C\"></folder></folder></fileset>", true, 1},
      {"file outside any folder dropped",
       "<fileset><folder name=\"A\"></folder><file name=\"f\"" + file + "</fileset>", true, 1},
      {"a file root, later folders dropped",
       "<fileset><file name=\"f\"" + file + "<folder name=\"A\"><file name=\"g\"" + file, true, 1},
      {"duplicate names dropped with their content",
       "<fileset><folder name=\"A\"><folder name=\"s\"><file name=\"1\"" + file +
           "</folder><folder name=\"S\"><file name=\"2\"" + file + "</folder><file name=\"s\"" +
           file + "</folder></fileset>", true, 3},
      {"unbalanced </folder> ignored",
       "<fileset></folder><folder name=\"A\"></folder></folder><file name=\"x\"" + file +
           "</fileset>", true, 1},
      {"missing </fileset>", "<fileset><folder name=\"A\"><file name=\"f\"" + file, true, 2},
      {"comments, unknown elements and text skipped",
       "<!-- <file> --><fileset>text<unknown a=\"1\"><folder name=\"A\">more</folder><x/>",
       true, 1},
      {"an entry without a name", "<fileset><folder cdate=\"0\">", false, 0},
      {"an unsafe entry name", "<fileset><folder name=\"A\"><file name=\"..\"" + file, false, 0},
      {"an unsafe name in a dropped folder",
       "<fileset><folder name=\"A\"></folder><folder name=\"B\"><file name=\"a%2Fb\"" + file,
       false, 0},
      {"an unsafe fileset code", "<fileset code=\"..%2Fx\"><folder name=\"A\">", false, 0},
      {"a device name", "<fileset><folder name=\"A\"><file name=\"Con.txt\"" + file, false, 0},
      {"a folder name ending in a dot", "<fileset><folder name=\"A.\">", false, 0},
      {"a device name as fileset code", "<fileset code=\"lpt1\"><folder name=\"A\">", false, 0},
      {"a rejected file", "<fileset><folder name=\"A\"><file name=\"f\">", false, 0},
  };
  for (const Case& c : cases) {
    auto fs = ReadPackList(c.text.c_str(), nullptr, nullptr, false);
    EXPECT_EQ(fs != nullptr, c.ok) << c.what;
    // The entry count is checked only when the list was accepted.
    if (fs != nullptr) {
      EXPECT_EQ(fs->CountEntries(), c.count) << c.what;
    }
  }
}

TEST(PackListReaderTest, RefusesFoldersNestedTooDeep) {
  // The reader refuses a folder when kMaxPackDepth folders are already open. Each "d" here nests
  // in the one before it because none is closed, so exactly kMaxPackDepth folders read and one
  // more refuses the list.
  for (int depth : {kMaxPackDepth, kMaxPackDepth + 1}) {
    std::string text = "<fileset>";
    for (int i = 0; i < depth; ++i) text += "<folder name=\"d\">";
    auto fs = ReadPackList(text.c_str(), nullptr, nullptr, true);
    EXPECT_EQ(fs != nullptr, depth <= kMaxPackDepth) << depth;
    if (fs != nullptr) {
      // Every folder is kept, so the count equals the depth.
      EXPECT_EQ(fs->CountEntries(), depth);
    }
  }
}

// A quoted value runs to the next quote. For `a="1 b="2"` the value is "1 b=" and the rest trails
// on. Decoding is one pass over five upper-case escapes: "%253C" yields "%3C" and stays that way.
// An unterminated quote ends the text, keeping only attributes read before it.
TEST(AttributeTableTest, ParsesAttributeText) {
  struct Case {
    const char* text;
    const char* name;
    bool present;
    const char* value;
  } cases[] = {
      {R"( a="1" b="2")", "b", true, "2"},
      {"\r\n\ta=\"1\"\tB=\"x y\"", "b", true, "x y"},   // names ignore case
      {R"(a="1" a="2")", "a", true, "2"},                  // the later one counts
      {R"(hidden a="1")", "hidden", true, ""},             // a flag
      {R"(a="1" hidden)", "hidden", true, ""},
      {R"(a=b)", "a", false, ""},                         // a=b drops a ...
      {R"(a=b)", "b", true, ""},                          // ... and stores flag b
      {R"(a="1 b="2")", "a", true, "1 b="},
      {R"(a="unterminated b)", "a", false, ""},           // ends the text
      {R"(x a="unterminated)", "x", true, ""},
      {R"(a="")", "a", true, ""},
      {R"(name ="v")", "name", true, ""},                 // blank before "=": a flag
      {R"(a="%22%25%2F%3C%3E")", "a", true, "\"%/<>"},
      {R"(a="a%2Fb%20c")", "a", true, "a/b%20c"},         // only five escapes
      {R"(a="%253C")", "a", true, "%3C"},                 // decoded in one pass
      {R"(a="%2f%3e%2")", "a", true, "%2f%3e%2"},          // upper-case only, whole
  };
  for (const Case& c : cases) {
    SAttributeTable table;
    std::string text = c.text;
    table.Parse(text.data(), text.data() + text.size());
    // Preset so that a present attribute visibly overwrites it.
    SString value = "untouched";
    EXPECT_EQ(table.Get(c.name, &value), c.present) << c.text;
    if (c.present) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// A product's or a fileset's name per language: "NAME.TAG" whose tag names
// the language; the language's own tag before a regional one, an empty value
// or another attribute's tag never, English never (the plain attribute is
// its name).
TEST(PackListReaderTest, LocalizedAttributes) {
  // For language "de", the plain "de" tag beats "de-AT" in either order, an empty "de" falls back
  // to "de-CH", and a repeated tag takes its later value. Asking for "pt-BR" also accepts plain
  // "pt", but asking for "zh-Hans" does not accept "zh-TW". Values are decoded like any other
  // attribute.
  struct Case {
    const char* text;
    const char* language;
    bool present;
    const char* value;
  };
  const Case cases[] = {
      {R"(name="P" name.de="Produkt")", "de", true, "Produkt"},
      {R"(name="P" NAME.DE="Produkt")", "de", true, "Produkt"},
      {R"(name="P" name.de="Produkt")", "fr", false, ""},
      {R"(name="P" name.de="Produkt")", "en", false, ""},
      {R"(name="P" name.en="Product")", "en", false, ""},
      {R"(name.de-AT="Produkt AT")", "de", true, "Produkt AT"},
      {R"(name.de="Produkt" name.de-AT="Produkt AT")", "de", true, "Produkt"},
      {R"(name.de-AT="Produkt AT" name.de="Produkt")", "de", true, "Produkt"},
      {R"(name.de="Eins" name.de="Zwei")", "de", true, "Zwei"},
      {R"(name.de="" name.de-CH="Produkt CH")", "de", true, "Produkt CH"},
      {R"(name.de="")", "de", false, ""},
      {R"(name.pt-BR="Produto")", "pt-BR", true, "Produto"},
      {R"(name.pt="Produto")", "pt-BR", true, "Produto"},
      {R"(name.zh-Hans="产品")", "zh-Hans", true, "产品"},
      {R"(name.zh-TW="產品")", "zh-Hans", false, ""},
      {R"(name.ja="%22製品%22")", "ja", true, "\"製品\""},
      {R"(install_name.de="Einbau" name.de="Produkt")", "de", true, "Produkt"},
      {R"(names.de="x" name.="y" name="P")", "de", false, ""},
      {R"(name.d e="x")", "de", false, ""},
  };
  for (const Case& c : cases) {
    SAttributeTable table;
    std::string text = c.text;
    table.Parse(text.data(), text.data() + text.size());
    SString value = "untouched";
    EXPECT_EQ(table.GetLocalized("name", LanguageForTag(c.language), &value), c.present)
        << c.text << " " << c.language;
    // When GetLocalized answers false it leaves the output untouched.
    EXPECT_EQ(value, c.present ? c.value : "untouched") << c.text << " " << c.language;
  }
}

// The names in every language are written again as they were read: each
// "NAME.TAG" with a tag and a value, escaped so that it reads back.
TEST(PackListReaderTest, LocalizedAttributesForWritingAgain) {
  // Each returned attribute starts with a blank and keeps its name's case ("NAME.ja") and its
  // value still escaped. The plain name and other attributes are left out, as are empty values,
  // malformed tags and other names ending in ".tag". With nothing to write, the result is empty.
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {R"(name="P")", ""},
      {R"(name="P" name.de="Produkt" code="c" NAME.ja="製品")",
       R"( name.de="Produkt" NAME.ja="製品")"},
      {R"(name.de="" name.x-y="Z" name.d e="x" names.de="no" name.="no")", R"( name.x-y="Z")"},
      {R"(name.fr="A %22B%22 %3E C")", R"( name.fr="A %22B%22 %3E C")"},
      {R"(install_name.de="Ein" name.de="Produkt")", R"( name.de="Produkt")"},
  };
  for (const Case& c : cases) {
    SAttributeTable table;
    std::string text = c.text;
    table.Parse(text.data(), text.data() + text.size());
    EXPECT_EQ(table.LocalizedAttributes("name"), c.written) << c.text;
  }
}

TEST(PackListReaderTest, GreaterThanInsideAValueEndsTheElement) {
  // The element ends at the first ">", quoted or not: the platform value
  // loses its closing quote and is dropped, and the rest is text between
  // elements. Writers therefore write ">" as %3E.
  auto fs = Read(R"(<folder name="A" platform="win>0400" locked>)");
  ASSERT_NE(fs, nullptr);
  // The operator stays kOpNone because the platform attribute was never read.
  EXPECT_EQ(fs->root()->win.op, static_cast<uint32_t>(kOpNone));
  // Mac still enabled confirms it: a present platform attribute first disables both platforms.
  EXPECT_EQ(fs->root()->mac.enabled, 1);
  // "locked" lies after the ">" that ended the element, so it is text and the flag stays 0.
  EXPECT_EQ(fs->root()->locked, 0);
}

TEST(PackListReaderTest, PlatformTerms) {
  struct Case {
    const char* value;
    // Ops are the numeric codes: 0 none, 1 less, 2 less-equal, 3 equal, 4 not-equal, 5
    // greater-equal, 6 greater.
    int mac, macOp, macVersion, win, winOp, winVersion;
  } cases[] = {
      {"mac, win", 1, 0, 0, 1, 0, 0},
      {"mac<=0860", 1, 2, 0x0860, 0, 0, 0},
      {"win>=0400", 0, 0, 0, 1, 5, 0x0400},
      {"win%3E=0400", 0, 0, 0, 1, 5, 0x0400},
      {"win>0400", 0, 0, 0, 1, 6, 0x0400},
      {"win<0x0500", 0, 0, 0, 1, 1, 0x0500},
      {"win=0501", 0, 0, 0, 1, 3, 0x0501},
      {"win!=0400", 0, 0, 0, 1, 4, 0x0400},
      {"mac>=0800, win<0500", 1, 5, 0x0800, 1, 1, 0x0500},
      {" win ,  mac ", 1, 0, 0, 1, 0, 0},
      {"win, win>0400", 0, 0, 0, 1, 6, 0x0400},  // the second term wins
      {"Win", 0, 0, 0, 0, 0, 0},                 // prefixes are lower case
      {"win!0400", 0, 0, 0, 0, 0, 0},
      {"win 0400", 0, 0, 0, 0, 0, 0},
      {"win> 0400", 0, 0, 0, 0, 0, 0},
      {"win>10000", 0, 0, 0, 0, 0, 0},           // above 0xFFFF
      {"win>", 0, 0, 0, 0, 0, 0},
      {"winx", 0, 0, 0, 0, 0, 0},
      {"linux, win", 0, 0, 0, 1, 0, 0},          // an unreadable term is no error
      {"mac,", 1, 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0, 0},
  };
  // Any platform attribute disables both platforms before the terms are read, so an unreadable
  // term leaves its platform off, and an empty value leaves both off. Only the first comma splits
  // terms, and a later term for the same platform overwrites the earlier one.
  for (const Case& c : cases) {
    // Written as a writer would, with ">" escaped.
    SString value = c.value;
    // A raw ">" would end the element (see the test above), so rows are escaped the way a writer
    // does. A row already written with "%3E" is left as it is.
    value.Replace(">", "%3E");
    auto fs = Read(std::string("<folder name=\"A\" platform=\"") + value.c_str() + "\">");
    ASSERT_NE(fs, nullptr) << c.value;
    const SPackEntry* e = fs->root();
    EXPECT_EQ(e->mac.enabled, c.mac) << c.value;
    EXPECT_EQ(e->mac.op, static_cast<uint32_t>(c.macOp)) << c.value;
    EXPECT_EQ(e->mac.version, c.macVersion) << c.value;
    EXPECT_EQ(e->win.enabled, c.win) << c.value;
    EXPECT_EQ(e->win.op, static_cast<uint32_t>(c.winOp)) << c.value;
    EXPECT_EQ(e->win.version, c.winVersion) << c.value;
  }
  // Without a platform attribute both platforms stay enabled with no operator.
  auto fs = Read("<folder name=\"A\">");  // no platform: both, unconditioned
  EXPECT_EQ(fs->root()->mac.enabled, 1);
  EXPECT_EQ(fs->root()->win.enabled, 1);
}

TEST(PackListReaderTest, CommonAttributes) {
  struct Case {
    const char* attrs;
    // Destination codes: 2 sandbox, 4 none, 5 shared library, 6 user preferences, 7 application
    // support.
    int locked, hidden, destination, permissions;
  } cases[] = {
      {"", 0, 0, kDestApplication, 0},
      {R"( locked hidden="no")", 1, 1, kDestApplication, 0},  // presence counts
      {" dest_sys", 0, 0, 5, 0},
      {" dest_shlib", 0, 0, 5, 0},
      {" dest_upref", 0, 0, 6, 0},
      {" dest_appsup", 0, 0, 7, 0},
      {" dest_sb", 0, 0, 2, 0},
      {" dest_none", 0, 0, 4, 0},
      {" dest_none dest_sb dest_sys", 0, 0, 4, 0},  // fixed order: dest_none last
      {" dest_appsup dest_upref", 0, 0, 7, 0},
      {R"( permissions="493")", 0, 0, kDestApplication, 493},
      {R"( permissions="65537")", 0, 0, kDestApplication, 1},  // low 16 bits
  };
  for (const Case& c : cases) {
    // The attributes are checked in the reader's fixed list order, not in text order, so the last
    // listed one present wins. "dest_appsup dest_upref" gives 7 because dest_appsup comes later in
    // that list.
    auto fs = Read(std::string("<folder name=\"A\"") + c.attrs + ">");
    ASSERT_NE(fs, nullptr) << c.attrs;
    const SPackEntry* e = fs->root();
    EXPECT_EQ(e->locked, c.locked) << c.attrs;
    EXPECT_EQ(e->hidden, c.hidden) << c.attrs;
    EXPECT_EQ(e->destination, c.destination) << c.attrs;
    // 493 is 0755 in octal; 65537 is 0x10001, which keeps 1 in the low 16 bits.
    EXPECT_EQ(e->permissions, c.permissions) << c.attrs;
  }
}

// The full form needs cdate, mdate, datapos, cdatalen, datachk and datalen; the brief form needs
// cdate, mdate and datalen. Readable type and creator accept a file without these. Each resource
// attribute present overwrites the same flag, so only the last one decides. In the final row,
// rsrclen "x" fails but rsrcchk "3" reads, so type and creator are read and accept the file. cdate
// must be unsigned, while datapos and datalen may be negative.
TEST(PackListReaderTest, FileAcceptance) {
  struct Case {
    bool brief;
    const char* attrs;
    bool accepted;
  } cases[] = {
      {false, R"(cdate="1" mdate="2" datapos="3" cdatalen="4" datachk="5" datalen="6")", true},
      {false, R"(cdate="1" mdate="2" datapos="3" cdatalen="4" datachk="5")", false},
      // type and creator accept a file without datalen, as written for datalen 0
      {false, R"(cdate="1" mdate="2" datapos="3" cdatalen="4" type="1" creator="2")", true},
      {false, R"(cdate="1" mdate="2" datapos="3" cdatalen="4" creator="2")", false},
      {false, R"(type="1" creator="2")", true},
      {false, R"(type="1")", false},
      {false, R"(cdate="1" mdate="2" datalen="6")", false},  // full form wants datapos ...
      {false, R"(cdate="1" mdate="x" datapos="3" cdatalen="4" datachk="5" datalen="6")", false},
      {false, R"(cdate="-1" mdate="2" datapos="3" cdatalen="4" datachk="5" datalen="6")", false},
      {false, R"(cdate="1" mdate="2" datapos="-3" cdatalen="4" datachk="5" datalen="-6")", true},
      {true, R"(cdate="1" mdate="2" datalen="6")", true},   // ... the brief form does not
      {true, R"(cdate="1" mdate="2")", false},
      {true, R"(cdate="1" mdate="2" type="1" creator="2")", true},
      // a creator that does not read rejects even a complete file
      {true, R"(cdate="1" mdate="2" datalen="6" type="1" creator="TEXT")", false},
      // a type that does not read skips the creator; the rest decides
      {true, R"(cdate="1" mdate="2" datalen="6" type="TEXT" creator="x")", true},
      {true, R"(cdate="1" mdate="2" type="TEXT" creator="2")", false},
      // an unreadable resource length skips type and creator
      {true, R"(cdate="1" mdate="2" rsrclen="x" type="1" creator="2")", false},
      {true, R"(cdate="1" mdate="2" datalen="6" rsrclen="x" type="1" creator="x")", true},
      {true, R"(cdate="1" mdate="2" rsrclen="x" rsrcchk="3" type="1" creator="2")", true},
  };
  for (const Case& c : cases) {
    // The file sits in folder A, and a refused file refuses the whole list.
    auto fs = Read(std::string("<folder name=\"A\"><file name=\"f\" ") + c.attrs + ">", c.brief);
    EXPECT_EQ(fs != nullptr, c.accepted) << (c.brief ? "brief: " : "full: ") << c.attrs;
  }
}

TEST(PackListReaderTest, FileFields) {
  std::unique_ptr<SFileSet> holder;
  SPackFolder* folder = ReadFolder(
      R"(<file name="all" cdate="1" mdate="2" datapos="3" cdatalen="4" datachk="4294967295")"
      R"( datalen="6" rsrclen="7" rsrcchk="8" crsrclen="9" type="1413830740" creator="10")"
      R"( script="-2" flags="65537" locx="-32768" locy="32767" launch exist="MUST_not")"
      R"( link="C:%5Cx %22y%22" link_icon="icons.dll,-3">)"
      R"(<file name="stop" type="1" creator="2" locy="1" locx="40000" script="5" flags="6")"
      R"( exist="maybe" link>)"
      R"(<file name="noicon" type="1" creator="2" link="t" link_icon="plain" exist="must">)",
      &holder);
  ASSERT_NE(folder, nullptr);
  auto* all = static_cast<SPackFile*>(folder->FindChild("all"));
  EXPECT_EQ(all->cdate, 1u);
  EXPECT_EQ(all->mdate, 2u);
  EXPECT_EQ(all->datapos, 3);
  EXPECT_EQ(all->cdatalen, 4);
  EXPECT_EQ(all->datachk, 4294967295u);
  EXPECT_EQ(all->datalen, 6);
  EXPECT_EQ(all->rsrclen, 7);
  EXPECT_EQ(all->rsrcchk, 8u);
  EXPECT_EQ(all->crsrclen, 9);
  // 1413830740 is 0x54455854 in hex.
  EXPECT_EQ(all->type, 0x54455854u);
  EXPECT_EQ(all->creator, 10u);
  EXPECT_EQ(all->script, -2);
  // 65537 keeps only its low 16 bits, 1.
  EXPECT_EQ(all->flags, 1);
  // locx and locy take the ends of the 16-bit range.
  EXPECT_EQ(all->locx, -32768);
  EXPECT_EQ(all->locy, 32767);
  EXPECT_EQ(all->launch, 1);
  // "MUST_not" matches ignoring case and gives 2.
  EXPECT_EQ(all->exist, 2u);
  EXPECT_EQ(all->linkKind, 2);
  // "%22" decodes but "%5C" is not one of the escapes the reader decodes, so it stays as written.
  EXPECT_EQ(all->linkTarget, "C:%5Cx \"y\"");
  EXPECT_EQ(all->linkIconFile, "icons.dll");
  // link_icon is split at its comma: the file before it, the index -3 after it.
  EXPECT_EQ(all->linkIconIndex, -3);

  // locx out of range stops the Finder fields after locy.
  auto* stop = static_cast<SPackFile*>(folder->FindChild("stop"));
  // locx 40000 is outside 16 bits, so locx, script and flags are not read; locy was read before
  // the check.
  EXPECT_EQ(stop->locy, 1);
  EXPECT_EQ(stop->locx, 0);
  EXPECT_EQ(stop->script, 0);
  EXPECT_EQ(stop->flags, 0);
  // An unknown exist value gives 0.
  EXPECT_EQ(stop->exist, 0u);
  // A bare link flag yields kind 1 with an empty target, because no link_icon is present.
  EXPECT_EQ(stop->linkKind, 1);
  EXPECT_EQ(stop->linkTarget, "");

  // With no comma, the whole icon value is the file and the index stays 0.
  auto* noicon = static_cast<SPackFile*>(folder->FindChild("noicon"));
  EXPECT_EQ(noicon->exist, 1u);
  EXPECT_EQ(noicon->linkKind, 2);
  EXPECT_EQ(noicon->linkIconFile, "plain");
  EXPECT_EQ(noicon->linkIconIndex, 0);

  // The brief form reads no Finder fields.
  SPackFolder* brief = ReadFolder(R"(<file name="b" type="1" creator="2" locy="1" locx="2">)",
                                  &holder, true);
  // The second ReadFolder replaced the fileset owned by `holder`, so `folder` and the files found
  // through it are gone by now.
  ASSERT_NE(brief, nullptr);
  EXPECT_EQ(static_cast<SPackFile*>(brief->FindChild("b"))->locy, 0);
}

// Window fields are read in the order wl, wt, wr, wb, locy, locx, and the first missing or
// out-of-range one ends the reading. Flags are read only after all six. In row 2, wr is missing,
// so everything after wt stays 0. In row 3, wt 40000 exceeds 16 bits, so only wl reads.
TEST(PackListReaderTest, FolderFields) {
  struct Case {
    bool brief;
    const char* attrs;
    int wl, wt, wr, wb, locy, locx, flags;
  } cases[] = {
      {false, R"(wl="1" wt="2" wr="3" wb="4" locy="5" locx="6" flags="7" view="8")", 1, 2, 3, 4, 5, 6, 7},
      {false, R"(wl="1" wt="2" wb="4" locy="5" locx="6" flags="7")", 1, 2, 0, 0, 0, 0, 0},
      {false, R"(wl="-1" wt="40000" wr="3")", -1, 0, 0, 0, 0, 0, 0},
      {false, R"(wl="1" wt="2" wr="3" wb="4" locy="5" locx="6")", 1, 2, 3, 4, 5, 6, 0},
      {true, R"(wl="1" wt="2" wr="3" wb="4" locy="5" locx="6" flags="7")", 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto fs = Read(std::string("<folder name=\"A\" ") + c.attrs + ">", c.brief);
    ASSERT_NE(fs, nullptr) << c.attrs;
    auto* f = static_cast<SPackFolder*>(fs->root());
    EXPECT_EQ(f->wl, c.wl) << c.attrs;
    EXPECT_EQ(f->wt, c.wt) << c.attrs;
    EXPECT_EQ(f->wr, c.wr) << c.attrs;
    EXPECT_EQ(f->wb, c.wb) << c.attrs;
    EXPECT_EQ(f->locy, c.locy) << c.attrs;
    EXPECT_EQ(f->locx, c.locx) << c.attrs;
    EXPECT_EQ(f->flags, c.flags) << c.attrs;
    EXPECT_EQ(f->view, 0) << c.attrs;  // never read
  }
}

TEST(PackListReaderTest, ReadsFiles) {
  testutil::ScratchDir dir;
  // The list holds one folder and a filesrc value to check.
  std::string list = "<fileset code=\"c\" filesrc=\"s\"><folder name=\"A\"></folder></fileset>";
  std::string path = dir.WriteFile("a.pkl", list);
  SString filesrc;
  auto fs = ReadPackListFile(path.c_str(), &filesrc, true);
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(fs->root()->name, "A");
  EXPECT_EQ(filesrc, "s");

  // The text ends at the first NUL byte.
  const char kWithNul[] = "<fileset><folder name=\"A\">\0<folder name=\"..\">";
  // The folder named ".." after the NUL would refuse the list, so acceptance shows that reading
  // stopped at the NUL.
  path = dir.WriteFile("stops.pkl", std::string(kWithNul, sizeof(kWithNul) - 1));
  EXPECT_NE(ReadPackListFile(path.c_str(), nullptr, true), nullptr);

  EXPECT_EQ(ReadPackListFile(dir.Join("missing.pkl").c_str(), &filesrc, true), nullptr);
  // A missing file still empties the filesrc output, which held "s" before.
  EXPECT_EQ(filesrc, "");
  // A folder at the path is refused, like a missing file.
  EXPECT_EQ(ReadPackListFile(dir.MakeDir("folder.pkl").c_str(), nullptr, true), nullptr);

  // Through a file reference.
  EXPECT_NE(ReadPackListFile(SFileSpec(SString(path.c_str())), &filesrc, true), nullptr);
  EXPECT_EQ(ReadPackListFile(SFileSpec(SString(dir.Join("folder.pkl").c_str())), nullptr, true), nullptr);
  EXPECT_EQ(ReadPackListFile(SFileSpec(SString(dir.Join("missing.pkl").c_str())), nullptr, true),
            nullptr);
  // A default-constructed reference is not valid and gives null.
  EXPECT_EQ(ReadPackListFile(SFileSpec(), nullptr, true), nullptr);
}

// A list file is read by its declaration (DecodeListText): names are UTF-8
// once read, from a file that declares UTF-8 as from one in Windows-1252;
// a file that declares UTF-8 and is not is no list.
TEST(PackListReaderTest, ReadsFilesByTheirDeclaredEncoding) {
  testutil::ScratchDir dir;
  const struct Case {
    const char* what;
    std::string text;
    const char* name;  // null: no list
  } cases[] = {
      {"Windows-1252", "<fileset code=\"c\"><folder name=\"Caf\xE9\"></folder></fileset>",
       "Caf\xC3\xA9"},
      {"UTF-8", "\xEF\xBB\xBF<fileset code=\"c\"><folder name=\"\xCE\x91\xCE\xBB\xCF\x86\xCE\xB1\"></folder></fileset>",
       "\xCE\x91\xCE\xBB\xCF\x86\xCE\xB1"},
      {"UTF-8 declared, Latin-1 inside",
       "\xEF\xBB\xBF<fileset code=\"c\"><folder name=\"Caf\xE9\"></folder></fileset>", nullptr},
  };
  // Every case writes the same file name over the previous one, and SCOPED_TRACE names the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.WriteFile("list.pkl", c.text);
    auto fs = ReadPackListFile(path.c_str(), nullptr, true);
    if (c.name == nullptr) {
      EXPECT_EQ(fs, nullptr);
      continue;
    }
    ASSERT_NE(fs, nullptr);
    // The single byte of the Windows-1252 name is expected as its two-byte UTF-8 form, and the
    // UTF-8 name, marked by its byte order mark, comes through unchanged.
    EXPECT_EQ(std::string(fs->root()->name.c_str()), c.name);
  }
}

}  // namespace
