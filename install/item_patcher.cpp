#include "install/item_patcher.h"

#include <cstring>
#include <string>
#include <vector>

#include "framework/event_queue.h"
#include "framework/file_system.h"
#include "framework/stream.h"
#include "install/file_unpacker.h"
#include "install/patch_base.h"
#include "install/signature.h"
#include "install/vcdiff_decoder.h"
#include "net/net_session.h"
#include "net/package_request.h"
#include "net/repository_sources.h"
#include "net/static_request.h"
#include "string_ids.h"

namespace {

// How long one wait for posted events lasts before the fetch and the
// cancel flag are looked at again.
constexpr int kWaitSliceMs = 2;
// The patch is read back for decoding in blocks of this size.
constexpr int64_t kReadBlock = 65536;

// Writes the patch to its scratch file and hashes it, refusing anything
// past its signed length.
class SPatchFileSink : public SByteSink {
 public:
  SPatchFileSink(uint64_t maxLength, SInstallProgress* progress)
      : m_max(maxLength), m_progress(progress) {}
  // The scratch file exists already, made empty by the caller.
  bool Open(const SString& path) { return m_file.Open(path, SFileStream::kWrite); }
  bool Write(const void* bytes, size_t count) override {
    if (count > m_max - m_hash.ByteCount()) return false;
    if (!m_hash.Write(bytes, count) || !m_file.Write(bytes, static_cast<int64_t>(count))) {
      return false;
    }
    if (m_progress != nullptr) {
      m_progress->Advance(static_cast<int64_t>(count));
      if (m_progress->IsCancelled()) return false;
    }
    return true;
  }
  bool Finish(bool ok) override {
    if (m_ended) return m_ok;
    m_ended = true;
    const bool written = !m_file.Failed();
    const bool closed = m_file.IsOpen() && m_file.Close();
    m_ok = ok && written && closed;
    return m_ok;
  }
  // Whether the bytes written are `patch`'s: its length and its hash.
  bool IsSigned(const SSignedPatch& patch) {
    uint8_t digest[kSha256Size];
    return m_ok && m_hash.ByteCount() == patch.patchLength && m_hash.Final(digest) &&
           std::memcmp(digest, patch.patchHash, kSha256Size) == 0;
  }
  bool ended() const { return m_ended; }
  uint64_t bytes() const { return m_hash.ByteCount(); }

 private:
  uint64_t m_max;
  SInstallProgress* m_progress;
  SFileStream m_file;
  SSha256Sink m_hash;
  bool m_ended = false;
  bool m_ok = false;
};

// A static repository's answer goes straight to the sink.
class SPlainListener : public SHttpListener {
 public:
  explicit SPlainListener(SByteSink* sink) : m_sink(sink) {}
  bool DataReceived(const char* bytes, int count) override {
    return count <= 0 || m_sink->Write(bytes, static_cast<size_t>(count));
  }
  void Finished(bool success) override {
    m_sink->Finish(success);
    m_ended = true;
  }
  bool ended() const { return m_ended; }

 private:
  SByteSink* m_sink;
  bool m_ended = false;
};

// A package server's answer is a reply frame around the patch.
class SFramedListener : public SHttpListener {
 public:
  explicit SFramedListener(SByteSink* sink) : m_frame(sink) {}
  bool DataReceived(const char* bytes, int count) override {
    return m_frame.DataReceived(bytes, count);
  }
  void Finished(bool success) override {
    m_frame.Finished(success);
    m_ended = true;
  }
  bool ended() const { return m_ended; }
  // Whether a whole, intact frame arrived.
  bool intact() const { return m_frame.status() == SPackageFrameDecoder::kOk; }

 private:
  SFrameReplyListener m_frame;
  bool m_ended = false;
};

// The patched file: written new and hashed.
class SHashedFileSink : public SByteSink {
 public:
  bool Create(const SString& path) { return m_file.Create(path); }
  bool Write(const void* bytes, size_t count) override {
    return m_hash.Write(bytes, count) && m_file.Write(bytes, count);
  }
  bool Finish(bool ok) override { return m_file.Finish(ok) && ok; }
  bool Digest(uint8_t digest[kSha256Size]) { return m_hash.Final(digest); }
  uint64_t bytes() const { return m_hash.ByteCount(); }

 private:
  SFileWriter m_file;
  SSha256Sink m_hash;
};

void DeleteIfThere(const SString& path) {
  file_system::ItemInfo info;
  const file_system::Calls& calls = file_system::SystemCalls();
  if (calls.getInfo(path.c_str(), &info, nullptr) && !info.isFolder) calls.deleteFile(path.c_str());
}

SString HashText(const uint8_t hash[kSha256Size]) { return HexText(hash, kSha256Size); }

}  // namespace

SItemPatcher::SItemPatcher(SNetSession& session, const SString& serverUrl,
                           const SString& archiveId)
    : m_session(session), m_serverUrl(serverUrl), m_archiveId(archiveId) {}

