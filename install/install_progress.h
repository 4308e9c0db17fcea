// SInstallProgress: how the file passes report progress and learn of a
// cancel.
//
// The installation pass supplies one (its progress page); the engine calls
// it on the main thread between items and between blocks of an item, so a
// cancel is seen within one block. Every operation has a default that does
// nothing, so a caller implements only what it shows.
#ifndef ORVA_INSTALL_INSTALL_PROGRESS_H_
#define ORVA_INSTALL_INSTALL_PROGRESS_H_

#include <cstdint>

#include "framework/sstring.h"

class SInstallProgress {
 public:
  virtual ~SInstallProgress() = default;

  // An item begins; `totalBytes` is -1 when its size is not known in advance
  // (data from the package server).
  virtual void BeginItem(const SString& name, int64_t totalBytes) {
    (void)name;
    (void)totalBytes;
  }
  // `count` more bytes of the current item were processed.
  virtual void Advance(int64_t count) { (void)count; }
  // A status text ("getting data...", "unpacking...").
  virtual void SetStatus(const SString& text) { (void)text; }
  virtual void EndItem() {}
  // `bytes` more are to be processed than the total planned (an item whose
  // patch could not be used is fetched whole).
  virtual void AddToTotal(int64_t bytes) { (void)bytes; }
  // Polled between items and blocks: true stops the pass.
  virtual bool IsCancelled() { return false; }
  // Called again and again while the engine waits (for an item's data from
  // a server, or before asking again), so that the caller's screen answers
  // input during the wait; a cancel given here is seen by the next
  // IsCancelled.
  virtual void Idle() {}
};

#endif  // ORVA_INSTALL_INSTALL_PROGRESS_H_
