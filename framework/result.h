// SResult: the one outcome type of long operations and of the run's steps:
// succeeded, failed with the first error text, or cancelled by the user.
//
// The first failure clears the flag and stores its message; later failures
// clear nothing more and never overwrite the text, so the user sees the cause
// rather than its consequences. A cancel is a failure that the user asked
// for: it is not ok, carries no text of its own, and callers that report
// errors tell it apart with cancelled(), so "cancelled" is never shown as an
// error and an error is never taken for a cancel.
//
// Spelling: a function that can fail returns SResult (or bool when no text
// is worth giving), tests `result.ok()`, and passes a failure up with
// `return result;` or `outer.Take(inner)`; nothing else spells success.
#ifndef ORVA_FRAMEWORK_RESULT_H_
#define ORVA_FRAMEWORK_RESULT_H_

#include "framework/sstring.h"

class SResult {
 public:
  SResult() = default;

  // A failed result with `text` (shorthand for SResult r; r.Fail(text)).
  static SResult Failure(const SString& text) {
    SResult result;
    result.Fail(text);
    return result;
  }
  // A cancelled result.
  static SResult Cancellation() {
    SResult result;
    result.Cancel();
    return result;
  }

  bool ok() const { return m_ok; }
  // True once Cancel() was called (ok() is then false).
  bool cancelled() const { return m_cancelled; }
  const SString& error() const { return m_error; }

  // Records a failure. The text is stored only while no text is stored yet.
  void Fail(const SString& text) {
    m_ok = false;
    if (m_error.IsEmpty()) m_error = text;
  }
  // Records a failure without a text of its own (a later Fail may add one).
  void Fail() { m_ok = false; }
  // Records that the user cancelled. A text stored before stays (it was the
  // first error); a later Fail can no longer turn the cancel into an error.
  void Cancel() {
    m_ok = false;
    m_cancelled = true;
  }
  // Takes `other`'s outcome into this one, first error winning: a failure or
  // cancel of `other` is recorded here as if it had happened here.
  void Take(const SResult& other) {
    if (other.m_cancelled) Cancel();
    if (!other.m_ok) {
      if (other.m_error.IsEmpty()) {
        Fail();
      } else {
        Fail(other.m_error);
      }
    }
  }
  void Reset() {
    m_ok = true;
    m_cancelled = false;
    m_error.Empty();
  }

 private:
  bool m_ok = true;
  bool m_cancelled = false;
  SString m_error;
};

#endif  // ORVA_FRAMEWORK_RESULT_H_
