// Tests of pkatool release and prune, run in process on scratch folders.
// Linux only: the identical-bytes case dates folders, which the C++
// library of the Windows build cannot do under Wine; publishers release
// with the Linux pkatool.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_util.h"
#include "tools/pkatool/pkatool_run_for_test.h"
#include "tools/repository_format/product_manifest.h"

namespace {

namespace fs = std::filesystem;

using pkatool_test::Outcome;
using pkatool_test::RunTool;

// A product of three filesets below `root`: App (with an overlay that gives
// a shortcut and a launch file), Tools (optional, in a group) and Docs.
void MakeProductFolders(const testutil::ScratchDir& dir, const std::string& root) {
  // The 20000 bytes of 'a' followed by "tail" make app.bin much larger than the other files.
  dir.WriteFile(root + "/App/app.bin", std::string(20000, 'a') + "tail");
  dir.WriteFile(root + "/App/sub/setting.cfg", "x=1\n");
  dir.WriteFile(root + "/Tools/tool.bin", "tool\n");
  dir.WriteFile(root + "/Docs/readme.txt", std::string(5000, 'r'));
  // The overlay marks app.bin as the launch file and gives it a shortcut and an icon. The list
  // check in the first test looks for these attributes in the packed archive.
  dir.WriteFile(root + "/app.pkl",
                "<folder name=\"App\">\r\n"
                "  <file name=\"app.bin\" launch link=\"Demo App\" link_icon=\"app.bin,0\">\r\n"
                "</folder>\r\n");
  // The expected manifest and descriptions in the first test follow from these lines. tools is
  // optional with a group, docs is default, and only app has name= and overlay=.
  dir.WriteFile(root + "/product.txt",
                "# the demo\n"
                "code: demo\n"
                "name: Demo Product\n"
                "version: 1.0\n"
                "install_name: Demo\n"
                "publisher: Example\n"
                "fileset: app App name=\"The App\" overlay=app.pkl\n"
                "fileset: tools Tools optional grp=\"Extras\\Tools\"\n"
                "fileset: docs Docs default\n");
  // Fixed dates: what a checkout with kept dates, or a copy with -p, gives.
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  // The folders are in the list too, because folders carry dates as well; files and folders all
  // get the same time, 30 days back.
  for (const char* f : {"/App/app.bin", "/App/sub/setting.cfg", "/Tools/tool.bin", "/Docs/readme.txt",
                        "/App/sub", "/App", "/Tools", "/Docs"}) {
    fs::last_write_time(dir.Join(root + f), when);
  }
}

std::vector<std::string> ReleaseArgs(const testutil::ScratchDir& dir, const std::string& root,
                                     const std::string& out) {
  // The smallest release command line; tests append options to it.
  return {"release", dir.Join(root + "/product.txt"), "--out", dir.Join(out)};
}

TEST(ReleaseTest, WritesArchivesManifestAndDescriptions) {
  testutil::ScratchDir dir;
  MakeProductFolders(dir, "src");
  dir.WriteFile("Updater", "the installer program");
  auto args = ReleaseArgs(dir, "src", "out");
  // --server adds the internet folder. --updater names a file that is copied into both the offline
  // and the internet folders.
  args.insert(args.end(), {"--server", "http://example.org:8080/tollan/cgi-bin/package.pl",
                           "--updater", dir.Join("Updater")});
  Outcome released = RunTool(args);
  ASSERT_EQ(released.status, 0) << released.err;
  EXPECT_NE(released.out.find("Released demo version 1.0"), std::string::npos) << released.out;

  // archives/ holds one "<code>-<version>.pka" per fileset. offline/ holds copies named by code
  // alone, plus the offline description. internet/ holds only the description and the updater.
  for (const char* f : {"archives/app-1.0.pka", "archives/tools-1.0.pka", "archives/docs-1.0.pka",
                        "offline/app.pka", "offline/tools.pka", "offline/docs.pka",
                        "offline/demo.desc", "offline/Updater", "internet/demo.desc",
                        "internet/Updater"}) {
    EXPECT_TRUE(testutil::FileExists(dir.Join(std::string("out/") + f))) << f;
  }
  // Nothing unsigned pretends to be signed, and no temporary file stays.
  for (const auto& entry : fs::recursive_directory_iterator(dir.Join("out"))) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(entry.path().extension(), ".sig") << name;
    EXPECT_NE(entry.path().extension(), ".new") << name;
  }
  // In the manifest, every product line other than code, name and version goes into one attrs
  // line. A fileset's name= and overlay= are dropped, while optional, grp and default stay on its
  // archive line, and the archive stem is code-version.
  EXPECT_EQ(testutil::ReadFile(dir.Join("out/products/demo.txt")),
            "# Written by pkatool release; replaced by the next release.\n"
            "code: demo\nname: Demo Product\nversion: 1.0\n"
            "attrs: install_name=\"Demo\" publisher=\"Example\"\n"
            "archive: app-1.0\n"
            "archive: tools-1.0 optional grp=\"Extras\\Tools\"\n"
            "archive: docs-1.0 default\n");
  // The offline description starts with a UTF-8 byte order mark, uses CRLF line ends, and has one
  // tab-indented fileset element per fileset. A fileset without name= takes its code as its name,
  // as tools and docs show.
  EXPECT_EQ(testutil::ReadFile(dir.Join("out/offline/demo.desc")),
            "\xEF\xBB\xBF<product code=\"demo\" name=\"Demo Product\" version=\"1.0\" install_name=\"Demo\" "
            "publisher=\"Example\">\r\n"
            "\t<fileset code=\"app\" name=\"The App\" version=\"1.0\">\r\n\t</fileset>\r\n"
            "\t<fileset code=\"tools\" name=\"tools\" version=\"1.0\" optional "
            "grp=\"Extras\\Tools\">\r\n\t</fileset>\r\n"
            "\t<fileset code=\"docs\" name=\"docs\" version=\"1.0\" default>\r\n\t</fileset>\r\n"
            "</product>\r\n");
  // The internet description has no fileset elements; listsrc carries the --server URL.
  EXPECT_EQ(testutil::ReadFile(dir.Join("out/internet/demo.desc")),
            "\xEF\xBB\xBF<product code=\"demo\" name=\"Demo Product\" version=\"1.0\" install_name=\"Demo\" "
            "publisher=\"Example\" listsrc=\"http://example.org:8080/tollan/cgi-bin/package.pl\">\r\n"
            "</product>\r\n");
  EXPECT_EQ(testutil::ReadFile(dir.Join("out/internet/Updater")), "the installer program");
  EXPECT_EQ(testutil::ReadFile(dir.Join("out/offline/Updater")), "the installer program");
  // The offline copy matches the versioned archive byte for byte.
  EXPECT_EQ(testutil::ReadFile(dir.Join("out/offline/app.pka")),
            testutil::ReadFile(dir.Join("out/archives/app-1.0.pka")));

