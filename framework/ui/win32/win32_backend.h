// SWin32Backend: the toolkit on real Windows controls.
#ifndef ORVA_FRAMEWORK_UI_WIN32_WIN32_BACKEND_H_
#define ORVA_FRAMEWORK_UI_WIN32_WIN32_BACKEND_H_

#include <windows.h>

#include <vector>

#include "framework/ui/ui_backend.h"

class SWin32Backend : public SUiBackend {
 public:
  SWin32Backend();
  ~SWin32Backend() override;

  std::unique_ptr<SControlView> CreateControlView(SControl& control) override;
  std::unique_ptr<SWindowView> CreateWindowView(SFrameWindow& window) override;
  void WindowDestroyed(SFrameWindow& window) override;
  void RunLoop(const std::function<bool()>& done, int pollMs = -1) override;
  void RunOnce() override;
  void RepaintNow() override;
  int RunAlert(const SString& message, uint32_t flags) override;
  bool RunPasswordDialog(SPasswordDialog& dialog) override;
  void RunTransferDialog(STransferDialog& dialog) override;
  bool RunFolderChooser(SString& path, const SString& prompt) override;

  // The main frame's window: owner of alerts and dialogs.
  HWND mainWindow() const { return m_mainWindow; }
  void SetMainWindow(HWND window) { m_mainWindow = window; }
  // Modeless dialogs whose keyboard navigation the pump handles.
  void AddDialog(HWND dialog) { m_dialogs.push_back(dialog); }
  void RemoveDialog(HWND dialog);
  // Owner for a new modal window: the active window, else the main frame.
  HWND OwnerWindow() const;

  // Keeps posted events delivered while a system modal loop (message box,
  // folder browser) runs.
  class SSystemModalScope {
   public:
    SSystemModalScope();
    ~SSystemModalScope();
    SSystemModalScope(const SSystemModalScope&) = delete;
    SSystemModalScope& operator=(const SSystemModalScope&) = delete;

   private:
    UINT_PTR m_timer = 0;
  };

 private:
  bool PumpMessages();
  bool DispatchToDialog(MSG& message);
  void BeginMoveTimer();
  void EndMoveTimer();

  HWND m_mainWindow = nullptr;
  HACCEL m_accelerators = nullptr;
  std::vector<HWND> m_dialogs;
  POINT m_lastMouse = {-1, -1};
};

#endif  // ORVA_FRAMEWORK_UI_WIN32_WIN32_BACKEND_H_
