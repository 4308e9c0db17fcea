// The package server's request handling as tables of requests against a
// repository built in a scratch folder, and the manifests and texts it
// copies into its replies.
#include "tools/pkgserver/package_server.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/stream.h"
#include "install/file_unpacker.h"
#include "install/signature.h"
#include "net/package_frame.h"
#include "packlist/binary_fileset.h"
#include "packlist/file_set.h"
#include "packlist/pack_list_writer.h"
#include "tests/test_util.h"
#include "tools/pkgserver/pkgserver_test_support_for_test.h"
#include "tools/repository_format/product_manifest.h"
#include "tools/pkgserver/repository.h"
#include "tools/repository_format/text_rules.h"

namespace pkgserver {
namespace {

constexpr char kUrl[] = "http://pkg.example:8080/tollan/cgi-bin/package.pl";
constexpr uint32_t kServerValue = 0xCAFE0001;

using testing_support::PackArchive;
using testing_support::ParseReplyBody;
using testing_support::RandomBytes;
using testing_support::Request;
using Parsed = testing_support::ParsedReply;

// A repository with one product "demo" of two archives, a broken archive,
// a product that names the broken archive and one that names a missing one.
class PackageServerTest : public testing::Test {
 protected:
  // Builds the fixture repository. It holds two packed archives, an unreadable archive, a file
  // skipped for its name and four product manifests, one of them invalid, so that each refusal the
  // later tests expect has something to hit.
  void SetUp() override {
    m_dir.WriteFile("src/App/readme.txt", "hello, reader\n");
    // The bytes are kept in m_tool so that ItemRecordsUnpackToTheFiles can compare the unpacked
    // record against them.
    m_dir.WriteFile("src/App/bin/tool.bin", m_tool = RandomBytes(70000, 1));
    m_dir.WriteFile("src/Extra/notes.txt", "notes\n");
    m_dir.MakeDir("repo/archives");
    Pack("src/App", "demo-main", "demo", "Demo");
    Pack("src/Extra", "demo-extra", "extra", "Extra Files");
    // The repository still lists this archive but marks it unreadable (see
    // LoadingListsWhatItLeftOut), so requests for it answer 500 rather than 404.
    m_dir.WriteFile("repo/archives/broken.pka", "tlnP but not really an archive");
    // The space makes the stem fail IsArchiveStem, so the archive is left out. Its warning shows
    // the name escaped, as "bad%20name.pka".
    m_dir.WriteFile("repo/archives/bad name.pka", "skipped for its name");
    m_dir.WriteFile("repo/products/demo.txt",
                    "# The demo product.\n"
                    "code: demo\n"
                    "name: Demo Product\n"
                    "version: 1.2\n"
                    "attrs: install_name=\"Demo\" install_code=\"demo\"\n"
                    "archive: demo-main\n"
                    "archive: demo-extra optional grp=\"Tools\"\n");
    // A valid manifest naming the unreadable archive. A file list for "ub" then answers "500
    // archive broken cannot be read".
    m_dir.WriteFile("repo/products/uses-broken.txt",
                    "code: ub\nname: UB\nversion: 1.0\narchive: broken\n");
    // Names an archive that does not exist. Loading warns "names archive nowhere" and still counts
    // the product, and its list answers 500.
    m_dir.WriteFile("repo/products/uses-missing.txt",
                    "code: um\nname: UM\nversion: 1.0\narchive: nowhere\n");
    // Has no version, so the manifest is refused and left out. This is why productCount is 3 and
    // not 4.
    m_dir.WriteFile("repo/products/bad.txt", "code: bad\nname: Bad\n");
    std::string error;
    ASSERT_TRUE(m_repository.Load(m_dir.Join("repo"), &m_warnings, &error)) << error;
    // The server only borrows m_repository. m_server is declared last, so it is destroyed before
    // the repository it points at.
    m_server = std::make_unique<SPackageServer>(&m_repository, kServerValue);
  }

  // Packs the folder `source` into repo/archives/STEM.pka, with the fileset's code and name.
  void Pack(const char* source, const char* stem, const char* code, const char* name) {
    PackArchive(m_dir, source, stem, code, name);
  }

  std::string ArchivePath(const char* stem) const {
    return m_dir.Join(std::string("repo/archives/") + stem + ".pka");
  }

