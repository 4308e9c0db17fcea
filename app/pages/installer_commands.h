// The installer window's steps, posted to itself: the page asks, the pass
// acts, the user stops it, the product is started.
#ifndef ORVA_APP_PAGES_INSTALLER_COMMANDS_H_
#define ORVA_APP_PAGES_INSTALLER_COMMANDS_H_

#include <cstdint>

#include "framework/commands.h"

constexpr uint32_t kCommandAsk = FourCC("ask ");     // show the choice page
constexpr uint32_t kCommandAct = FourCC("act ");     // run the pass
constexpr uint32_t kCommandStop = FourCC("stop");    // the user asks to cancel the pass
constexpr uint32_t kCommandLaunch = FourCC("lnch");  // start the installed product

#endif  // ORVA_APP_PAGES_INSTALLER_COMMANDS_H_
