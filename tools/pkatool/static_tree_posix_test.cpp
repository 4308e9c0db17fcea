// pkatool release --static and the prune of a static repository, run in
// process on scratch folders. The lists are compared with what a real
// package server answers for the same release.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "install/signature.h"
#include "install/static_index.h"
#include "net/package_frame.h"
#include "tests/test_util.h"
#include "tools/pkatool/pkatool_run_for_test.h"
#include "tools/pkgserver/package_server.h"
#include "tools/pkgserver/pkgserver_test_support_for_test.h"
#include "tools/pkgserver/repository.h"
#include "tools/repository_format/archive_index.h"

namespace {

namespace fs = std::filesystem;

using pkatool_test::Outcome;
using pkatool_test::RunTool;

// Passed as --server. The lists name each archive's source as this URL, then '#', then the
// archive's stem, as in ".../demo/#app-1.0".
constexpr char kCdn[] = "https://cdn.example.org/demo/";

// Writes the product's source tree: an App fileset whose app.bin holds `app`, a file whose name
// has a blank, an empty file, and an optional Docs fileset. Only `version` and `app` vary between
// calls, so releases in a row differ in app.bin and the version line.
void WriteProduct(const testutil::ScratchDir& dir, const std::string& version,
                  const std::string& app) {
  dir.WriteFile("src/App/app.bin", app);
  dir.WriteFile("src/App/sub/setting cfg.txt", std::string(3000, 's'));
  dir.WriteFile("src/App/empty.txt", "");
  dir.WriteFile("src/Docs/readme.txt", std::string(5000, 'r'));
  dir.WriteFile("src/product.txt", "code: demo\nname: Demo Product\nversion: " + version +
                                       "\ninstall_name: Demo\npublisher: Example\n"
                                       "fileset: app App name=\"The App\"\n"
                                       "fileset: docs Docs optional grp=\"Extras\"\n");
}

// Always passes --static, then appends the caller's flags. Output goes under out/, with the static
// tree in out/static.
Outcome Release(const testutil::ScratchDir& dir, std::vector<std::string> extra) {
  std::vector<std::string> args = {"release", dir.Join("src/product.txt"), "--out",
                                   dir.Join("out"), "--static"};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunTool(args);
}

// Reads out/static/archives/STEM.idx. A parse failure is recorded with the index text, and the
// test goes on with the index as the parse left it.
SStaticIndex ReadIndex(const testutil::ScratchDir& dir, const std::string& stem) {
  SStaticIndex index;
  const std::string text = testutil::ReadFile(dir.Join("out/static/archives/" + stem + ".idx"));
  EXPECT_TRUE(ParseStaticIndex(text, &index)) << stem << ":\n" << text;
  return index;
}

// The hex SHA-256 of `bytes`, compared directly with item names below.
std::string HexSha256(const std::string& bytes) {
  uint8_t digest[kSha256Size];
  EXPECT_TRUE(Sha256(bytes.data(), bytes.size(), digest));
  return HexText(digest, kSha256Size).c_str();
}

// Every file of the static tree with its modification time and size: what
// a release that writes nothing new leaves as it was.
std::map<std::string, std::pair<fs::file_time_type, uintmax_t>> Snapshot(const std::string& root) {
  std::map<std::string, std::pair<fs::file_time_type, uintmax_t>> files;
  // Only regular files enter the snapshot, so equal snapshots mean no file's time or size changed.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[entry.path().string()] = {entry.last_write_time(), entry.file_size()};
    }
  }
  return files;
}

