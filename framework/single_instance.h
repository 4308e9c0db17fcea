// The single-instance rule: the first copy of the program listens under its
// window class name; a later copy finds it, hands over its command line and
// ends. On Windows the text travels as a global atom in message 1134 to the
// first copy's main frame; on Linux over a Unix socket named after the class
// (single_instance_posix.cpp / single_instance_win32.cpp).
#ifndef ORVA_FRAMEWORK_SINGLE_INSTANCE_H_
#define ORVA_FRAMEWORK_SINGLE_INSTANCE_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/sstring.h"

// The message that carries a second instance's command line (WM_USER + 110).
constexpr uint32_t kSecondInstanceMessage = 1134;

class SInstanceChannel {
 public:
  virtual ~SInstanceChannel() = default;
  // Another copy is running: hands `commandLine` to it (when not empty) and
  // answers true. Otherwise starts listening and answers false; texts that
  // arrive later are handed to `receiver` on the main thread.
  virtual bool HandOverOrListen(const SString& commandLine,
                                std::function<void(const SString& text)> receiver) = 0;
  // Another copy is running: answers true and hands it nothing (it is not
  // brought to the front either). Otherwise listens as HandOverOrListen
  // does and answers false.
  virtual bool FindRunningOrListen(std::function<void(const SString& text)> receiver) = 0;
};

// The channel for `className`. `folder` is where the Linux socket lives
// (empty: the runtime folder, else the temporary folder); Windows ignores it.
std::unique_ptr<SInstanceChannel> CreateInstanceChannel(const SString& className,
                                                        const SString& folder);

#endif  // ORVA_FRAMEWORK_SINGLE_INSTANCE_H_
