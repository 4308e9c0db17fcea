// SProductRunSteps: the steps of the installer as it ships today - those
// that talk to the package server (SServerRunSteps), and the choice before
// the pass: the proposed install location and the choice page. The passes
// and the product start stay unavailable until the parts that provide them
// take their place.
#ifndef ORVA_APP_PRODUCT_STEPS_H_
#define ORVA_APP_PRODUCT_STEPS_H_

#include "app/server_steps.h"

class SProductRunSteps : public SServerRunSteps {
 public:
  // The location the product is recorded at, else the program files folder,
  // else the root of the system drive (app/location.h); kFailed when none
  // is usable.
  SStepAnswer FindDefaultLocation(const SRunState& state, SFileSpec* location) override;
  // Builds the page the first time, looks at the location again and shows
  // it (app/choice_page.h).
  SStepAnswer ShowChoicePage(SChoicePage& page) override;
};

#endif  // ORVA_APP_PRODUCT_STEPS_H_
