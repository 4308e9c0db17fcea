#include "app/run/product_steps.h"

#include "app/pages/choice_page.h"
#include "app/passes/install_pass.h"
#include "app/passes/launch_file.h"
#include "app/passes/self_update.h"
#include "app/trust/signature_check.h"
#include "app/passes/uninstall_pass.h"
#include "app/state/location.h"

SStepAnswer SProductRunSteps::FindDefaultLocation(const SRunState& state, SFileSpec* location) {
  return ProposeInstallLocation(state, location) ? SStepAnswer::kDone : SStepAnswer::kFailed;
}

SStepAnswer SProductRunSteps::ShowChoicePage(SChoicePage& page) {
  page.ShowChoices();
  return SStepAnswer::kDone;
}

namespace {

// The pass's self-update steps on the running program (app/passes/self_update.h).
class SRunningProgramUpdate : public SSelfUpdateSteps {
 public:
  SRunningProgramUpdate() : m_update(SSelfUpdate::RunningProgram()) {}

  SFileSpec RunningProgram() override { return m_update.program(); }
  bool MoveRunningProgramAside() override { return m_update.RenameRunningProgram(); }
  void PutRunningProgramBack() override { m_update.PutRunningProgramBack(); }
  void HandOffToRenameHelper(const SRunState& state, SPassHost& host) override {
    m_update.HandOffToRenameHelper(state, host);
  }
  bool RestartIntoNewCopy(const SRunState& state, SPassHost& host) override {
    return m_update.FinishPass(state, true, host);
  }

 private:
  SSelfUpdate m_update;
};

}  // namespace

SStepAnswer SProductRunSteps::RunInstallPass(SRunState& state, SPassHost& host) {
  ApplyNetworkPreferences();
  SRunningProgramUpdate selfUpdate;
  SInstallPass pass(state, host, &selfUpdate);
  const SStepAnswer answer = pass.Run();
  // The product's floor rises with what was installed; a pass that handed
  // over leaves that to the new copy, which verifies and installs again.
  if (answer == SStepAnswer::kDone && !state.results.cancelled && !state.results.handedOver) {
    RecordProductSequence(state);
  }
  return answer;
}

SStepAnswer SProductRunSteps::StartProduct(const SRunState& state, const SFileSpec& program,
                                           bool updated, SPassHost& host) {
  return ::StartProduct(state, program, updated, host);
}

SStepAnswer SProductRunSteps::RunUninstallPass(SRunState& state, SPassHost& host) {
  return UninstallProduct(state, host);
}
