#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/program_starter.h"

namespace {

// Everything the child needs is prepared before fork(): between fork and
// exec a multi-threaded process may call only async-signal-safe functions.
struct SpawnPlan {
  const char* file = nullptr;  // the full path of what to execute
  char* const* argv = nullptr;
};

// Closes every descriptor from `first` on except `keep`. Descriptors the
// program opens carry close-on-exec; this also keeps those opened without it
// (by a library) out of a program that outlives the installer.
void CloseInheritedDescriptors(int first, int keep) {
#if defined(SYS_close_range)
  if (keep > first) syscall(SYS_close_range, first, keep - 1, 0);
  syscall(SYS_close_range, keep + 1, ~0U, 0);
#else
  (void)first;
  (void)keep;
#endif
}

// Runs in the grandchild: a session of its own, standard input from
// /dev/null, default signal handling, then exec. On failure the errno goes
// to the starter through `errorFd` (closed on a successful exec).
[[noreturn]] void ExecInChild(const SpawnPlan& plan, int errorFd) {
  setsid();
  // With standard descriptors closed in the starter, the pipe may sit on one
  // of them: move it out of the way of the dup2 below.
  if (errorFd < 3) errorFd = fcntl(errorFd, F_DUPFD_CLOEXEC, 3);
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull >= 0) {
    dup2(devNull, 0);
    if (devNull != 0) close(devNull);
  }
  CloseInheritedDescriptors(3, errorFd);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaults = {};
  defaults.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &defaults, nullptr);
  sigaction(SIGCHLD, &defaults, nullptr);
  execv(plan.file, plan.argv);
  const int error = errno;
  ssize_t ignored = write(errorFd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// Double fork: the middle child exits at once and is reaped here, so the
// started program is adopted by init and never becomes a zombie of ours,
// whether or not we are still running when it ends.
bool Spawn(const SpawnPlan& plan) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  const pid_t middle = fork();
  if (middle < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return false;
  }
  if (middle == 0) {
    close(pipeFds[0]);
    const pid_t started = fork();
    if (started == 0) ExecInChild(plan, pipeFds[1]);
    _exit(started < 0 ? 1 : 0);
  }
  close(pipeFds[1]);
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(middle, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // ECHILD: SIGCHLD is ignored here and the system reaped the child itself;
  // the pipe below still tells whether the exec worked.
  bool forked = (waited == middle && WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                (waited < 0 && errno == ECHILD);
  // The write end closes when the program was executed (close-on-exec) or
  // when the grandchild ended after writing its errno.
  int error = 0;
  ssize_t got;
  do {
    got = read(pipeFds[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(pipeFds[0]);
  return forked && got == 0;
}

// The first executable file `name` in the folders of PATH; empty when none.
// Looked up here rather than by execvp in the child, which must not
// allocate.
std::string FindInPath(const char* name) {
  const char* path = getenv("PATH");
  if (path == nullptr) return std::string();
  std::string_view rest(path);
  while (true) {
    const size_t colon = rest.find(':');
    std::string_view folder = rest.substr(0, colon);
    // An empty entry would mean the current folder: never searched.
    if (!folder.empty() && folder.front() == '/') {
      std::string candidate(folder);
      candidate += '/';
      candidate += name;
      struct stat st;
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::string();
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

bool StartProgram(const SString& program, const SString& argument) {
  if (program.IsEmpty()) return false;
  struct stat st;
  if (stat(program.c_str(), &st) != 0) return false;
  const bool executable = S_ISREG(st.st_mode) && access(program.c_str(), X_OK) == 0;
  if (executable) {
    char* argv[3] = {const_cast<char*>(program.c_str()),
                     argument.IsEmpty() ? nullptr : const_cast<char*>(argument.c_str()), nullptr};
    SpawnPlan plan;
    plan.file = program.c_str();
    plan.argv = argv;
    return Spawn(plan);
  }
  // A document (or a folder): the desktop opens it with its own program, as
  // the shell's "open" does. The argument is for programs only.
  const std::string opener = FindInPath("xdg-open");
  if (opener.empty()) return false;
  char* argv[3] = {const_cast<char*>("xdg-open"), const_cast<char*>(program.c_str()), nullptr};
  SpawnPlan plan;
  plan.file = opener.c_str();
  plan.argv = argv;
  return Spawn(plan);
}
