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
//      is decoded: until then it is a stranger's bytes;
//   3. it is decoded (install/vcdiff_decoder.h) with the installed file as
//      the base into the item's temporary file, at most the signed data
//      length and at most about twice a window in memory;
//   4. what it made must hash to the patch's target hash, which is the
//      file's signed data hash: a base that changed since it was hashed
//      (the user edited it meanwhile) makes other bytes and fails here.
// The scratch file is deleted in every case, the temporary file whenever
// the attempt failed, so that nothing a patch made is ever placed unless
// it is the publisher's file.
#ifndef ORVA_INSTALL_ITEM_PATCHER_H_
#define ORVA_INSTALL_ITEM_PATCHER_H_

#include <cstdint>

#include "framework/sstring.h"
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

  // Makes `target` (it must not exist) from the installed file `basePath`
  // by `patch`, which must make `expected`'s data. `scratch` (an empty file
  // the caller made) holds the patch meanwhile. `progress` (may be null) advances by
  // each byte of the patch that arrives and is polled for a cancel.
  Outcome Apply(const SSignedPatch& patch, const SSignedFile& expected, const SString& basePath,
                const SString& scratch, const SString& target, SInstallProgress* progress);

  // Why the last Apply failed (for the log).
  const SString& why() const { return m_why; }
  // The patch bytes the last Apply received.
  int64_t fetchedBytes() const { return m_fetched; }

 private:
  // Fetches the patch into `scratch`; false with m_why, or m_cancelled.
  bool Fetch(const SSignedPatch& patch, const SString& scratch, SInstallProgress* progress);
  bool Decode(const SSignedPatch& patch, const SSignedFile& expected, const SString& basePath,
              const SString& scratch, const SString& target);

  SNetSession& m_session;
  SString m_serverUrl;
  SString m_archiveId;
  SString m_why;
  int64_t m_fetched = 0;
  bool m_cancelled = false;
};

#endif  // ORVA_INSTALL_ITEM_PATCHER_H_
