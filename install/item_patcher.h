// SItemPatcher: makes an item's new file from a binary patch of the file
// installed now, instead of fetching the item whole.
//
// The patch comes from the repository the items come from: a package
// server's patch command (net/package_frame.h, command 4) or, for a static
// repository, patches/HH/PATCHHASH beside its items, from the first
// repository that has not failed in this run. Then, each step ending the
// attempt when it fails (the caller then fetches the item whole):
//   1. the patch's bytes go to a scratch file beside the destination,
//      hashed as they arrive; more bytes than its signed length stop the
//      fetch at once;
//   2. its length and SHA-256 must be the signed ones before a byte of it
//      is decoded: until then it is a stranger's bytes (and what is read
//      back from the scratch file to be decoded is hashed again);
//   3. it is decoded (install/vcdiff_decoder.h) with the installed file as
//      the base into the item's temporary file, at most the signed data
//      length and at most about twice a window in memory;
//   4. what it made must hash to the patch's target hash, which is the
//      file's signed data hash: a base that changed since it was hashed
//      (the user edited it meanwhile) makes other bytes and fails here.
// The scratch file is deleted in every case, the temporary file whenever
// the attempt failed, so that nothing a patch made is ever placed unless
// it is the publisher's file.
//
// One patcher makes one file at a time, and several patchers run at once
// (install/file_installer.h runs a few), each hiding the others' round
// trips. Everything but the decoding runs on the main thread: the request
// does its network work on its own worker and its listener calls (the
// scratch file's writes, the progress calls, the cancel polling) are
// delivered there by the event queue, as the item fetcher's are. The
// decoding, which touches only this patcher's own files, runs on a worker
// thread of its own, so that the main thread keeps delivering the other
// patches' bytes and answering the screen meanwhile.
#ifndef ORVA_INSTALL_ITEM_PATCHER_H_
#define ORVA_INSTALL_ITEM_PATCHER_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/sstring.h"
#include "framework/thread.h"
#include "install/install_progress.h"
#include "install/signed_manifest.h"

class SNetSession;

class SItemPatcher {
 public:
  enum Outcome { kPatched, kFailed, kCancelled };

  // `serverUrl` and `archiveId` as SItemFetcher takes them (one repository,
  // or mirrors one blank apart); `session` is not owned and outlives the
  // patcher.
  SItemPatcher(SNetSession& session, const SString& serverUrl, const SString& archiveId);
  // Stops an attempt not finished yet, waits for it and deletes its files.
  ~SItemPatcher();
  SItemPatcher(const SItemPatcher&) = delete;
  SItemPatcher& operator=(const SItemPatcher&) = delete;

  // Begins making `target` (it must not exist; it is created at once) from
  // the installed file `basePath` by `patch`, which must make `expected`'s
  // data. `scratch` (an empty file the caller made to hold the name; the
  // patcher makes it anew) holds the patch meanwhile. `progress` (may be null) advances by each byte of the patch
  // that arrives and is polled for a cancel. `patch`, `expected` and
  // `progress` must outlive the attempt. The caller then delivers posted
  // events on the main thread until Ended(), and calls Finish.
  void Start(const SSignedPatch& patch, const SSignedFile& expected, const SString& basePath,
             const SString& scratch, const SString& target, SInstallProgress* progress);
  // Whether the attempt has ended (its fetch ended and its decoding, when
  // one began, is done); starts the decoding once the patch has arrived and
  // proved to be the signed one. Main thread only.
  bool Ended();
  // Stops the attempt as a cancel: the fetch is aborted, a decoding stops at
  // its next block. The caller still waits for Ended.
  void Abort();
  // The outcome of an attempt that has Ended: the scratch file is deleted,
  // and the temporary file unless the patch made the signed file.
  Outcome Finish();

  // Why the last attempt failed (for the log).
  const SString& why() const { return m_why; }
  // The patch bytes the last attempt received.
  int64_t fetchedBytes() const { return m_fetched; }

 private:
  struct Exchange;

  // Starts fetching the patch into the scratch file; false with m_why.
  bool BeginFetch();
  // After the fetch ended: whether the signed patch arrived whole (false
  // with m_why, or m_cancelled).
  bool FetchDelivered();
  // Decodes the scratch file into the target; false with m_why. Runs on
  // the decoding worker (or on the main thread when none could start).
  bool Decode();

  SNetSession& m_session;
  SString m_serverUrl;
  SString m_archiveId;
  SString m_why;
  int64_t m_fetched = 0;
  bool m_cancelled = false;
  // The attempt's arguments (not owned).
  const SSignedPatch* m_patch = nullptr;
  const SSignedFile* m_expected = nullptr;
  SString m_basePath;
  SString m_scratch;
  SString m_target;
  SInstallProgress* m_progress = nullptr;
  // The attempt's files and fetch, from Start to Finish.
  std::unique_ptr<Exchange> m_exchange;
  // Whether this attempt created its target (only then is it deleted).
  bool m_targetMade = false;
  enum Stage { kIdle, kFetching, kDecoding, kEnded };
  Stage m_stage = kIdle;
  bool m_ok = false;
  // Set by the worker before it ends (read once its thread has ended).
  bool m_decoded = false;
  // Asks a decoding on its way to stop.
  std::atomic<bool> m_stop{false};
  // Last: joined first when the patcher goes, before what the work touches.
  SThread m_decoder;
};

#endif  // ORVA_INSTALL_ITEM_PATCHER_H_