// The released archive with every record replaced by its static item: the
// items hold records that read and verify as the archive's own do.
std::string ArchiveFromItems(const testutil::ScratchDir& dir, const std::string& stem) {
  // Starting from the released archive keeps every byte outside the records as released; only the
  // records' spans are overwritten.
  std::string archive = testutil::ReadFile(dir.Join("out/archives/" + stem + ".pka"));
  pkgserver::SArchiveIndex released;
  std::string error;
  EXPECT_TRUE(released.Load(dir.Join("out/archives/" + stem + ".pka"), &error)) << error;
  const SStaticIndex index = ReadIndex(dir, stem);
  // One item per record; a different count means the index lost or gained records.
  EXPECT_EQ(index.items.size(), released.records().size());
  for (const SStaticItem& item : index.items) {
    const pkgserver::SArchiveRecord* record = released.FindRecord(item.pathKey);
    const std::string bytes = testutil::ReadFile(dir.Join("out/static/" + StaticItemPath(item.name)));
    // Overwriting with a different length would shift every later record, so a missing record or a
    // length mismatch is reported and skipped.
    if (record == nullptr || static_cast<int64_t>(bytes.size()) != record->length) {
      ADD_FAILURE() << item.pathKey;
      continue;
    }
    // The same length is replaced, so later positions stay valid. For example, a 3000-byte record
    // at position 512 takes exactly bytes 512 to 3511.
    archive.replace(static_cast<size_t>(record->position), bytes.size(), bytes);
  }
  return archive;
}

TEST(StaticReleaseTest, ItemsIndexesSignaturesAndListsAsTheServerAnswers) {
  testutil::ScratchDir dir;
  // keygen with the stem "pub" gives pub.key for signing the release and pub.pub for verify below.
  ASSERT_EQ(RunTool({"keygen", dir.Join("pub")}).status, 0);
  // app.bin is 20004 bytes: 20000 'a' followed by "tail".
  WriteProduct(dir, "1.0", std::string(20000, 'a') + "tail");
  Outcome released = Release(dir, {"--server", kCdn, "--key", dir.Join("pub.key")});
  ASSERT_EQ(released.status, 0) << released.err;

  // Each fileset becomes one archive whose stem is the fileset code, '-', and the version.
  for (const char* stem : {"app-1.0", "docs-1.0"}) {
    const SStaticIndex index = ReadIndex(dir, stem);
    EXPECT_EQ(index.archive, stem);
    for (const SStaticItem& item : index.items) {
      // Each item is named by the hash of its bytes and has its length.
      const std::string bytes =
          testutil::ReadFile(dir.Join("out/static/" + StaticItemPath(item.name)));
      // Naming by hash makes equal contents share one item, which the sharing test below relies
      // on.
      EXPECT_EQ(HexSha256(bytes), item.name) << item.pathKey;
      EXPECT_EQ(static_cast<int64_t>(bytes.size()), item.length) << item.pathKey;
    }
    // The signed manifest is the one beside the archive, and the items
    // unpack to what it vouches for.
    EXPECT_EQ(testutil::ReadFile(dir.Join(std::string("out/static/archives/") + stem + ".sig")),
              testutil::ReadFile(dir.Join(std::string("out/archives/") + stem + ".sig")));
    // The rebuilt archive and the copied signature sit in rebuilt/, so verify checks the items'
    // bytes against the signed manifest rather than against the released archive.
    dir.WriteFile(std::string("rebuilt/") + stem + ".pka", ArchiveFromItems(dir, stem));
    fs::copy_file(dir.Join(std::string("out/archives/") + stem + ".sig"),
                  dir.Join(std::string("rebuilt/") + stem + ".sig"));
    Outcome verified = RunTool({"verify", "--pub", dir.Join("pub.pub"),
                                dir.Join(std::string("rebuilt/") + stem + ".pka")});
    EXPECT_EQ(verified.status, 0) << stem << "\n" << verified.out << verified.err;
  }
  // Path keys with a blank survive the index.
  EXPECT_NE(testutil::ReadFile(dir.Join("out/static/archives/app-1.0.idx"))
                .find(" /App/sub/setting cfg.txt\n"),
            std::string::npos);

  // The list is what the package server answers for the same release, its
  // files' source being the static repository.
  pkgserver::SRepository repository;
  std::vector<std::string> warnings;
  std::string error;
  // The server loads the same out/ folder; its warnings are not checked.
  ASSERT_TRUE(repository.Load(dir.Join("out"), &warnings, &error)) << error;
  pkgserver::SPackageServer server(&repository, 1);
  pkgserver::SReply reply =
      server.Handle(pkgserver::testing_support::Request(BuildFileListPayload("demo")), kCdn);
  ASSERT_EQ(reply.code, 0) << reply.message;
  // The static list must equal the server's payload byte for byte.
  EXPECT_EQ(testutil::ReadFile(dir.Join("out/static/products/demo.lst")), reply.payload);
  EXPECT_NE(reply.payload.find("filesrc=\"https://cdn.example.org/demo/#app-1.0\""),
            std::string::npos);

  // No temporary file stays behind.
  for (const auto& entry : fs::recursive_directory_iterator(dir.Join("out"))) {
    // Files ending in .new would be temporaries left behind by the release.
    EXPECT_NE(entry.path().extension(), ".new") << entry.path();
  }
}

