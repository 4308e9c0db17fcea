/*
 * Each step hands its work to another part: the location to ProposeInstallLocation, the page to
 * the page itself, and the pass to a new SInstallPass.
 */
#include "app/product_steps.h"

#include "app/choice_page.h"
#include "app/install_pass.h"
#include "app/location.h"

SStepAnswer SProductRunSteps::FindDefaultLocation(const SRunState& state, SFileSpec* location) {
  return ProposeInstallLocation(state, location) ? SStepAnswer::kDone : SStepAnswer::kFailed;
}

SStepAnswer SProductRunSteps::ShowChoicePage(SChoicePage& page) {
  page.ShowChoices();
  return SStepAnswer::kDone;
}

SStepAnswer SProductRunSteps::RunInstallPass(SRunState& state, SPassHost& host) {
  // The pass lives only for this call, and its answer is this step's answer.
  SInstallPass pass(state, host, nullptr);
  return pass.Run();
}