  // The overlay reached the archive; the fileset carries the release's
  // identity.
  Outcome listed = RunTool({"list", dir.Join("out/archives/app-1.0.pka")});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // The fileset element must come first in the list output, and it carries "uninstall", which the
  // product file never gave.
  EXPECT_EQ(listed.out.find("<fileset code=\"app\" name=\"The App\" version=\"1.0\" uninstall>"), 0u)
      << listed.out;
  EXPECT_NE(listed.out.find("<file name=\"app.bin\""), std::string::npos);
  EXPECT_NE(listed.out.find(" launch link=\"Demo App\" link_icon=\"app.bin,0\""), std::string::npos)
      << listed.out;
  for (const char* archive : {"out/archives/app-1.0.pka", "out/archives/docs-1.0.pka"}) {
    // verify without --pub accepts these archives, which were released without a key.
    Outcome verified = RunTool({"verify", dir.Join(archive)});
    EXPECT_EQ(verified.status, 0) << archive << verified.out;
  }
  // Without --server there is no internet folder.
  Outcome plain = RunTool(ReleaseArgs(dir, "src", "plain"));
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Without --server the internet folder is not even created.
  EXPECT_FALSE(fs::exists(dir.Join("plain/internet")));
}

TEST(ReleaseTest, SameInputsGiveIdenticalArchives) {
  testutil::ScratchDir dir;
  MakeProductFolders(dir, "src");
  // The same contents and dates in another place, as another checkout
  // would have them.
  fs::copy(dir.Join("src"), dir.Join("copy"),
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  for (const auto& entry : fs::recursive_directory_iterator(dir.Join("src"))) {
    const fs::path relative = fs::relative(entry.path(), dir.Join("src"));
    fs::last_write_time(fs::path(dir.Join("copy")) / relative, fs::last_write_time(entry.path()));
  }
  fs::last_write_time(dir.Join("copy/App"), fs::last_write_time(dir.Join("src/App")));
  ASSERT_EQ(RunTool(ReleaseArgs(dir, "src", "one")).status, 0);
  Outcome second = RunTool(ReleaseArgs(dir, "copy", "two"));
  ASSERT_EQ(second.status, 0) << second.err;
  // Each archive must be non-empty and equal between the two places, so where the source folder
  // lies must not change the bytes.
  for (const char* stem : {"app-1.0", "tools-1.0", "docs-1.0"}) {
    const std::string a = testutil::ReadFile(dir.Join(std::string("one/archives/") + stem + ".pka"));
    EXPECT_FALSE(a.empty()) << stem;
    EXPECT_EQ(a, testutil::ReadFile(dir.Join(std::string("two/archives/") + stem + ".pka"))) << stem;
  }
  // Released again into the same folder: the archives in place are kept
  // as they are (a server may be reading them).
  const auto kept = fs::last_write_time(dir.Join("one/archives/app-1.0.pka"));
  // The archive is backdated by an hour. If the next release wrote the file again, its date would
  // move; an unchanged date shows it was left in place.
  fs::last_write_time(dir.Join("one/archives/app-1.0.pka"), kept - std::chrono::hours(1));
  Outcome again = RunTool(ReleaseArgs(dir, "src", "one"));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(fs::last_write_time(dir.Join("one/archives/app-1.0.pka")), kept - std::chrono::hours(1));
}

TEST(ReleaseTest, ChangedContentsNeverReplaceAReleasedArchive) {
  testutil::ScratchDir dir;
  MakeProductFolders(dir, "src");
  ASSERT_EQ(RunTool(ReleaseArgs(dir, "src", "out")).status, 0);
  const std::string before = testutil::ReadFile(dir.Join("out/archives/tools-1.0.pka"));
  const std::string manifest = testutil::ReadFile(dir.Join("out/products/demo.txt"));
  // The content changes but the version stays 1.0, so the archive would get the same name,
  // tools-1.0.pka.
  dir.WriteFile("src/Tools/tool.bin", "tool, changed\n");

  Outcome refused = RunTool(ReleaseArgs(dir, "src", "out"));
  // The refusal has status 1 and names the archive. The archive and the manifest keep their
  // earlier bytes, and no ".new" file stays.
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("tools-1.0.pka\" exists with other contents"), std::string::npos)
      << refused.err;
  EXPECT_EQ(testutil::ReadFile(dir.Join("out/archives/tools-1.0.pka")), before);
  EXPECT_EQ(testutil::ReadFile(dir.Join("out/products/demo.txt")), manifest);
  EXPECT_FALSE(testutil::FileExists(dir.Join("out/archives/tools-1.0.pka.new")));

  // A new version goes beside it, and the manifest moves on to it.
  std::string product = testutil::ReadFile(dir.Join("src/product.txt"));
  // "version: 1.0" is 12 characters long, so exactly that text becomes "version: 1.1".
  product.replace(product.find("version: 1.0"), 12, "version: 1.1");
  dir.WriteFile("src/product.txt", product);
  Outcome next = RunTool(ReleaseArgs(dir, "src", "out"));
  ASSERT_EQ(next.status, 0) << next.err;
  // The 1.0 archive stays as it was, the 1.1 archive is added beside it, and the manifest now
  // names tools-1.1.
  EXPECT_EQ(testutil::ReadFile(dir.Join("out/archives/tools-1.0.pka")), before);
  EXPECT_TRUE(testutil::FileExists(dir.Join("out/archives/tools-1.1.pka")));
  EXPECT_NE(testutil::ReadFile(dir.Join("out/products/demo.txt")).find("archive: tools-1.1 optional"),
            std::string::npos);
}

