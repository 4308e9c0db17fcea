// Views of the Win32 backend: windows and controls.
#include <algorithm>

#include "framework/ui/control.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/password_dialog.h"
#include "framework/ui/transfer_dialog.h"
#include "framework/ui/win32/win32_backend.h"

namespace {

class SNullControlView : public SControlView {
 public:
  void Update(unsigned) override {}
};

class SNullWindowView : public SWindowView {
 public:
  void Update(unsigned) override {}
};

}  // namespace

std::unique_ptr<SControlView> SWin32Backend::CreateControlView(SControl&) {
  return std::make_unique<SNullControlView>();
}

std::unique_ptr<SWindowView> SWin32Backend::CreateWindowView(SFrameWindow&) {
  return std::make_unique<SNullWindowView>();
}

void SWin32Backend::WindowDestroyed(SFrameWindow&) {}

void SWin32Backend::RemoveDialog(HWND dialog) {
  m_dialogs.erase(std::remove(m_dialogs.begin(), m_dialogs.end(), dialog), m_dialogs.end());
}

bool SWin32Backend::RunPasswordDialog(SPasswordDialog&) { return false; }

void SWin32Backend::RunTransferDialog(STransferDialog& dialog) {
  RunLoop([&] { return !dialog.IsRunning(); }, 50);
}

bool SWin32Backend::RunFolderChooser(SString&, const SString&) { return false; }