bool SItemPatcher::Fetch(const SSignedPatch& patch, const SString& scratch,
                         SInstallProgress* progress) {
  // The first repository that has not failed in this run, as the item
  // fetches go on with.
  const std::vector<SRepositorySource> sources = ParseRepositorySources(m_serverUrl);
  // When every one failed earlier, the first is asked again.
  const SRepositorySource* source = sources.empty() ? nullptr : &sources.front();
  for (const SRepositorySource& one : sources) {
    if (!m_session.RepositoryFailed(one.base)) {
      source = &one;
      break;
    }
  }
  if (source == nullptr) {
    m_why = SString::Substitute(SString(kStrPatchReasonFetch), m_serverUrl);
    return false;
  }
  SPatchFileSink sink(patch.patchLength, progress);
  if (!sink.Open(scratch)) {
    m_why = SString(kStrPatchReasonScratch);
    return false;
  }
  const SString hash = HashText(patch.patchHash);
  SStaticRequest staticRequest(m_session);
  SPackageRequest request(m_session);
  SPlainListener plain(&sink);
  SFramedListener framed(&sink);
  bool started = false;
  if (source->isStatic) {
    const SString relative = "patches/" + hash.Left(2) + "/" + hash;
    started = staticRequest.Fetch(StaticFileUrl(source->base, relative), &plain);
  } else {
    request.SetServerUrl(source->base);
    started = request.FetchPatch(hash, &framed);
  }
  if (!started) {
    sink.Finish(false);
    m_why = SString::Substitute(SString(kStrPatchReasonFetch),
                                source->isStatic ? staticRequest.ErrorText() : request.ErrorText());
    return false;
  }
  SEventQueue& queue = SEventQueue::Get();
  bool aborted = false;
  for (;;) {
    queue.Drain();
    if (source->isStatic ? plain.ended() : framed.ended()) break;
    if (!aborted && progress != nullptr) {
      progress->Idle();
      if (progress->IsCancelled()) {
        aborted = true;
        m_cancelled = true;
        if (source->isStatic) {
          staticRequest.Abort();
        } else {
          request.Abort();
        }
      }
    }
    queue.WaitForEvents(kWaitSliceMs);
  }
  if (source->isStatic) {
    staticRequest.Join();
  } else {
    request.http().Join();
  }
  if (!sink.ended()) sink.Finish(false);
  m_fetched = static_cast<int64_t>(sink.bytes());
  // A cancel may also have stopped the fetch from inside the sink.
  if (progress != nullptr && progress->IsCancelled()) m_cancelled = true;
  if (m_cancelled) return false;
  // Only a whole answer counts (a refusal's reply frame is empty), and only
  // the signed bytes.
  const bool delivered = source->isStatic
                             ? staticRequest.failure() == SStaticRequest::kNoFailure
                             : request.resultCode() == 0 && framed.intact();
  if (!delivered || !sink.IsSigned(patch)) {
    // Whatever came, a whole patch with other bytes or a failed fetch, it
    // is not used.
    SString error = source->isStatic ? staticRequest.ErrorText() : SString();
    if (!source->isStatic) {
      error = request.resultCode() != 0 && request.resultCode() != SPackageRequest::kResultNoReply
                  ? request.serverMessage()
                  : request.ErrorText();
    }
    m_why = (delivered && sink.bytes() == patch.patchLength) || error.IsEmpty()
                ? SString(kStrPatchReasonNotSigned)
                : SString::Substitute(SString(kStrPatchReasonFetch), error);
    return false;
  }
  return true;
}

bool SItemPatcher::Decode(const SSignedPatch& patch, const SSignedFile& expected,
                          const SString& basePath, const SString& scratch, const SString& target) {
  SFilePatchBase base;
  if (!base.Open(basePath)) {
    m_why = SString(kStrVcdiffBaseUnreadable);
    return false;
  }
  SHashedFileSink made;
  if (!made.Create(target)) {
    m_why = SString(kStrVcdiffCannotWrite);
    return false;
  }
  SVcdiffDecoder decoder(&base, &made, expected.dataLength);
  SFileStream patchFile;
  bool read = patchFile.Open(scratch, SFileStream::kRead);
  std::vector<char> block(static_cast<size_t>(kReadBlock));
  while (read && decoder.ok()) {
    const int64_t count = patchFile.ReadSome(block.data(), kReadBlock);
    if (count < 0) read = false;
    if (count <= 0) break;
    decoder.Write(block.data(), static_cast<size_t>(count));
  }
  const bool decoded = decoder.Finish(read);
  if (!decoded) {
    m_why = decoder.error().IsEmpty() ? SString(kStrVcdiffCannotWrite) : decoder.error();
    return false;
  }
  uint8_t digest[kSha256Size];
  if (made.bytes() != expected.dataLength || !made.Digest(digest) ||
      std::memcmp(digest, patch.targetHash, kSha256Size) != 0 ||
      std::memcmp(digest, expected.dataHash, kSha256Size) != 0) {
    m_why = SString(kStrPatchReasonResult);
    return false;
  }
  return true;
}

SItemPatcher::Outcome SItemPatcher::Apply(const SSignedPatch& patch, const SSignedFile& expected,
                                          const SString& basePath, const SString& scratch,
                                          const SString& target, SInstallProgress* progress) {
  m_why.Empty();
  m_fetched = 0;
  m_cancelled = false;
  // A patch that does not make the signed file is never fetched.
  bool ok = std::memcmp(patch.targetHash, expected.dataHash, kSha256Size) == 0;
  if (!ok) m_why = SString(kStrPatchReasonResult);
  ok = ok && Fetch(patch, scratch, progress) && Decode(patch, expected, basePath, scratch, target);
  DeleteIfThere(scratch);
  if (!ok) DeleteIfThere(target);
  if (m_cancelled) return kCancelled;
  return ok ? kPatched : kFailed;
}
