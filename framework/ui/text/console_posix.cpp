// The terminal facts the text backend needs: whether stdout is a terminal,
// and switching off the echo of typed input while a password is read.
#include "framework/ui/text/console.h"

#include <termios.h>
#include <unistd.h>

bool ConsoleOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool ConsoleInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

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

#include "framework/folder_chooser.h"

bool ConsoleEnsureFolder(SString& path) {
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
  struct stat info;
  if (stat(full.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) return false;
  } else {
    int slash = full.ReverseFind('/');
    SString parent = slash <= 0 ? SString("/") : full.Left(slash);
    SString name = full.Mid(slash + 1);
    if (!IsAcceptableFolderName(name)) return false;
    if (stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (mkdir(full.c_str(), 0777) != 0) return false;
  }
  if (!full.EndsWith("/")) full += '/';
  path = full;
  return true;
}
