// The terminal facts the text backend needs: whether stdout is a terminal,
// and switching off the echo of typed input while a password is read.
#include "framework/ui/text/console.h"

#include <termios.h>
#include <unistd.h>

bool ConsoleOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void ConsoleSetInputEcho(bool on) {
  if (isatty(STDIN_FILENO) != 1) return;
  termios settings;
  if (tcgetattr(STDIN_FILENO, &settings) != 0) return;
  if (on) {
    settings.c_lflag |= ECHO;
  } else {
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

#include <sys/stat.h>
#include <sys/types.h>

#include <climits>

#include "framework/ui/folder_chooser.h"

bool ConsoleCheckFolder(SString& path) {
  SString full = path;
  full.Trim();
  if (full.IsEmpty()) return false;
  if (full[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    SString base(cwd);
    if (!base.EndsWith("/")) base += '/';
    full = base + full;
  }
  while (full.GetLength() > 1 && full.EndsWith("/")) full.DropRight(1);
  // Up from the typed folder to the first that exists: that one must be a
  // folder, and every name below it one a new folder may have.
  SString existing = full;
  struct stat info;
  while (stat(existing.c_str(), &info) != 0) {
    int slash = existing.ReverseFind('/');
    if (slash < 0) return false;
    if (!IsAcceptableFolderName(existing.Mid(slash + 1))) return false;
    existing = slash == 0 ? SString("/") : existing.Left(slash);
  }
  if (!S_ISDIR(info.st_mode)) return false;
  if (!full.EndsWith("/")) full += '/';
  path = full;
  return true;
}