TEST(ReleaseTest, RefusesBadInputsBeforeWritingAManifest) {
  struct Case {
    const char* what;
    std::string product;  // product.txt in src (with the folders of MakeProductFolders)
    std::vector<std::string> extra;
    // Status 2 appears only for the --server and --static cases. Errors in the product file, its
    // folders, its overlays and the key file give 1, including the "missing key file" case.
    int status;
    const char* phrase;
  };
  const std::string head = "code: demo\nname: Demo\nversion: 1.0\n";
  const Case cases[] = {
      {"bad line", head + "fileset: app App\nfileset app2 App\n", {}, 1,
       "product.txt, line 5: \"fileset app2 App\" is not a \"key: value\" line"},
      {"missing folder", head + "fileset: app Nowhere\n", {}, 1, "Nowhere\" does not exist"},
      {"missing overlay", head + "fileset: app App overlay=none.pkl\n", {}, 1,
       "none.pkl\" cannot be read"},
      {"overlay names a stranger", head + "fileset: app App overlay=bad.pkl\n", {}, 1, "nothing.bin"},
      // What a fileset names is packed and signed as the publisher's: never
      // the product file's own folder (the private key may lie there), never
      // anything outside it.
      {"empty folder", head + "fileset: app \"\"\n", {}, 1,
       "product.txt, line 4: the fileset \"app\" names no folder"},
      {"the product file's folder", head + "fileset: app .\n", {}, 1,
       "line 4: the fileset folder \".\" is not a folder below"},
      {"the product file's folder, with a separator", head + "fileset: app ./\n", {}, 1,
       "line 4: the fileset folder \"./\" is not a folder below"},
      {"back up to the product file's folder", head + "fileset: app App/..\n", {}, 1,
       "line 4: the fileset folder \"App/..\" is not a folder below"},
      {"a folder beside it", head + "fileset: docs Docs\nfileset: app ../outside\n", {}, 1,
       "line 5: the fileset folder \"../outside\" is not a folder below"},
      {"a folder through it", head + "fileset: app App/../../outside\n", {}, 1,
       "line 4: the fileset folder \"App/../../outside\" is not a folder below"},
      {"back-slash steps", head + "fileset: app App\\..\\..\\outside\n", {}, 1,
       "is not a folder below"},
      {"an absolute folder", head + "fileset: app /etc\n", {}, 1,
       "line 4: the fileset folder \"/etc\" is not a folder below"},
      {"a drive", head + "fileset: app C:\\Windows\n", {}, 1, "is not a folder below"},
      {"an overlay outside", head + "fileset: app App overlay=../app.pkl\n", {}, 1,
       "line 4: the overlay \"../app.pkl\" is not a file below"},
      {"an absolute overlay", head + "fileset: app App overlay=/etc/hostname\n", {}, 1,
       "line 4: the overlay \"/etc/hostname\" is not a file below"},
      {"server not http", head + "fileset: app App\n", {"--server", "ftp://x/y"}, 2,
       "\"ftp://x/y\" is not an http:// or https:// URL"},
      {"server with blank", head + "fileset: app App\n", {"--server", "http://x/a b"}, 2,
       "is not an http:// or https:// URL"},
      // Blanks part the mirrors of a list and "#" starts the archive's name.
      {"a second server that is bad", head + "fileset: app App\n",
       {"--server", "https://cdn.example.org/a/", "--server", "http://x/#frag"}, 2,
       "\"http://x/#frag\" is not an http:// or https:// URL"},
      {"a static tree without a URL to name", head + "fileset: app App\n", {"--static"}, 2,
       "--static needs --server"},
      {"missing key file", head + "fileset: app App\n", {"--key", "none.key"}, 1,
       "none.key\" is not an unencrypted P-256 private key"},
  };
  for (const Case& c : cases) {
    testutil::ScratchDir dir;
    MakeProductFolders(dir, "src");
    // bad.pkl is written in every case, but only the "overlay names a stranger" case uses it; it
    // names nothing.bin, which App does not hold.
    dir.WriteFile("src/bad.pkl", "<folder name=\"App\"><file name=\"nothing.bin\">");
    dir.WriteFile("src/product.txt", c.product);
    auto args = ReleaseArgs(dir, "src", "out");
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Outcome outcome = RunTool(args);
    EXPECT_EQ(outcome.status, c.status) << c.what << ": " << outcome.err;
    EXPECT_NE(outcome.err.find(c.phrase), std::string::npos) << c.what << ": " << outcome.err;
    // Whatever the case, no manifest may appear.
    EXPECT_FALSE(testutil::FileExists(dir.Join("out/products/demo.txt"))) << c.what;
  }
}