TEST(StaticReleaseTest, MirrorsAreNamedInOrderInEveryList) {
  testutil::ScratchDir dir;
  WriteProduct(dir, "1.0", "app");
  // Three mirrors. The description's listsrc names the bare URLs joined by blanks in the given
  // order, while each fileset's filesrc appends "#STEM" to every one of them, the CGI URL
  // included.
  Outcome released = Release(dir, {"--server", kCdn, "--server",
                                   "http://pkg.example.org/tollan/cgi-bin/package.pl", "--server",
                                   "https://backup.example.net/demo/"});
  ASSERT_EQ(released.status, 0) << released.err;
  const std::string mirrors =
      "https://cdn.example.org/demo/ http://pkg.example.org/tollan/cgi-bin/package.pl "
      "https://backup.example.net/demo/";
  EXPECT_NE(testutil::ReadFile(dir.Join("out/internet/demo.desc")).find(" listsrc=\"" + mirrors + "\""),
            std::string::npos);
  EXPECT_NE(testutil::ReadFile(dir.Join("out/static/products/demo.lst"))
                .find(" filesrc=\"https://cdn.example.org/demo/#docs-1.0 "
                      "http://pkg.example.org/tollan/cgi-bin/package.pl#docs-1.0 "
                      "https://backup.example.net/demo/#docs-1.0\" optional grp=\"Extras\">"),
            std::string::npos);
}

TEST(StaticReleaseTest, UnchangedFilesShareItemsAndTheSameReleaseWritesNothing) {
  testutil::ScratchDir dir;
  WriteProduct(dir, "1.0", "first app");
  // The first release is 1.0; the second, 1.1, changes only app.bin.
  ASSERT_EQ(Release(dir, {"--server", kCdn}).status, 0);
  WriteProduct(dir, "1.1", "second app");
  Outcome second = Release(dir, {"--server", kCdn});
  ASSERT_EQ(second.status, 0) << second.err;

  // Only app.bin changed: every other record of 1.1 is the item of 1.0.
  for (const char* fileset : {"app", "docs"}) {
    const SStaticIndex first = ReadIndex(dir, std::string(fileset) + "-1.0");
    const SStaticIndex next = ReadIndex(dir, std::string(fileset) + "-1.1");
    // Both versions must list the same path keys in the same order for the index-by-index
    // comparison below.
    ASSERT_EQ(first.items.size(), next.items.size());
    for (size_t i = 0; i < first.items.size(); ++i) {
      EXPECT_EQ(first.items[i].pathKey, next.items[i].pathKey);
      // Names match exactly when the path key is not /App/app.bin, since equal bytes hash to the
      // same name; so 1.1 reuses 1.0's items for every other file.
      EXPECT_EQ(first.items[i].name == next.items[i].name, first.items[i].pathKey != "/App/app.bin")
          << first.items[i].pathKey;
    }
  }
  // Releasing the same contents again touches no file of the tree.
  const auto before = Snapshot(dir.Join("out/static"));
  Outcome again = Release(dir, {"--server", kCdn});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Snapshot(dir.Join("out/static")), before);
}

