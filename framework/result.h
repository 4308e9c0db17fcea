// SResult: the success flag and first error text that long operations keep.
//
// The first failure clears the flag and stores its message; later failures
// clear nothing more and never overwrite the text, so the user sees the cause
// rather than its consequences.
#ifndef ORVA_FRAMEWORK_RESULT_H_
#define ORVA_FRAMEWORK_RESULT_H_

#include "framework/sstring.h"

class SResult {
 public:
  bool ok() const { return m_ok; }
  const SString& error() const { return m_error; }

  // Records a failure. The text is stored only while no text is stored yet.
  void Fail(const SString& text) {
    m_ok = false;
    if (m_error.IsEmpty()) m_error = text;
  }
  // Records a failure without a text of its own (a later Fail may add one).
  void Fail() { m_ok = false; }
  void Reset() {
    m_ok = true;
    m_error.Empty();
  }

 private:
  bool m_ok = true;
  SString m_error;
};

#endif  // ORVA_FRAMEWORK_RESULT_H_
