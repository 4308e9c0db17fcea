// Installed files take the permission bits their entries carry, never more
// than the owner's read, write and execute bits and read and execute for
// the rest.
#include "install/file_permissions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "framework/file_spec.h"
#include "install/file_installer.h"
#include "install/install_test_support_for_test.h"
#include "tests/test_util.h"

namespace {

TEST(FilePermissionsTest, InstalledFilesTakeTheEntrysBitsMasked) {
  struct Case {
    const char* name;
    uint16_t permissions;
    mode_t expected;  // 0: as the file was created
  } cases[] = {
      {"program", 0755, 0755},
      {"private", 0700, 0700},
      {"setuid", 04755, 0755},              // no set-user-ID from an archive
      {"everyone_writes", 0777, 0755},      // never writable by others
      {"plain", 0, 0},
  };
  testutil::ScratchDir dir;
  const SDateTime when = install_test::RecentDate();
  std::vector<install_test::ProductFile> files;
  for (const Case& c : cases) {
    install_test::ProductFile file(c.name, "data", when);
    file.permissions = c.permissions;
    files.push_back(file);
  }
  SFileSet set;
  install_test::BuildProduct(dir.Join("p.pka"), "App", files, &set);
  const std::string location = dir.MakeDir("location");
  SFileInstaller installer{SFileSpec(SString(location.c_str()))};
  ASSERT_TRUE(set.Accept(&installer));
  ASSERT_TRUE(installer.OpenArchive(SString(dir.Join("p.pka").c_str())));
  ASSERT_TRUE(installer.UnpackAll(nullptr) && installer.CommitAll(nullptr))
      << installer.result().error().c_str();
  installer.FinishAll();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat st;
    ASSERT_EQ(stat((location + "/App/" + c.name).c_str(), &st), 0);
    if (c.expected != 0) {
      EXPECT_EQ(st.st_mode & 07777, c.expected);
    } else {
      EXPECT_EQ(st.st_mode & 07022, 0u);  // nothing special, nobody else writes
    }
  }
}

}  // namespace
