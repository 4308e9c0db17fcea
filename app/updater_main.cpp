// The installer's entry point: one document on the command line (a ".desc"
// product description, a ".pkl" pack list, an uninstall index or a hand-off
// list), quoted or bare. On Windows the entry point is WinMain, in
// app/updater_entry_win32.cpp.
#include "app/updater_entry.h"

#if !defined(_WIN32)
int main(int argc, char** argv) { return RunUpdater(argc, argv); }
#endif
