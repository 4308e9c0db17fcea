#include "app/product_steps.h"

#include "app/choice_page.h"
#include "app/location.h"

SStepAnswer SProductRunSteps::FindDefaultLocation(const SRunState& state, SFileSpec* location) {
  return ProposeInstallLocation(state, location) ? SStepAnswer::kDone : SStepAnswer::kFailed;
}

SStepAnswer SProductRunSteps::ShowChoicePage(SChoicePage& page) {
  page.ShowChoices();
  return SStepAnswer::kDone;
}
