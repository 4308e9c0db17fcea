// The single-instance rule on Windows: the first copy's main frame is found by
// its window class name; the command line travels to it as a global atom in
// message 1134 (WM_USER + 110). The frame's window procedure reads and deletes
// the atom and hands the text to the frame's hand-over handler, which the
// application points at its document opener.
#include <windows.h>

#include "framework/single_instance.h"

namespace {

class SWin32InstanceChannel : public SInstanceChannel {
 public:
  explicit SWin32InstanceChannel(const SString& className) : m_className(className) {}

  bool HandOverOrListen(const SString& commandLine,
                        std::function<void(const SString&)>) override {
    HWND other = FindWindowA(m_className.c_str(), nullptr);
    if (other == nullptr) return false;  // the main frame's class receives 1134 later
    if (IsIconic(other)) ShowWindow(other, SW_RESTORE);
    HWND popup = GetLastActivePopup(other);
    SetForegroundWindow(popup != nullptr ? popup : other);
    if (!commandLine.IsEmpty()) {
      ATOM atom = GlobalAddAtomA(commandLine.c_str());
      // An atom that cannot be made: the command line is simply not passed on.
      if (atom != 0) {
        PostMessageA(other, kSecondInstanceMessage, static_cast<WPARAM>(commandLine.GetLength()),
                     static_cast<LPARAM>(atom));
      }
    }
    return true;
  }

 private:
  SString m_className;
};

}  // namespace

std::unique_ptr<SInstanceChannel> CreateInstanceChannel(const SString& className,
                                                        const SString&) {
  return std::make_unique<SWin32InstanceChannel>(className);
}
