// The commands and events the application and every frame window know: four-
// character codes for the application's events, numbers for the window
// commands. A program's own commands sit with the program (the installer's
// in app/pages/installer_commands.h).
#ifndef ORVA_FRAMEWORK_COMMANDS_H_
#define ORVA_FRAMEWORK_COMMANDS_H_

#include <cstdint>

// Four-character codes, first character in the high byte: FourCC("ask ").
constexpr uint32_t FourCC(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

// Commands every frame window knows.
constexpr uint32_t kCommandQuit = 60006;   // ends the event loop
constexpr uint32_t kCommandClose = 60008;  // closing the window; posts the quit command

// The application's own events.
constexpr uint32_t kEventRun = FourCC("_run");           // start of the run
constexpr uint32_t kEventOpenFiles = FourCC("_ofl");     // open the command line's documents
constexpr uint32_t kEventUpdateMenus = FourCC("_mui");   // refresh the menus
constexpr uint32_t kEventNoLaunchFile = FourCC("_nlf");  // no document to open
// The system asks the program to end (Linux: SIGINT, SIGTERM): a confirmed
// Cancel of what the program is doing.
constexpr uint32_t kEventEndRequested = FourCC("_end");

#endif  // ORVA_FRAMEWORK_COMMANDS_H_
