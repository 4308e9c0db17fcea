// The single-instance rule on Windows: the first copy's main frame is found by
// its window class name; the command line travels to it as a global atom in
// message 1134 (WM_USER + 110). The frame's window procedure reads and deletes
// the atom and hands the text to the frame's hand-over handler, which the
// application points at its document opener.
//
// Every copy also holds a named mutex of the class name for its lifetime: a
// quiet copy has no window to be found by, and a copy that must not hand
// over (FindRunningOrListen) still has to know that another one runs.
#include <windows.h>

#include "framework/single_instance.h"
#include "framework/wide_text_win32.h"

namespace {

class SWin32InstanceChannel : public SInstanceChannel {
 public:
  explicit SWin32InstanceChannel(const SString& className) : m_className(className) {}
  ~SWin32InstanceChannel() override {
    if (m_mutex != nullptr) CloseHandle(m_mutex);
  }

  bool HandOverOrListen(const SString& commandLine,
                        std::function<void(const SString&)>) override {
    HoldMutex();
    HWND other = FindWindowW(Wide(m_className).c_str(), nullptr);
    if (other == nullptr) return false;  // the main frame's class receives 1134 later
    if (IsIconic(other)) ShowWindow(other, SW_RESTORE);
    HWND popup = GetLastActivePopup(other);
    SetForegroundWindow(popup != nullptr ? popup : other);
    if (!commandLine.IsEmpty()) {
      // UTF-16 in the atom, as every text at the system: its length in
      // UTF-16 units travels with it.
      const std::wstring wide = Wide(commandLine);
      ATOM atom = GlobalAddAtomW(wide.c_str());
      // An atom that cannot be made: the command line is simply not passed on.
      if (atom != 0) {
        PostMessageW(other, kSecondInstanceMessage, static_cast<WPARAM>(wide.size()),
                     static_cast<LPARAM>(atom));
      }
    }
    return true;
  }

  bool FindRunningOrListen(std::function<void(const SString&)>) override {
    const bool held = HoldMutex();
    return held || FindWindowW(Wide(m_className).c_str(), nullptr) != nullptr;
  }

 private:
  // Creates (or opens) the mutex; true when another copy made it first.
  bool HoldMutex() {
    if (m_mutex != nullptr) return m_mutexExisted;
    m_mutex = CreateMutexW(nullptr, FALSE, Wide(m_className).c_str());
    m_mutexExisted = m_mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    return m_mutexExisted;
  }

  SString m_className;
  HANDLE m_mutex = nullptr;
  bool m_mutexExisted = false;
};

}  // namespace

std::unique_ptr<SInstanceChannel> CreateInstanceChannel(const SString& className,
                                                        const SString&) {
  return std::make_unique<SWin32InstanceChannel>(className);
}
