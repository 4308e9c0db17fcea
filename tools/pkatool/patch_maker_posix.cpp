// Runs xdelta3 as a child process: posix_spawnp with an argument vector,
// standard input, output and error on /dev/null, and the patch written
// into a folder that mkdtemp makes for this run alone (mode 0700), so no
// other user can put a file or a link where the patch is read from.
#include "tools/pkatool/patch_maker.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/stream.h"
#include "string_ids.h"

extern char** environ;

namespace {

// A path as one argument xdelta3 cannot take for an option ("-x") or for
// standard input ("-").
std::string PathArgument(const SString& path) {
  std::string text = path.c_str();
  if (!text.empty() && text[0] == '-') text = "./" + text;
  return text;
}

// The private folder and the patch in it, removed when the run ends.
class SPrivateFolder {
 public:
  bool Make() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") +
                          "/pkatool-patch-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    m_path = pattern;
    return true;
  }
  ~SPrivateFolder() {
    if (m_path.empty()) return;
    unlink(File().c_str());
    rmdir(m_path.c_str());
  }
  std::string File() const { return m_path + "/patch.vcdiff"; }

 private:
  std::string m_path;
};

}  // namespace

SResult RunXdelta(const std::vector<std::string>& options, const SString& base,
                  const SString& target, std::string* patch) {
  SPrivateFolder folder;
  if (!folder.Make()) return SResult::Failure(SString(kStrPatchNoTemporaryFolder));
  std::vector<std::string> args = {"xdelta3"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-s", PathArgument(base), PathArgument(target), folder.File()});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    return SResult::Failure(SString::Substitute(SString(kStrPatchNoXdelta), SString(strerror(errno))));
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "xdelta3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return SResult::Failure(SString::Substitute(SString(kStrPatchNoXdelta), SString(strerror(spawned))));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      status = -1;
      break;
    }
  }
  std::string bytes;
  if (status != 0 || !ReadFileToString(SString(folder.File().c_str()), &bytes)) {
    return SResult::Failure(SString::Substitute(SString(kStrPatchXdeltaFailed), base, target));
  }
  *patch = std::move(bytes);
  return SResult();
}
