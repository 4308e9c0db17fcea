// Test helper: a toolkit frame shown through the Win32 backend on real
// windows (under Wine), with the native windows of its controls found by
// the control.
#ifndef ORVA_FRAMEWORK_UI_WIN32_WIN32_FRAME_FOR_TEST_H_
#define ORVA_FRAMEWORK_UI_WIN32_WIN32_FRAME_FOR_TEST_H_

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

#include "framework/event_queue.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/ui_recorder_for_test.h"
#include "framework/ui/win32/win32_backend.h"

class Win32FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SEventQueue::Get().SetMainThread();
    SEventQueue::Get().Discard();
    SUiBackend::SetCurrent(&backend);
    SUiBackend::SetApplicationName("Orva Test");
    // Top-level windows need a display; without one there is nothing to
    // test here.
    HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    if (probe == nullptr) GTEST_SKIP() << "no display for top-level windows";
    DestroyWindow(probe);
  }
  void TearDown() override {
    window.reset();
    SEventQueue::Get().Discard();
    SUiBackend::SetCurrent(nullptr);
  }
  void MakeWindow() {
    window = std::make_unique<SFrameWindow>();
    window->SetWindowClass("Orva-STestFrame");
    window->SetTitle("Demo");
    window->SetBounds(SRect{0, 0, 500, 290});
    window->SetCommandTarget(&recorder);
    window->SetListener(&recorder);
    page = window->AddPage();
  }
  HWND Frame() const { return window != nullptr ? FindWindowA("Orva-STestFrame", nullptr) : nullptr; }
  // The native window of a control. Controls added before the frame was
  // first shown are numbered from 1000 as the frame made them: the pages'
  // in their order, then the shared strip's.
  HWND Native(const SControl* control) const {
    int id = 1000;
    auto walk = [&](const SPage& on) {
      for (const auto& each : on.controls()) {
        if (each.get() == control) return true;
        ++id;
      }
      return false;
    };
    bool found = false;
    for (const auto& each : window->pages()) {
      if ((found = walk(*each))) break;
    }
    if (!found && !walk(*window->sharedStrip())) return nullptr;
    return GetDlgItem(Frame(), id);
  }
  // A few passes of the pump: the messages and events posted meanwhile
  // (the focus placed after a page change) are handled.
  void Settle() {
    for (int i = 0; i < 8; ++i) backend.RunOnce();
  }

  SWin32Backend backend;
  SRecorder recorder;
  std::unique_ptr<SFrameWindow> window;
  SPage* page = nullptr;
};

#endif  // ORVA_FRAMEWORK_UI_WIN32_WIN32_FRAME_FOR_TEST_H_