std::set<std::string> ItemFiles(const testutil::ScratchDir& dir) {
  std::set<std::string> names;
  // Only file names are collected, so items in different subfolders compare by name alone.
  for (const auto& entry : fs::recursive_directory_iterator(dir.Join("out/static/items"))) {
    if (entry.is_regular_file()) names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(StaticPruneTest, DeletesTheIndexesOfPrunedArchivesAndTheItemsNoneNames) {
  testutil::ScratchDir dir;
  // Three releases, then prune with --keep 1: the 1.0 and 1.1 indexes go, and only items named by
  // the 1.2 indexes stay.
  for (const char* version : {"1.0", "1.1", "1.2"}) {
    WriteProduct(dir, version, std::string("app of ") + version);
    ASSERT_EQ(Release(dir, {"--server", kCdn}).status, 0) << version;
  }
  std::set<std::string> kept;
  // The items that the 1.2 indexes name; some are shared with older releases, because only app.bin
  // changes between versions.
  for (const char* stem : {"app-1.2", "docs-1.2"}) {
    for (const SStaticItem& item : ReadIndex(dir, stem).items) kept.insert(item.name);
  }
  // Not items: left alone whatever they are.
  dir.WriteFile("out/static/items/README", "not an item");
  // A 64-character name placed under ab/. Prune leaves it, as the expected set below shows.
  dir.WriteFile("out/static/items/ab/" + std::string(64, 'c'), "misplaced");
  const std::set<std::string> all = ItemFiles(dir);
  // There must be more files than the kept items plus the two strays, or the prune would have
  // nothing to delete and prove nothing.
  ASSERT_GT(all.size(), kept.size() + 2);

  // The dry run names what it would delete, at least app-1.0.idx, and must leave every item where
  // it was.
  Outcome dry = RunTool({"prune", dir.Join("out"), "--keep", "1", "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("app-1.0.idx"), std::string::npos) << dry.out;
  EXPECT_EQ(ItemFiles(dir), all);

  Outcome pruned = RunTool({"prune", dir.Join("out"), "--keep", "1"});
  ASSERT_EQ(pruned.status, 0) << pruned.err;
  std::set<std::string> expected = kept;
  expected.insert("README");
  expected.insert(std::string(64, 'c'));
  EXPECT_EQ(ItemFiles(dir), expected);
  // Only the newest index of each fileset survives.
  for (const char* stem : {"app-1.0", "app-1.1", "docs-1.0", "docs-1.1"}) {
    EXPECT_FALSE(fs::exists(dir.Join(std::string("out/static/archives/") + stem + ".idx"))) << stem;
  }
  EXPECT_TRUE(fs::exists(dir.Join("out/static/archives/app-1.2.idx")));
  // The product list is not touched by the prune.
  EXPECT_TRUE(fs::exists(dir.Join("out/static/products/demo.lst")));
}

TEST(StaticPruneTest, AnIndexThatCannotBeReadKeepsEveryItem) {
  testutil::ScratchDir dir;
  for (const char* version : {"1.0", "1.1"}) {
    WriteProduct(dir, version, std::string("app of ") + version);
    ASSERT_EQ(Release(dir, {"--server", kCdn}).status, 0) << version;
  }
  // A third-party index that the parser refuses, as the expected error below confirms.
  dir.WriteFile("out/static/archives/other-3.0.idx", "orva-static-index 1\narchive other\nitem x\n");
  const std::set<std::string> all = ItemFiles(dir);
  Outcome pruned = RunTool({"prune", dir.Join("out"), "--keep", "1"});
  // Prune exits 1 and deletes no item at all, because an index it cannot read might name any of
  // them.
  EXPECT_EQ(pruned.status, 1);
  EXPECT_NE(pruned.err.find("other-3.0.idx\" is not a static index"), std::string::npos)
      << pruned.err;
  EXPECT_EQ(ItemFiles(dir), all);
}

}  // namespace