// A link would pack what it points at, wherever that lies (a secret beside
// the product, a system file), and the release would sign it: a link in a
// fileset folder, a fileset folder or overlay that is a link, or a link on
// the way to one, stops the release before anything is written, with the
// link named. pkatool pack refuses a link inside the folder it packs too.
TEST(ReleaseTest, RefusesLinksBeforeWritingAnything) {
  struct Case {
    const char* what;
    const char* link;    // made below src, pointing at `target`
    const char* target;  // relative to the scratch folder ("" for a missing target)
    const char* fileset;
    // pack is run on src/App. Only the first five cases put the link inside that folder; in the
    // last two the link is at or above the fileset folder, so pack succeeds.
    bool packRefuses;    // pkatool pack of src/App refuses it too
  };
  const Case cases[] = {
      {"a file link in the folder", "App/hostname", "/etc/hostname", "App", true},
      {"a link to a secret beside the product", "App/key", "secret.key", "App", true},
      {"a folder link in the folder", "App/etc", "/etc", "App", true},
      {"a deep folder link", "App/sub/outside", "outside", "App", true},
      {"a dangling link", "App/sub/gone", "", "App", true},
      {"the fileset folder is a link", "Linked", "outside", "Linked", false},
      {"a link on the way", "Via", "outside", "Via/inner", false},
  };
  for (const Case& c : cases) {
    testutil::ScratchDir dir;
    MakeProductFolders(dir, "src");
    dir.WriteFile("secret.key", "private");
    dir.WriteFile("outside/inner/stolen.txt", "not the publisher's");
    // "" points the link at a path that does not exist, so it dangles. A leading '/' keeps an
    // absolute target; any other target is taken inside the scratch folder.
    const std::string target = *c.target == '\0'   ? dir.Join("missing")
                               : *c.target == '/' ? std::string(c.target)
                                                  : dir.Join(c.target);
    fs::create_symlink(target, dir.Join(std::string("src/") + c.link));
    // The docs fileset comes before app, so the release must refuse even though the bad fileset is
    // not the first.
    dir.WriteFile("src/product.txt", std::string("code: demo\nname: Demo\nversion: 1.0\n") +
                                         "fileset: docs Docs\nfileset: app " + c.fileset + "\n");
    Outcome outcome = RunTool(ReleaseArgs(dir, "src", "out"));
    EXPECT_EQ(outcome.status, 1) << c.what << ": " << outcome.err;
    // The expected text starts with the link's own path inside src, so the message must name the
    // link rather than what it points at.
    const std::string named = "\"" + dir.Join(std::string("src/") + c.link);
    EXPECT_NE(outcome.err.find(named + "\" is a symbolic link"), std::string::npos)
        << c.what << ": " << outcome.err;
    EXPECT_FALSE(testutil::FileExists(dir.Join("out/products/demo.txt"))) << c.what;
    EXPECT_FALSE(testutil::FileExists(dir.Join("out/archives/app-1.0.pka"))) << c.what;

    Outcome packed = RunTool({"pack", dir.Join("src/App"), "-o", dir.Join("app.pka"), "--code",
                              "app", "--name", "App", "--version", "1.0"});
    EXPECT_EQ(packed.status, c.packRefuses ? 1 : 0) << c.what << ": " << packed.err;
    // app.pka must exist exactly when pack accepted the folder.
    EXPECT_EQ(testutil::FileExists(dir.Join("app.pka")), !c.packRefuses) << c.what;
    if (c.packRefuses) {
      EXPECT_NE(packed.err.find(named + "\" is a symbolic link"), std::string::npos)
          << c.what << ": " << packed.err;
    }
  }
}

