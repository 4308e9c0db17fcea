// Test helper: records the commands and control notifications that toolkit
// windows send to their owner, so tests can check what a click or an input
// line caused.
#ifndef ORVA_FRAMEWORK_UI_UI_RECORDER_FOR_TEST_H_
#define ORVA_FRAMEWORK_UI_UI_RECORDER_FOR_TEST_H_

#include <cstdint>
#include <vector>

#include "framework/event_queue.h"
#include "framework/ui/control.h"
#include "framework/ui/ui_backend.h"

class SRecorder : public SCommandTarget, public SControlListener {
 public:
  void HandleCommand(uint32_t command, int32_t, int32_t) override {
    commands.push_back(command);
    if (command == kCommandQuit) quit = true;
  }
  void ControlNotification(SControl&, int notification) override {
    notifications.push_back(notification);
  }
  std::vector<uint32_t> commands;
  std::vector<int> notifications;
  bool quit = false;  // the quit command arrived
};

#endif  // ORVA_FRAMEWORK_UI_UI_RECORDER_FOR_TEST_H_
