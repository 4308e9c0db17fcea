// The product file parser: what a good file gives, and that each bad line
// is refused with its line number and a text that says what is wrong.
#include "tools/pkatool/product_file.h"

#include <gtest/gtest.h>

#include <string>

#include "packlist/version.h"

namespace pkatool {
namespace {

constexpr char kHeader[] = "code: demo\nname: Demo Product\nversion: 1.2\n";

// Covers a comment line, leading blanks, a '#' inside a value, a CRLF ending, a blank line, a
// quoted folder with a blank, and the defaults of a fileset with no attributes.
TEST(ProductFileTest, ReadsEveryKeyAndFileSetAttribute) {
  const std::string text =
      "# the demo product\n"
      "code: demo\n"
      "  name:   Demo Product # not a comment  \r\n"
      "\n"
      "version: 1.20\n"
      "install_name: Demo\n"
      "install_code: demo-inst\n"
      "publisher: Example Ltd\n"
      "fileset: main App\n"
      "fileset: tools \"Tool Box\" name=\"Extra tools\" optional default grp=\"Extras\\Tools\"\n"
      "fileset: docs docs overlay=docs.pkl\n";
  SProductFile product;
  SProductFileError error;
  ASSERT_TRUE(ParseProductFile(text, &product, &error)) << error.detail;
  EXPECT_EQ(product.code, "demo");
  EXPECT_EQ(product.name, "Demo Product # not a comment");
  // The version is compared through VersionFromText instead of as a fixed number.
  EXPECT_EQ(product.version, VersionFromText("1.20"));
  EXPECT_EQ(product.versionText, "1.20");
  EXPECT_EQ(product.installName, "Demo");
  EXPECT_EQ(product.installCode, "demo-inst");
  EXPECT_EQ(product.publisher, "Example Ltd");
  EXPECT_EQ(product.pubkey, "");
  ASSERT_EQ(product.filesets.size(), 3u);
  const SProductFileSet& main = product.filesets[0];
  EXPECT_EQ(main.code, "main");
  // With no name attribute, the name is the code.
  EXPECT_EQ(main.name, "main");
  EXPECT_EQ(main.folder, "App");
  EXPECT_FALSE(main.optional);
  EXPECT_FALSE(main.isDefault);
  // The line number counts the comment and the blank line: "fileset: main App" is the ninth line.
  EXPECT_EQ(main.line, 9);
  const SProductFileSet& tools = product.filesets[1];
  EXPECT_EQ(tools.folder, "Tool Box");
  EXPECT_EQ(tools.name, "Extra tools");
  EXPECT_TRUE(tools.optional);
  EXPECT_TRUE(tools.isDefault);
  // A backslash inside quotes is kept as it stands.
  EXPECT_EQ(tools.group, "Extras\\Tools");
  EXPECT_EQ(tools.overlay, "");
  EXPECT_EQ(product.filesets[2].overlay, "docs.pkl");
}

// For each case, the parse must fail, the error must name the expected line, and the text must
// hold the phrase and start with the matching path prefix.
TEST(ProductFileTest, RefusesBadInputsNamingTheLine) {
  struct Case {
    const char* what;
    std::string text;
    int line;            // 0: the file as a whole
    const char* phrase;  // part of the error text
  };
  const std::string h = kHeader;
  const Case cases[] = {
      {"no colon", h + "fileset: a A\njust words\n", 5, "is not a \"key: value\" line"},
      {"empty key", ": value\n" + h, 1, "is not a \"key: value\" line"},
      {"unknown key", h + "colour: blue\n", 4, "the key \"colour\" is unknown"},
      {"repeated key", h + "name: Again\n", 4, "\"name\" is given twice"},
      {"empty value", "code:\n", 1, "the key \"code\" has no value"},
      {"quote in name", "code: d\nname: A \"B\"\n", 2, "double quote"},
      {"angle in publisher", h + "publisher: <x>\n", 4, "double quote, \"<\""},
      {"control byte", "code: d\nname: A\x01" "B\n", 2, "control character"},
      {"code with slash", "code: a/b\n", 1, "\"a/b\" cannot be a code"},
      {"code with dot first", "code: .hidden\n", 1, "cannot be a code"},
      {"install code device name", h + "install_code: CON\n", 4, "\"CON\" cannot be a code"},
      {"version letters", "version: one\n", 1, "\"one\" is not a version"},
      {"version three digits", "version: 100.1\n", 1, "is not a version"},
      {"version trailing", "version: 1.2.3\n", 1, "is not a version"},
      {"bad pubkey", h + "pubkey: rsa:AAAA\n", 4, "not a public key"},
      {"fileset one word", h + "fileset: main\n", 4, "a fileset line is"},
      {"fileset open quote", h + "fileset: main \"App\n", 4, "a fileset line is"},
      {"fileset bad code", h + "fileset: ma!n App\n", 4, "\"ma!n\" cannot be a code"},
      {"fileset unknown attribute", h + "fileset: main App hidden\n", 4,
       "\"hidden\" is not a fileset attribute"},
      {"fileset valued flag", h + "fileset: main App optional=yes\n", 4,
       "\"optional=yes\" is not a fileset attribute"},
      {"fileset empty overlay", h + "fileset: main App overlay=\n", 4, "\"overlay=\" is not"},
      {"fileset repeated attribute", h + "fileset: main App grp=\"A\" grp=\"B\"\n", 4,
       "\"grp\" is given twice"},
      {"fileset duplicate code", h + "fileset: main A\n\nfileset: main B\n", 6,
       "the fileset code \"main\" is used twice"},
      {"fileset angle bracket", h + "fileset: main App grp=\"<b>\"\n", 4, "\"fileset\" holds"},
      {"missing version", "code: d\nname: D\nfileset: a A\n", 0, "the key \"version\" is missing"},
      {"missing code", "name: D\nversion: 1.0\nfileset: a A\n", 0, "\"code\" is missing"},
      {"no fileset", h, 0, "the key \"fileset\" is missing"},
      {"empty file", "", 0, "\"code\" is missing"},
      // Appended rather than added: GCC 12 warns falsely (-Wrestrict) about
      // string + temporary string at -O3.
      {"NUL byte", std::string(h).append("fileset: a A\0\n", 14), 4, "NUL"},
  };
  for (const Case& c : cases) {
    SProductFile product;
    SProductFileError error;
    EXPECT_FALSE(ParseProductFile(c.text, &product, &error)) << c.what;
    EXPECT_EQ(error.line, c.line) << c.what;
    const std::string text = ProductFileErrorText("p.txt", error);
    EXPECT_NE(text.find(c.phrase), std::string::npos) << c.what << ": " << text;
    const std::string where =
        c.line == 0 ? std::string("p.txt: ") : "p.txt, line " + std::to_string(c.line) + ": ";
    // rfind with a start of 0 matches only at position 0, so this is a prefix test.
    EXPECT_EQ(text.rfind(where, 0), 0u) << c.what << ": " << text;
  }
}

TEST(ProductFileTest, ReleaseCodes) {
  for (const char* good : {"a", "demo-main", "App_2.0", "X.y-z_9"}) {
    EXPECT_TRUE(IsReleaseCode(good)) << good;
  }
  for (const char* bad : {"", ".a", "a b", "a/b", "a\\b", "a:b", "\xe9t\xe9", "a\"b"}) {
    EXPECT_FALSE(IsReleaseCode(bad)) << bad;
  }
  // These two lines test the length bound on both sides of 64.
  EXPECT_TRUE(IsReleaseCode(std::string(64, 'a')));
  EXPECT_FALSE(IsReleaseCode(std::string(65, 'a')));
}

}  // namespace
}  // namespace pkatool