TEST(PruneTest, KeepsTheNewestAndEveryNamedArchive) {
  testutil::ScratchDir dir;
  // With --keep 1, the expected results below show each name: handmade.pka, x-y.pka and notes.txt
  // are always kept, and each .sig goes or stays with its .pka.
  for (const char* f : {"a-1.0.pka", "a-1.0.sig", "a-1.5.pka", "a-1.5.sig", "a-1.10.pka",
                        "a-2.0.pka", "a-2.0.sig", "b-1.0.pka", "b-0.9.pka", "notes.txt",
                        "handmade.pka", "x-y.pka"}) {
    dir.WriteFile(std::string("repo/archives/") + f, f);
  }
  // a-1.0 is still served by a manifest.
  dir.WriteFile("repo/products/old.txt", "code: old\nname: Old\nversion: 1.0\narchive: a-1.0 optional\n");
  dir.WriteFile("repo/products/demo.txt", "code: demo\nname: Demo\nversion: 2.0\narchive: a-2.0\n");

  // The dry run deletes nothing, and its output must equal that of the real run.
  Outcome dry = RunTool({"prune", dir.Join("repo"), "--keep", "1", "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_TRUE(testutil::FileExists(dir.Join("repo/archives/a-1.5.pka")));

  Outcome pruned = RunTool({"prune", dir.Join("repo"), "--keep", "1"});
  ASSERT_EQ(pruned.status, 0) << pruned.err;
  EXPECT_EQ(pruned.out, dry.out);
  struct Expect {
    const char* file;
    bool kept;
  };
  // Versions order by their digits as the installer compares them: 1.10
  // and 1.5 are both older than 2.0.
  for (const Expect& e : std::vector<Expect>{{"a-2.0.pka", true},
                                             {"a-2.0.sig", true},
                                             {"a-1.0.pka", true},
                                             {"a-1.0.sig", true},
                                             {"a-1.5.pka", false},
                                             {"a-1.5.sig", false},
                                             {"a-1.10.pka", false},
                                             {"b-1.0.pka", true},
                                             {"b-0.9.pka", false},
                                             {"notes.txt", true},
                                             {"handmade.pka", true},
                                             {"x-y.pka", true}}) {
    EXPECT_EQ(testutil::FileExists(dir.Join(std::string("repo/archives/") + e.file)), e.kept)
        << e.file;
    // Each removed file appears in the output as a path ending in "/<name>" followed by a closing
    // quote; kept files do not appear.
    EXPECT_EQ(pruned.out.find(std::string("/") + e.file + "\"") != std::string::npos, !e.kept)
        << e.file << "\n" << pruned.out;
  }

  Outcome two = RunTool({"prune", dir.Join("repo"), "--keep", "2"});
  EXPECT_EQ(two.status, 0);
  // After the first prune, --keep 2 finds nothing more to remove and prints nothing.
  EXPECT_EQ(two.out, "");
  // --keep must be a positive whole number; 0, -1, a letter or an empty value give status 2.
  for (const char* bad : {"0", "-1", "x", ""}) {
    Outcome refused = RunTool({"prune", dir.Join("repo"), "--keep", bad});
    EXPECT_EQ(refused.status, 2) << bad;
  }
  // A manifest that cannot be read might name anything: nothing is deleted.
  dir.WriteFile("repo/archives/a-0.1.pka", "old");
  // A folder named like a manifest cannot be read as one. The prune then stops with status 1 and
  // removes nothing, not even a-0.1, which --keep 1 would otherwise remove.
  dir.MakeDir("repo/products/unreadable.txt");
  Outcome unsure = RunTool({"prune", dir.Join("repo"), "--keep", "1"});
  EXPECT_EQ(unsure.status, 1);
  EXPECT_TRUE(testutil::FileExists(dir.Join("repo/archives/a-0.1.pka")));
  EXPECT_EQ(unsure.out, "");

  Outcome noRepo = RunTool({"prune", dir.Join("nothing"), "--keep", "1"});
  EXPECT_EQ(noRepo.status, 1);
  // A repository without an archives folder gives status 1 and says so.
  EXPECT_NE(noRepo.err.find("holds no archives folder"), std::string::npos) << noRepo.err;
}

// The prune keeps what the package server serves: each form of manifest
// line is read by the server's own parser, and the prune agrees with it. A
// manifest the server skips as broken stops the prune instead (what it
// means to name is unknown, and the archive could not come back).
TEST(PruneTest, ReadsManifestsAsTheServerDoes) {
  const std::string head = "code: demo\nname: Demo\nversion: 1.0\n";
  struct Case {
    const char* what;
    std::string manifest;
    bool parses;  // the server takes the manifest
    bool named;   // ... and it names a-1.0
  };
  const Case cases[] = {
      {"plain", head + "archive: a-1.0\n", true, true},
      {"blank before the colon", head + "archive : a-1.0\n", true, true},
      {"tab before the colon", head + "archive\t: a-1.0\n", true, true},
      {"no blank after the colon", head + "archive:a-1.0\n", true, true},
      {"indented, with text", head + "  archive:\ta-1.0  optional grp=\"A\\B\"\n", true, true},
      {"CR LF line ends", "code: demo\r\nname: Demo\r\nversion: 1.0\r\narchive: a-1.0\r\n", true, true},
      {"last line without a line end", head + "archive: a-1.0", true, true},
      {"a comment", head + "# archive: a-1.0\n", true, false},
      {"another archive", head + "archive: a-1.0x\n", true, false},
      {"key in capitals", head + "ARCHIVE: a-1.0\n", false, false},
      {"no code", "name: Demo\nversion: 1.0\narchive: a-1.0\n", false, false},
      {"bad text after the name", head + "archive: a-1.0 grp=\"x\n", false, false},
  };
  for (const Case& c : cases) {
    pkgserver::SProductManifest manifest;
    std::string error;
    // The table is first checked against the server's own parser, so each row states what the
    // server really does before the prune is compared with it.
    const bool parses = pkgserver::ParseProductManifest(c.manifest, &manifest, &error);
    ASSERT_EQ(parses, c.parses) << c.what << ": " << error;
    bool named = false;
    // A manifest that fails to parse names nothing, so the loop then runs over an empty vector.
    for (const pkgserver::SManifestArchive& archive : parses ? manifest.archives
                                                             : std::vector<pkgserver::SManifestArchive>()) {
      named = named || archive.stem == "a-1.0";
    }
    ASSERT_EQ(named, c.named) << c.what;

    testutil::ScratchDir dir;
    for (const char* f : {"a-1.0.pka", "a-1.0.sig", "a-2.0.pka"}) {
      dir.WriteFile(std::string("repo/archives/") + f, f);
    }
    dir.WriteFile("repo/products/demo.txt", c.manifest);
    Outcome pruned = RunTool({"prune", dir.Join("repo"), "--keep", "1"});
    // a-2.0 is always the newest. a-1.0 and its .sig must stay when the manifest names them, or
    // when the manifest is broken and the prune stops with status 1.
    EXPECT_EQ(pruned.status, c.parses ? 0 : 1) << c.what << ": " << pruned.err;
    EXPECT_EQ(testutil::FileExists(dir.Join("repo/archives/a-1.0.pka")), c.named || !c.parses)
        << c.what;
    EXPECT_EQ(testutil::FileExists(dir.Join("repo/archives/a-1.0.sig")), c.named || !c.parses)
        << c.what;
    if (!c.parses) {
      EXPECT_NE(pruned.err.find("demo.txt"), std::string::npos) << c.what << ": " << pruned.err;
      // The prune's message must contain both the manifest's file name and the server parser's own
      // error text.
      EXPECT_NE(pruned.err.find(error), std::string::npos) << c.what << ": " << pruned.err;
    }
  }
}

// Files of the products folder that the server does not read as manifests
// (hidden files, other extensions) name nothing to the prune either.
TEST(PruneTest, ReadsTheManifestFilesTheServerReads) {
  const std::string manifest = "code: demo\nname: Demo\nversion: 1.0\narchive: a-1.0\n";
  struct Case {
    const char* file;
    bool served;
  };
  for (const Case& c : {Case{"demo.txt", true}, Case{".demo.txt", false},
                        Case{"demo.txt.orig", false}, Case{"demo.TXT", false}}) {
    // Only the plain ".txt" name is one the server reads; a leading dot, a further extension or an
    // upper-case extension is not.
    EXPECT_EQ(pkgserver::IsProductManifestName(c.file), c.served) << c.file;
    testutil::ScratchDir dir;
    for (const char* f : {"a-1.0.pka", "a-2.0.pka"}) dir.WriteFile(std::string("repo/archives/") + f, f);
    dir.WriteFile(std::string("repo/products/") + c.file, manifest);
    Outcome pruned = RunTool({"prune", dir.Join("repo"), "--keep", "1"});
    EXPECT_EQ(pruned.status, 0) << c.file << ": " << pruned.err;
    // With --keep 1, a-1.0 survives only when the file naming it is one the server reads as a
    // manifest.
    EXPECT_EQ(testutil::FileExists(dir.Join("repo/archives/a-1.0.pka")), c.served) << c.file;
  }
}

}  // namespace
