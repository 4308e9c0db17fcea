// The walk's bookkeeping: path keys of escaped names, and a skipped
// folder taking its whole subtree, however deep, while the walk goes on
// after it with the right names.
#include "packlist/pack_walk.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "packlist/pack_entry.h"

namespace {

// Notes the key of every folder entered and file visited outside a
// skipped subtree; skips the folders named "skip".
class SKeyRecorder : public SPackVisitor {
 public:
  bool EnterFolder(SPackFolder* folder) override {
    if (!m_walk.EnterFolder(folder->name)) return true;
    if (folder->name == "skip") {
      m_walk.SkipFolder();
      return true;
    }
    keys.push_back(std::string(m_walk.PathKeyOf(SString()).c_str()) + "/");
    return true;
  }
  bool LeaveFolder(SPackFolder* /*folder*/) override {
    if (m_walk.LeaveFolder()) ++left;
    return true;
  }
  bool VisitFile(SPackFile* file) override {
    if (m_walk.Skipping()) return true;
    keys.push_back(m_walk.PathKeyOf(file->name).c_str());
    depths.push_back(m_walk.Names().size());
    return true;
  }

  std::vector<std::string> keys;
  std::vector<size_t> depths;
  // Folders left that were not skipped.
  int left = 0;

 private:
  SPackWalk m_walk;
};

std::unique_ptr<SPackFile> MakeFile(const char* name) {
  auto file = std::make_unique<SPackFile>();
  file->name = name;
  return file;
}

std::unique_ptr<SPackFolder> MakeFolder(const char* name) {
  auto folder = std::make_unique<SPackFolder>();
  folder->name = name;
  return folder;
}

TEST(PackWalkTest, KeysAndSkippedSubtrees) {
  auto root = MakeFolder("App");
  auto bin = MakeFolder("bin");
  bin->AddChild(MakeFile("a/b%.dll"));
  root->AddChild(std::move(bin));
  auto skip = MakeFolder("skip");
  auto inner = MakeFolder("inner");
  inner->AddChild(MakeFile("hidden.txt"));
  skip->AddChild(std::move(inner));
  skip->AddChild(MakeFile("also hidden.txt"));
  root->AddChild(std::move(skip));
  root->AddChild(MakeFile("z.txt"));

  SKeyRecorder recorder;
  ASSERT_TRUE(root->Accept(&recorder));
  const std::vector<std::string> expected = {"/App/", "/App/bin/", "/App/bin/a%2Fb%25.dll",
                                             "/App/z.txt"};
  EXPECT_EQ(recorder.keys, expected);
  EXPECT_EQ(recorder.depths, (std::vector<size_t>{2, 1}));
  EXPECT_EQ(recorder.left, 2);  // App and bin; skip and inner were skipped
}

}  // namespace
