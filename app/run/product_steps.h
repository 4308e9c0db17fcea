// SProductRunSteps: the steps of the installer as it ships - those that talk
// to the package server (SServerRunSteps), the choice before the pass (the
// proposed install location and the choice page), the installation pass
// (app/passes/install_pass.h) and the uninstall pass.
#ifndef ORVA_APP_RUN_PRODUCT_STEPS_H_
#define ORVA_APP_RUN_PRODUCT_STEPS_H_

#include "app/run/server_steps.h"

class SProductRunSteps : public SServerRunSteps {
 public:
  // The location the product is recorded at, else the program files folder,
  // else the root of the system drive (app/state/location.h); kFailed when none
  // is usable.
  SStepAnswer FindDefaultLocation(const SRunState& state, SFileSpec* location) override;
  // Builds the page the first time, looks at the location again and shows
  // it (app/pages/choice_page.h).
  SStepAnswer ShowChoicePage(SChoicePage& page) override;
  SStepAnswer RunInstallPass(SRunState& state, SPassHost& host) override;
  // Removes the product completely or in part (app/passes/uninstall_pass.h).
  SStepAnswer RunUninstallPass(SRunState& state, SPassHost& host) override;
  // Writes the launch file and starts `program` (app/passes/launch_file.h).
  SStepAnswer StartProduct(const SRunState& state, const SFileSpec& program, bool updated,
                           SPassHost& host) override;
};

#endif  // ORVA_APP_RUN_PRODUCT_STEPS_H_
