// Linux shortcuts: a freedesktop desktop entry whose Exec runs exactly the
// target, whatever characters its path holds, in the target's own folder.
#include <gtest/gtest.h>

#include <string>

#include "install/shortcuts.h"
#include "tests/test_util.h"

namespace {

TEST(DesktopEntryTest, ExecQuotesThePathAndValuesCannotAddLines) {
  testutil::ScratchDir dir;
  const std::string link = dir.Join("Demo.desktop");
  ASSERT_TRUE(CreateShellLink("/opt/my app/$HOME \"x\"/run%u.sh", link.c_str(),
                              "Demo\nExec=/bin/evil", "/opt/icon.png", 0));
  EXPECT_EQ(testutil::ReadFile(link),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Demo\\nExec=/bin/evil\n"
            "Exec=\"/opt/my app/\\\\$HOME \\\\\"x\\\\\"/run%%u.sh\"\n"
            "Path=/opt/my app/$HOME \"x\"\n"
            "Icon=/opt/icon.png\n");
}

TEST(DesktopEntryTest, AnUnwritableFolderFails) {
  testutil::ScratchDir dir;
  EXPECT_FALSE(CreateShellLink("/bin/true", dir.Join("missing/Demo.desktop").c_str(), "Demo", "", 0));
}

}  // namespace