  // The full-form fileset text of an archive as the pack list writer
  // writes it with `extra` attributes.
  std::string WrittenFileSet(const char* stem, const char* extra) const {
    // Reads the archive's own fileset back and writes it out the way the server does. The expected
    // list text therefore follows the pack list writer and is not hard-coded.
    SFileSet set;
    EXPECT_TRUE(set.ReadArchiveFileSet(SString(ArchivePath(stem).c_str())));
    SMemoryStream text;
    WriteFileSet(set, &text, SString(extra), /*brief=*/false);
    return text.Data();
  }

  // Runs a body through Handle and then SReplyBody, as a front end would, and splits the bytes
  // into result line, frame check and payload.
  Parsed Ask(const std::string& body) {
    SReply reply = m_server->Handle(body, kUrl);
    SReplyBody out(std::move(reply), m_server->salts());
    std::string bytes;
    EXPECT_TRUE(out.ReadAll(&bytes));
    // The length SReplyBody states before streaming must match the bytes it produces, because a
    // front end can send it as the content length.
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), out.Length());
    return ParseReplyBody(bytes);
  }

  testutil::ScratchDir m_dir;
  std::string m_tool;
  SRepository m_repository;
  std::vector<std::string> m_warnings;
  std::unique_ptr<SPackageServer> m_server;
};

TEST_F(PackageServerTest, LoadingListsWhatItLeftOut) {
  EXPECT_EQ(m_repository.productCount(), 3u);  // demo, ub, um
  EXPECT_EQ(m_repository.archiveCount(), 3u);  // demo-main, demo-extra, broken
  ASSERT_NE(m_repository.FindArchive("broken"), nullptr);
  EXPECT_FALSE(m_repository.FindArchive("broken")->readable);
  // The skipped file has no entry at all; it is not merely marked unreadable like "broken".
  EXPECT_EQ(m_repository.FindArchive("bad name"), nullptr);
  std::string all;
  for (const std::string& w : m_warnings) all += w + "\n";
  // Warnings name the files relative to the repository and escape odd bytes, so the space appears
  // as %20.
  for (const char* part : {"archives/broken.pka", "archives/bad%20name.pka", "products/bad.txt",
                           "names archive nowhere"}) {
    EXPECT_NE(all.find(part), std::string::npos) << part << " not in:\n" << all;
  }
}

TEST_F(PackageServerTest, AnswersEachCommand) {
  Parsed handshake = Ask(Request(BuildHandshakePayload()));
  EXPECT_EQ(handshake.line, "0 OK");
  // The handshake payload is kServerValue's four bytes, most significant first: 0xCAFE0001 gives
  // CA FE 00 01.
  EXPECT_EQ(handshake.payload, std::string("\xCA\xFE\x00\x01", 4));
  uint32_t value = 0;
  ASSERT_TRUE(ParseHandshakeReply(handshake.payload, &value));
  EXPECT_EQ(value, kServerValue);

  // The token 0x12345678 is arbitrary; the server never checks tokens, so ending a chain succeeds
  // with an empty payload.
  Parsed end = Ask(Request(BuildEndChainPayload(), 0x12345678));
  EXPECT_EQ(end.line, "0 OK");
  EXPECT_TRUE(end.frameOk);
  EXPECT_EQ(end.payload, "");

  Parsed list = Ask(Request(BuildFileListPayload("demo")));
  EXPECT_EQ(list.line, "0 OK");
  const std::string url = std::string(kUrl);
  // The list is a header line built from the manifest's code, name, version and attrs, then each
  // archive's fileset in manifest order, then the closing tag. Each fileset's filesrc is the
  // request URL plus "#STEM", followed by the manifest's per-archive attributes.
  EXPECT_EQ(list.payload,
            "\xEF\xBB\xBF<product code=\"demo\" name=\"Demo Product\" version=\"1.2\" install_name=\"Demo\" "
            "install_code=\"demo\">\r\n" +
                WrittenFileSet("demo-main", ("filesrc=\"" + url + "#demo-main\"").c_str()) +
                WrittenFileSet("demo-extra",
                               ("filesrc=\"" + url + "#demo-extra\" optional grp=\"Tools\"").c_str()) +
                "</product>\r\n");
}

