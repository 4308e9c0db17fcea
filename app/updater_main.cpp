// The installer's entry point: one document on the command line (a ".desc"
// product description, a ".pkl" pack list, an uninstall index or a hand-off
// list), quoted or bare.
#include "app/updater_entry.h"

#if defined(_WIN32)
// WinMain, declared without the system headers: the C runtime of a GUI
// program calls it.
struct HINSTANCE__;
extern "C" int __stdcall WinMain(HINSTANCE__* instance, HINSTANCE__*, char* commandLine, int) {
  return RunUpdaterWithCommandLine(instance, commandLine);
}
#else
int main(int argc, char** argv) { return RunUpdater(argc, argv); }
#endif
