/*
 * Runs a program without a shell: standard input and output go to /dev/null and standard error
 * goes to a pipe. The pipe is read into errorText up to kMaxProgramErrorText, then the child is
 * waited for, and its end becomes its exit status or -1 with a reason.
 */
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "tools/pkatool/program_runner.h"

extern char** environ;

namespace pkatool {

int RunProgramToEnd(const std::vector<std::string>& argv, std::string* errorText,
                    std::string* reason) {
  errorText->clear();
  reason->clear();
  // An empty argv gives -1 with an empty reason.
  if (argv.empty()) return -1;
  int pipeFds[2];
  // The pipe ends are close-on-exec, so the dup2 onto fd 2 is the only copy that survives into the
  // program.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    *reason = strerror(errno);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end is closed at once; otherwise read would never see end of file.
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    *reason = strerror(spawned);
    return -1;
  }
  // Read to the end, so a program that writes much never blocks on a full
  // pipe; keep only the first part.
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Once the buffer is full, room is 0 and nothing more is appended, but reading goes on.
    const size_t room = kMaxProgramErrorText - errorText->size();
    errorText->append(buffer, std::min(room, static_cast<size_t>(got)));
  }
  close(pipeFds[0]);
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != child) {
    *reason = strerror(errno);
    return -1;
  }
  if (!WIFEXITED(status)) {
    *reason = WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "stopped";
    return -1;
  }
  // posix_spawnp reports a program it cannot find through the child's
  // exit status 127 on some systems.
  if (WEXITSTATUS(status) == 127 && errorText->empty()) {
    *reason = strerror(ENOENT);
    return -1;
  }
  return WEXITSTATUS(status);
}

}  // namespace pkatool