// A list whose names are UTF-8 (what pkatool packs from this system's
// folders) declares it and carries the names as they are, so that the
// installer reads them back as they were packed; names that are not UTF-8
// stay escaped as before. Items answer to the path keys as always.
TEST(PackageServerEncodingTest, ListsDeclareUtf8AndCarryTheNames) {
  testutil::ScratchDir dir;
  const std::string cyrillic = "\xD0\x9F\xD1\x80\xD0\xB8";
  dir.WriteFile("src/Utf8/" + cyrillic + ".txt", "cyrillic\n");
  // The lone byte E9 is not valid UTF-8, so this archive's names go out escaped, as "Caf%E9.txt",
  // while the other list carries its names as they are.
  dir.WriteFile("src/Ansi/Caf\xE9.txt", "latin\n");
  PackArchive(dir, "src/Utf8", "utf8-main", "utf8", "Utf8");
  PackArchive(dir, "src/Ansi", "ansi-main", "ansi", "Ansi");
  dir.WriteFile("repo/products/utf8.txt", "code: utf8\nname: U\nversion: 1.0\narchive: utf8-main\n");
  dir.WriteFile("repo/products/ansi.txt", "code: ansi\nname: A\nversion: 1.0\narchive: ansi-main\n");
  SRepository repository;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(repository.Load(dir.Join("repo"), &warnings, &error)) << error;
  SPackageServer server(&repository, kServerValue);
  auto payload = [&](const std::string& body) {
    SReplyBody out(server.Handle(body, kUrl), server.salts());
    std::string bytes;
    EXPECT_TRUE(out.ReadAll(&bytes));
    return ParseReplyBody(bytes).payload;
  };
  const std::string utf8 = payload(Request(BuildFileListPayload("utf8")));
  // rfind with start 0 checks a prefix: the UTF-8 list must begin with the declaration bytes and
  // then the product tag.
  EXPECT_EQ(utf8.rfind("\xEF\xBB\xBF<product code=\"utf8\"", 0), 0u) << utf8;
  EXPECT_NE(utf8.find("<file name=\"" + cyrillic + ".txt\""), std::string::npos) << utf8;
  const std::string ansi = payload(Request(BuildFileListPayload("ansi")));
  EXPECT_NE(ansi.find("<file name=\"Caf%E9.txt\""), std::string::npos) << ansi;
  // Fetching an item takes the escaped path key whether or not the list carried the names
  // unescaped, so both archives answer to their %XX forms.
  for (const auto& [stem, key] : {std::pair<const char*, std::string>{"utf8-main", "/Utf8/%D0%9F%D1%80%D0%B8.txt"},
                                  {"ansi-main", "/Ansi/Caf%E9.txt"}}) {
    EXPECT_EQ(server.Handle(Request(BuildFetchItemPayload(stem, key)), kUrl).ResultLine(), "0 OK")
        << key;
  }
}

