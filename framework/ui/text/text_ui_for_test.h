// A text-mode user interface installed for the length of a test: the main
// thread is the calling one, what the interface prints is kept in output(),
// and the previous state comes back (backend removed, queue drained) at the
// end. For tests whose code waits in a transfer window or asks the user.
#ifndef ORVA_FRAMEWORK_UI_TEXT_TEXT_UI_FOR_TEST_H_
#define ORVA_FRAMEWORK_UI_TEXT_TEXT_UI_FOR_TEST_H_

#include <memory>
#include <string>

#include "framework/event_queue.h"
#include "framework/ui/text/text_backend.h"

class ScopedTextUi {
 public:
  ScopedTextUi() {
    SEventQueue::Get().SetMainThread();
    STextBackend::Io io;
    io.write = [this](const std::string& bytes) { m_output += bytes; };
    m_backend = std::make_unique<STextBackend>(io);
    SUiBackend::SetCurrent(m_backend.get());
  }
  ~ScopedTextUi() {
    SUiBackend::SetCurrent(nullptr);
    SEventQueue::Get().Drain();
  }
  ScopedTextUi(const ScopedTextUi&) = delete;
  ScopedTextUi& operator=(const ScopedTextUi&) = delete;

  STextBackend* backend() const { return m_backend.get(); }
  const std::string& output() const { return m_output; }

 private:
  std::string m_output;
  std::unique_ptr<STextBackend> m_backend;
};

#endif  // ORVA_FRAMEWORK_UI_TEXT_TEXT_UI_FOR_TEST_H_
