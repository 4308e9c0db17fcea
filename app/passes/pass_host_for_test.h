// SRecordingPassHost: a pass host for tests that records what a pass shows
// and asks, answers its questions as told, and stands in for the user where
// a test needs one (onBeginItem, for example a confirmed Cancel).
#ifndef ORVA_APP_PASSES_PASS_HOST_FOR_TEST_H_
#define ORVA_APP_PASSES_PASS_HOST_FOR_TEST_H_

#include <functional>
#include <string>
#include <vector>

#include "app/passes/pass_host.h"

class SRecordingPassHost : public SPassHost {
 public:
  struct Status {
    std::string text;
    bool isError = false;
  };

  void ShowStatus(const SString& text, bool isError) override {
    statuses.push_back({text.c_str(), isError});
    log.push_back(std::string(isError ? "error: " : "status: ") + text.c_str());
  }
  void RepaintNow() override {
    if (onRepaint) onRepaint();
  }
  // The place where the user's input is handled: a test's onHandleInput
  // stands in for a click on Cancel and its question.
  void HandleInput() override {
    ++inputTurns;
    if (onHandleInput) onHandleInput();
  }
  bool AskYesNo(const SString& question) override {
    questions.push_back(question.c_str());
    log.push_back(std::string("ask: ") + question.c_str());
    return answer;
  }
  void ShowProgress(const SString& title, uint32_t files, int64_t) override {
    log.push_back(std::string("progress: ") + title.c_str() + " " + std::to_string(files));
  }
  void SetFilesLeft(uint32_t files) override {
    filesLeft = files;
    if (onFilesLeft) onFilesLeft();
  }
  // Called again for the same item once its size is known.
  void BeginItem(const SString& name, int64_t) override {
    if (items.empty() || items.back() != name.c_str()) items.push_back(name.c_str());
    if (onBeginItem) onBeginItem();
  }
  void Advance(int64_t count) override { advanced += count; }
  void SetTransferStatus(const SString&) override {}
  void ShowCleaningUp() override { log.push_back("cleaning up"); }
  void ShowCancelButton(bool enabled) override {
    log.push_back(enabled ? "cancel button" : "cancel disabled");
  }
  void ShowExitButton() override { log.push_back("exit button"); }
  void Quit() override { ++quits; }
  bool IsRunning() const override { return quits == 0; }

  // Whether `entry` is one of the log's lines.
  bool Shown(const std::string& entry) const {
    for (const std::string& line : log) {
      if (line == entry) return true;
    }
    return false;
  }

  std::vector<Status> statuses;
  std::vector<std::string> questions;
  bool answer = true;
  // Statuses, questions, progress and button changes, in order.
  std::vector<std::string> log;
  std::vector<std::string> items;
  std::function<void()> onBeginItem;
  std::function<void()> onFilesLeft;
  std::function<void()> onHandleInput;
  std::function<void()> onRepaint;
  int inputTurns = 0;
  uint32_t filesLeft = 0;
  int64_t advanced = 0;
  int quits = 0;
};

#endif  // ORVA_APP_PASSES_PASS_HOST_FOR_TEST_H_