TEST_F(PackageServerTest, ItemRecordsUnpackToTheFiles) {
  struct Case {
    const char* stem;
    const char* key;
    std::string contents;
  };
  const Case cases[] = {
      {"demo-main", "/App/bin/tool.bin", m_tool},
      {"demo-main", "/App/readme.txt", "hello, reader\n"},
      {"demo-extra", "/Extra/notes.txt", "notes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    SFileSet set;
    ASSERT_TRUE(set.ReadArchiveFileSet(SString(ArchivePath(c.stem).c_str())));
    std::string path = c.key;
    SPackPath names;
    // Splits the key into path names after its leading slash. "/App/bin/tool.bin" gives App, bin
    // and tool.bin, which are then looked up in the archive's own fileset.
    for (size_t from = 1; from < path.size();) {
      const size_t slash = path.find('/', from);
      names.push_back(SString(path.substr(from, slash - from).c_str()));
      // When no slash is left, `from` jumps to the end and the loop stops after the last name.
      from = slash == std::string::npos ? path.size() : slash + 1;
    }
    auto* file = static_cast<SPackFile*>(set.FindByPath(names));
    ASSERT_NE(file, nullptr);

    // The reply frame goes through the decoder into the unpacker, as on
    // the installer's side.
    SReply reply = m_server->Handle(Request(BuildFetchItemPayload(c.stem, c.key)), kUrl);
    EXPECT_EQ(reply.ResultLine(), "0 OK");
    // An item's payload is its compressed data and resource record together, cdatalen plus
    // crsrclen, read straight from the archive.
    EXPECT_EQ(reply.PayloadLength(), int64_t{file->cdatalen} + file->crsrclen);
    // Any salt source works here: the decoder below is expected to read the frame back whatever
    // salt was used.
    SReplyBody body(std::move(reply), RandomSaltValue);
    std::string bytes;
    ASSERT_TRUE(body.ReadAll(&bytes));
    // The result line ends at the first zero byte. Everything after it is the reply frame that
    // goes to the decoder.
    const size_t zero = bytes.find('\0');
    ASSERT_NE(zero, std::string::npos);
    std::string unpacked;
    SFileUnpacker unpacker(std::make_unique<SStringSink>(&unpacked), RecordLayoutOf(*file));
    SPackageFrameDecoder decoder(&unpacker);
    EXPECT_TRUE(decoder.Write(bytes.data() + zero + 1, bytes.size() - zero - 1));
    EXPECT_TRUE(decoder.Finish(true));
    EXPECT_EQ(unpacked, c.contents);
  }
}

TEST_F(PackageServerTest, RefusesWhatItCannotAnswer) {
  const std::string good = Request(BuildFileListPayload("demo"));
  // Flipping the low bit of the last byte leaves the frame's length intact, so the checksum test
  // is what catches it.
  std::string badChecksum = good;
  badChecksum.back() ^= 1;
  std::string badMarker = good;
  // Flipping one bit of byte 9 of the request body must be caught as a bad marker and not as a bad
  // checksum.
  badMarker[9] ^= 0x08;
  struct Case {
    std::string body;
    const char* line;
  };
  // Cases are ordered from frame-level failures to command-level ones and then to lookups. Each
  // comment string is the exact result line.
  const Case cases[] = {
      {"", "400 short frame"},
      {good.substr(0, 15), "400 short frame"},
      {std::string(40, '\0'), "400 bad frame marker"},
      {badChecksum, "400 bad frame checksum"},
      {badMarker, "400 bad frame marker"},
      {good.substr(0, good.size() - 1), "400 bad frame checksum"},
      {Request(""), "400 short command"},
      {Request(std::string("\0\0\0", 3)), "400 short command"},
      {Request(std::string("\0\0\0\x01" "demo", 8)), "400 missing zero byte"},
      {Request(std::string("\0\0\0\x02" "demo-main\0", 14)), "400 missing zero byte"},
      {Request(std::string("\0\0\0\x01" "demo\0x\0", 11)), "400 wrong argument count"},
      {Request(std::string("\0\0\0\x14\0", 5)), "400 wrong argument count"},
      {Request(std::string("\0\0\0\x63", 4)), "501 unknown command 99"},
      {Request(std::string("\xFF\xFF\xFF\xFF", 4)), "501 unknown command 4294967295"},
      {Request(BuildFileListPayload("nosuch")), "404 no such product"},
      {Request(BuildFileListPayload("Demo")), "404 no such product"},
      {Request(BuildFileListPayload("")), "404 no such product"},
      {Request(BuildFileListPayload("ub")), "500 archive broken cannot be read"},
      {Request(BuildFileListPayload("um")), "500 archive nowhere cannot be read"},
      {Request(BuildFetchItemPayload("nosuch", "/App/readme.txt")), "404 no such archive"},
      {Request(BuildFetchItemPayload("../archives/demo-main", "/App/readme.txt")),
       "404 no such archive"},
      {Request(BuildFetchItemPayload("demo-main.pka", "/App/readme.txt")), "404 no such archive"},
      {Request(BuildFetchItemPayload("broken", "/App/readme.txt")), "500 archive cannot be read"},
      {Request(BuildFetchItemPayload("demo-main", "/App/missing")), "404 no such file"},
      {Request(BuildFetchItemPayload("demo-main", "App/readme.txt")), "404 no such file"},
      {Request(BuildFetchItemPayload("demo-main", "/app/readme.txt")), "404 no such file"},
      {Request(BuildFetchItemPayload("demo-main", "/App/bin")), "404 no such file"},
      {Request(BuildFetchItemPayload("demo-main", "/App/../../etc/passwd")), "404 no such file"},
      {Request(BuildFetchItemPayload("demo-main", "")), "404 no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Parsed parsed = Ask(c.body);
    EXPECT_EQ(parsed.line, c.line);
    // Failed requests still carry a well-formed reply frame, only with an empty payload.
    EXPECT_TRUE(parsed.frameOk);
    EXPECT_EQ(parsed.payload, "");
  }
}

// Patches are asked for by the SHA-256 of their bytes, and the manifest that
// names them beside the archive's: only a hash names a file, and only a
// plain file inside REPO/patches is served.
TEST_F(PackageServerTest, AnswersPatchesByHashAndTheManifestWithPatches) {
  namespace fs = std::filesystem;
  const std::string patch = RandomBytes(70000, 3);
  uint8_t digest[kSha256Size];
  ASSERT_TRUE(Sha256(patch.data(), patch.size(), digest));
  // HexText gives lower-case digits, the only form FetchPatch accepts. The file goes in
  // patches/HH/HASH, where HH is the hash's first two digits.
  const std::string hash = HexText(digest, kSha256Size).c_str();
  m_dir.WriteFile("repo/patches/" + hash.substr(0, 2) + "/" + hash, patch);
  m_dir.WriteFile("repo/archives/demo-main.sig", "the manifest\n");
  m_dir.WriteFile("repo/archives/demo-main.psig", "the manifest with patches\n");
  // A link in the patches folder to a file elsewhere, under a valid name.
  const std::string secret = m_dir.WriteFile("secret.txt", "not a patch\n");
  const std::string linked(64, 'b');
  fs::create_directories(m_dir.Join("repo/patches/bb"));
  // A symlink under a valid 64-digit name still answers 404, because only a plain file inside
  // patches is served.
  fs::create_symlink(secret, m_dir.Join("repo/patches/bb/" + linked));
  // A patch folder that is a link.
  const std::string viaFolder = "cc" + std::string(62, '0');
  m_dir.WriteFile("elsewhere/" + viaFolder, "not a patch either\n");
  // Here the two-digit folder itself is a link out of patches, and its target is refused the same
  // way.
  fs::create_directory_symlink(m_dir.Join("elsewhere"), m_dir.Join("repo/patches/cc"));
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string payload;
    const char* line;
    std::string reply;
    const char* log;
  };
  const Case cases[] = {
      {BuildFetchPatchPayload(hash), "0 OK", patch, "-> 0"},
      {BuildFetchPatchSignaturePayload("demo-main"), "0 OK", "the manifest with patches\n",
       "cmd=5 archive=demo-main -> 0"},
      {BuildFetchSignaturePayload("demo-main"), "0 OK", "the manifest\n", "-> 0"},
      {BuildFetchPatchSignaturePayload("demo-extra"), "404 no signature", "", "-> 404"},
      {BuildFetchPatchSignaturePayload("nosuch"), "404 no such archive", "", "-> 404"},
      {BuildFetchPatchPayload(std::string(64, 'a')), "404 no such patch", "", "-> 404"},
      {BuildFetchPatchPayload(linked), "404 no such patch", "", "-> 404"},
      {BuildFetchPatchPayload(viaFolder), "404 no such patch", "", "-> 404"},
      {BuildFetchPatchPayload(upper), "400 not a patch hash", "", "-> 400"},
      {BuildFetchPatchPayload(hash.substr(1)), "400 not a patch hash", "", "-> 400"},
      {BuildFetchPatchPayload(hash + "0"), "400 not a patch hash", "", "-> 400"},
      {BuildFetchPatchPayload("../../archives/demo-main.pka"), "400 not a patch hash", "",
       "-> 400"},
      {BuildFetchPatchPayload(hash.substr(0, 2) + "/" + hash.substr(3)), "400 not a patch hash",
       "", "-> 400"},
      {BuildFetchPatchPayload(""), "400 not a patch hash", "", "-> 400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Parsed parsed = Ask(Request(c.payload));
    EXPECT_EQ(parsed.line, c.line);
    EXPECT_TRUE(parsed.frameOk);
    EXPECT_EQ(parsed.payload, c.reply);
    const std::string log = m_server->Handle(Request(c.payload), kUrl).LogLine();
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
  }
  EXPECT_EQ(m_server->Handle(Request(BuildFetchPatchPayload(hash)), kUrl).LogLine(),
            "cmd=4 patch=" + hash + " -> 0");
}

TEST_F(PackageServerTest, LogLinesNameTheRequestFields) {
  struct Case {
    std::string body;
    const char* log;
  };
  const Case cases[] = {
      {Request(BuildHandshakePayload()), "cmd=20 -> 0"},
      {Request(BuildFileListPayload("demo")), "cmd=1 product=demo -> 0"},
      {Request(BuildFetchItemPayload("demo-main", "/App/readme.txt")),
       "cmd=2 archive=demo-main key=/App/readme.txt -> 0"},
      {Request(BuildFetchItemPayload("x y", "/a\nforged -> 0")),
       "cmd=2 archive=x%20y key=/a%0Aforged%20->%200 -> 404"},
      {Request(std::string("\0\0\0\x07", 4)), "cmd=7 -> 501"},
      {"short", "-> 400"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m_server->Handle(c.body, kUrl).LogLine(), c.log);
  }
}

TEST_F(PackageServerTest, RecordsOutsideTheArchiveAreRefused) {
  // A fileset whose file claims bytes past the archive's end.
  SFileSet set;
  set.code = "lying";
  set.name = "Lying";
  auto file = std::make_unique<SPackFile>();
  file->name = "big.bin";
  // The record claims to start at byte 100000 of a file that holds little more than its fileset.
  // The server must refuse it as damaged instead of reading past the end.
  file->datapos = 100000;
  file->cdatalen = 50;
  file->datalen = 10;
  set.SetRoot(std::move(file));
  SFileStream out;
  ASSERT_TRUE(out.Open(SString(ArchivePath("lying").c_str()), SFileStream::kWrite));
  ASSERT_TRUE(WriteArchiveFileSet(&out, set, kArchiveVersion3));
  ASSERT_TRUE(out.Close());

  SRepository repository;
  std::vector<std::string> warnings;
  std::string error;
  // The repository is loaded again, because the fixture's copy was loaded before "lying.pka"
  // existed.
  ASSERT_TRUE(repository.Load(m_dir.Join("repo"), &warnings, &error));
  SPackageServer server(&repository, 1);
  EXPECT_EQ(server.Handle(Request(BuildFetchItemPayload("lying", "/big.bin")), kUrl).ResultLine(),
            "500 archive is damaged");

  // An archive cut short after the server read it.
  std::filesystem::resize_file(ArchivePath("demo-main"), 200);
  EXPECT_EQ(server.Handle(Request(BuildFetchItemPayload("demo-main", "/App/bin/tool.bin")), kUrl)
                .ResultLine(),
            "500 archive cannot be read");
}

TEST(ProductManifestTest, Parses) {
  SProductManifest m;
  std::string error;
  ASSERT_TRUE(ParseProductManifest(
      "  # comment\r\n"
      "code: demo\r\n"
      "name:   Demo #1  \r\n"
      "\r\n"
      "version: 12.34\r\n"
      "archive: one\r\n"
      "archive:\ttwo  optional grp=\"A\\B\"\r\n",
      &m, &error))
      << error;
  EXPECT_EQ(m.code, "demo");
  EXPECT_EQ(m.name, "Demo #1");
  EXPECT_EQ(m.version, "12.34");
  EXPECT_EQ(m.attributes, "");
  ASSERT_EQ(m.archives.size(), 2u);
  EXPECT_EQ(m.archives[0].stem, "one");
  EXPECT_EQ(m.archives[0].attributes, "");
  EXPECT_EQ(m.archives[1].stem, "two");
  EXPECT_EQ(m.archives[1].attributes, "optional grp=\"A\\B\"");
}

TEST(ProductManifestTest, RefusesWhatCannotBeWrittenAsItIs) {
  const std::string base = "code: demo\nname: Demo\nversion: 1.0\n";
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"name: Demo\nversion: 1.0\n", "no code"},
      {"code: demo\nversion: 1.0\n", "no name"},
      {"code: demo\nname: Demo\n", "no version"},
      {base + "code: other\n", "line 4: code given twice"},
      {base + "attrs: a=\"1\"\nattrs: b=\"2\"\n", "line 5: attrs given twice"},
      {base + "colour: blue\n", "line 4: unknown key \"colour\""},
      {base + "just text\n", "line 4: expected \"key: value\""},
      {"code: de\"mo\nname: Demo\nversion: 1.0\n", "line 1: the code is not a usable name"},
      {"code: ../up\nname: Demo\nversion: 1.0\n", "line 1: the code is not a usable name"},
      {"code: CON\nname: Demo\nversion: 1.0\n", "line 1: the code is not a usable name"},
      {"code: lpt3.txt\nname: Demo\nversion: 1.0\n", "line 1: the code is not a usable name"},
      {"code: demo.\nname: Demo\nversion: 1.0\n", "line 1: the code is not a usable name"},
      {"code: demo\nname: De<mo\nversion: 1.0\n", "line 2: the name is empty or holds a quote, < or >"},
      {"code: demo\nname:\nversion: 1.0\n", "line 2: the name is empty or holds a quote, < or >"},
      {"code: demo\nname: Demo\nversion: one\n", "line 3: the version is not major.minor"},
      {"code: demo\nname: Demo\nversion: 1.234\n", "line 3: the version is not major.minor"},
      {base + "attrs: a=\"1\n", "line 4: attrs hold < or >, a control byte or an unpaired quote"},
      {base + "attrs: ><listsrc x=\"y\"\n",
       "line 4: attrs hold < or >, a control byte or an unpaired quote"},
      {base + "archive: ../x\n", "line 4: not an archive name"},
      {base + "archive: a#b\n", "line 4: not an archive name"},
      {base + "archive:\n", "line 4: not an archive name"},
      {base + "archive: ok grp=\"x>\"\n",
       "line 4: archive text holds < or >, a control byte or an unpaired quote"},
  };
  for (const Case& c : cases) {
    SProductManifest m;
    std::string error;
    EXPECT_FALSE(ParseProductManifest(c.text, &m, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(TextRulesTest, HostsAndPaths) {
  for (const char* good : {"example.org", "pkg.example:8080", "127.0.0.1:1", "[::1]:80", "[::1]",
                           "localhost"}) {
    EXPECT_TRUE(IsHostText(good)) << good;
  }
  for (const char* bad : {"", ":80", "a b", "evil\"><x", "host:", "host:123456", "host:8a",
                          "[::1", "[]:80", "user@host", "a/b", "[::1]x"}) {
    EXPECT_FALSE(IsHostText(bad)) << bad;
  }
  // The name is bounded with or without a port, and so is a bracketed
  // address, so that a request cannot make the server write a huge URL into
  // every fileset of its list.
  const std::string longest(255, 'h');
  EXPECT_TRUE(IsHostText(longest));
  // Ports go up to 65535. "host:123456", an empty port or a non-digit port is refused.
  EXPECT_TRUE(IsHostText(longest + ":65535"));
  for (const std::string& bad : {longest + "h", longest + "h:80", std::string(20000, 'h') + ":80",
                                 "[" + std::string(20000, '1') + "]:80",
                                 "[" + std::string(20000, '1') + "]"}) {
    EXPECT_FALSE(IsHostText(bad)) << bad.size() << " characters";
  }
  EXPECT_TRUE(IsUrlPath("/tollan/cgi-bin/package.pl"));
  for (const char* bad : {"", "relative", "/a b", "/a\"b", "/a?x", "/a#b"}) {
    EXPECT_FALSE(IsUrlPath(bad)) << bad;
  }
  EXPECT_TRUE(IsArchiveStem("demo-main_2.x"));
  for (const char* bad : {"", ".hidden", "a/b", "a b", "a#b", "a\"b"}) {
    EXPECT_FALSE(IsArchiveStem(bad)) << bad;
  }
  // Space, percent, control bytes and bytes above 127 become %XX, so a logged field stays on one
  // line and cannot be mistaken for a separator.
  EXPECT_EQ(ForLog("a b%\x01\xE9"), "a%20b%25%01%E9");
  // Longer fields are cut to 200 characters and end with "...", so 300 'k's log as 200 plus the
  // marker.
  EXPECT_EQ(ForLog(std::string(300, 'k')), std::string(200, 'k') + "...");
}

}  // namespace
}  // namespace pkgserver
