// SHeadlessBackend: the toolkit with nothing on screen, for runs that nobody
// watches (the installer's --quiet). Both builds use it: on Windows no window
// is created at all, so a quiet run needs no display.
//
// Controls and windows exist as objects (the program keeps its state in
// them) but show nothing. A static text marked as an error is written as one
// line to the error output (standard error), so the reason a run failed is
// not lost. Nothing waits for the user: an alert is answered as if nobody
// were there (Cancel, else No, else its only button), the password prompt
// and the folder chooser as cancelled; the transfer window waits for its
// transfer and can be cancelled with CancelModal.
#ifndef ORVA_FRAMEWORK_UI_HEADLESS_BACKEND_H_
#define ORVA_FRAMEWORK_UI_HEADLESS_BACKEND_H_

#include <functional>
#include <memory>
#include <vector>

#include "framework/ui/ui_backend.h"

class SHeadlessBackend : public SUiBackend {
 public:
  // `errorOutput` receives each error text (and each alert's text) as it is
  // shown; may be empty.
  explicit SHeadlessBackend(std::function<void(const SString&)> errorOutput);
  ~SHeadlessBackend() override;

  // The backend for a quiet program: error texts go to standard error.
  static std::unique_ptr<SHeadlessBackend> CreateForStandardError();

  std::unique_ptr<SControlView> CreateControlView(SControl& control) override;
  std::unique_ptr<SWindowView> CreateWindowView(SFrameWindow& window) override;
  void WindowDestroyed(SFrameWindow&) override {}
  void RunLoop(const std::function<bool()>& done, int pollMs = -1) override;
  void RunOnce() override;
  void RepaintNow() override {}
  int RunAlert(const SString& message, uint32_t flags) override;
  bool RunPasswordDialog(SPasswordDialog&) override { return false; }
  void RunTransferDialog(STransferDialog& dialog) override;
  bool RunFolderChooser(SString&, const SString&) override { return false; }
  void CancelModal() override;

  // Control views: an error text was shown.
  void ReportError(const SString& text);

 private:
  std::function<void(const SString&)> m_errorOutput;
  // The transfer windows waiting now, innermost last.
  std::vector<STransferDialog*> m_transfers;
};

#endif  // ORVA_FRAMEWORK_UI_HEADLESS_BACKEND_H_
