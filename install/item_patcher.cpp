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

// How long one wait of a patcher that goes while its attempt is on its
// way lasts before the attempt is looked at again.
constexpr int kWaitSliceMs = 2;
// The patch is read back for decoding in blocks of this size.
constexpr int64_t kReadBlock = 65536;

// Writes the patch to its scratch file and hashes it, refusing anything
// past its signed length.
class SPatchFileSink : public SByteSink {
 public:
  SPatchFileSink(uint64_t maxLength, SInstallProgress* progress)
      : m_max(maxLength), m_progress(progress) {}
  // The caller made the scratch file empty to hold its name. It is made
  // anew rather than opened, which would follow whatever stands there now
  // (another user of the folder may have put a link in its place): the
  // patch goes only into a file this attempt created.
  bool Open(const SString& path) {
    file_system::SystemCalls().deleteFile(path.c_str());
    return m_file.Open(path, SFileStream::kCreateNew);
  }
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

// One attempt's files and fetch: the file it makes, the sink of its
// scratch file, the listener of the repository's kind and the request,
// declared so that the request (whose worker calls the listener) goes
// first.
struct SItemPatcher::Exchange {
  Exchange(SNetSession& session, uint64_t maxLength, SInstallProgress* progress)
      : sink(maxLength, progress), staticRequest(session), request(session) {}
  bool ended() const { return isStatic ? plain.ended() : framed.ended(); }
  SHashedFileSink made;
  SPatchFileSink sink;
  SPlainListener plain{&sink};
  SFramedListener framed{&sink};
  bool isStatic = false;
  SStaticRequest staticRequest;
  SPackageRequest request;
};

SItemPatcher::SItemPatcher(SNetSession& session, const SString& serverUrl,
                           const SString& archiveId)
    : m_session(session), m_serverUrl(serverUrl), m_archiveId(archiveId) {}

SItemPatcher::~SItemPatcher() {
  if (m_stage != kIdle) {
    Abort();
    // The request's last listener calls are delivered here.
    SEventQueue& queue = SEventQueue::Get();
    for (;;) {
      queue.Drain();
      if (Ended()) break;
      queue.WaitForEvents(kWaitSliceMs);
    }
    Finish();
  }
}

bool SItemPatcher::BeginFetch() {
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
  Exchange* exchange = m_exchange.get();
  if (!exchange->sink.Open(m_scratch)) {
    m_why = SString(kStrPatchReasonScratch);
    return false;
  }
  const SString hash = HashText(m_patch->patchHash);
  exchange->isStatic = source->isStatic;
  bool started = false;
  if (source->isStatic) {
    const SString relative = "patches/" + hash.Left(2) + "/" + hash;
    started =
        exchange->staticRequest.Fetch(StaticFileUrl(source->base, relative), &exchange->plain);
  } else {
    exchange->request.SetServerUrl(source->base);
    started = exchange->request.FetchPatch(hash, &exchange->framed);
  }
  if (!started) {
    exchange->sink.Finish(false);
    m_why = SString::Substitute(SString(kStrPatchReasonFetch),
                                source->isStatic ? exchange->staticRequest.ErrorText()
                                                 : exchange->request.ErrorText());
    return false;
  }
  return true;
}

bool SItemPatcher::FetchDelivered() {
  Exchange& exchange = *m_exchange;
  if (exchange.isStatic) {
    exchange.staticRequest.Join();
  } else {
    exchange.request.http().Join();
  }
  SPatchFileSink& sink = exchange.sink;
  if (!sink.ended()) sink.Finish(false);
  m_fetched = static_cast<int64_t>(sink.bytes());
  // A cancel may also have stopped the fetch from inside the sink.
  if (m_progress != nullptr && m_progress->IsCancelled()) m_cancelled = true;
  if (m_cancelled) return false;
  // Only a whole answer counts (a refusal's reply frame is empty), and only
  // the signed bytes.
  const bool delivered = exchange.isStatic
                             ? exchange.staticRequest.failure() == SStaticRequest::kNoFailure
                             : exchange.request.resultCode() == 0 && exchange.framed.intact();
  if (!delivered || !sink.IsSigned(*m_patch)) {
    // Whatever came, a whole patch with other bytes or a failed fetch, it
    // is not used.
    SString error = exchange.isStatic ? exchange.staticRequest.ErrorText() : SString();
    if (!exchange.isStatic) {
      const int code = exchange.request.resultCode();
      error = code != 0 && code != SPackageRequest::kResultNoReply
                  ? exchange.request.serverMessage()
                  : exchange.request.ErrorText();
    }
    m_why = (delivered && sink.bytes() == m_patch->patchLength) || error.IsEmpty()
                ? SString(kStrPatchReasonNotSigned)
                : SString::Substitute(SString(kStrPatchReasonFetch), error);
    return false;
  }
  return true;
}

bool SItemPatcher::Decode() {
  SFilePatchBase base;
  if (!base.Open(m_basePath)) {
    m_why = SString(kStrVcdiffBaseUnreadable);
    return false;
  }
  SHashedFileSink& made = m_exchange->made;
  SVcdiffDecoder decoder(&base, &made, m_expected->dataLength);
  SFileStream patchFile;
  bool read = patchFile.Open(m_scratch, SFileStream::kRead);
  // The scratch file is read back by its name: what is decoded is hashed
  // again, so that bytes put in its place after the check are never taken
  // for the signed patch (what they made is deleted with the target).
  SSha256Sink readBack;
  std::vector<char> block(static_cast<size_t>(kReadBlock));
  // Read to the end (at most the signed length) even after the decoder
  // failed, so that other bytes are told apart from a patch that is wrong.
  while (read && readBack.ByteCount() <= m_patch->patchLength) {
    // A cancel: what was made is deleted anyway.
    if (m_stop.load(std::memory_order_relaxed)) read = false;
    const int64_t count = read ? patchFile.ReadSome(block.data(), kReadBlock) : -1;
    if (count < 0) read = false;
    if (count <= 0) break;
    if (!readBack.Write(block.data(), static_cast<size_t>(count))) read = false;
    if (decoder.ok()) decoder.Write(block.data(), static_cast<size_t>(count));
  }
  uint8_t readDigest[kSha256Size];
  const bool signedBytes = read && readBack.ByteCount() == m_patch->patchLength &&
                           readBack.Final(readDigest) &&
                           std::memcmp(readDigest, m_patch->patchHash, kSha256Size) == 0;
  const bool decoded = decoder.Finish(signedBytes);
  if (read && !signedBytes) {
    m_why = SString(kStrPatchReasonNotSigned);
    return false;
  }
  if (!decoded) {
    m_why = decoder.error().IsEmpty() ? SString(kStrVcdiffCannotWrite) : decoder.error();
    return false;
  }
  uint8_t digest[kSha256Size];
  if (made.bytes() != m_expected->dataLength || !made.Digest(digest) ||
      std::memcmp(digest, m_patch->targetHash, kSha256Size) != 0 ||
      std::memcmp(digest, m_expected->dataHash, kSha256Size) != 0) {
    m_why = SString(kStrPatchReasonResult);
    return false;
  }
  return true;
}

void SItemPatcher::Start(const SSignedPatch& patch, const SSignedFile& expected,
                         const SString& basePath, const SString& scratch, const SString& target,
                         SInstallProgress* progress) {
  m_why.Empty();
  m_fetched = 0;
  m_cancelled = false;
  m_ok = false;
  m_targetMade = false;
  m_decoded = false;
  m_stop.store(false);
  m_patch = &patch;
  m_expected = &expected;
  // The decoding worker reads these: strings of their own, whose blocks no
  // string of the main thread shares.
  m_basePath = basePath.Detach();
  m_scratch = scratch.Detach();
  m_target = target.Detach();
  m_progress = progress;
  m_stage = kEnded;
  // A patch that does not make the signed file is never fetched.
  if (std::memcmp(patch.targetHash, expected.dataHash, kSha256Size) != 0) {
    m_why = SString(kStrPatchReasonResult);
    return;
  }
  m_exchange = std::make_unique<Exchange>(m_session, patch.patchLength, progress);
  // The target is made at once, so that the next attempt's unique name for
  // its own target beside it is another. A file that stands there already
  // is not this attempt's: it is left alone.
  if (!m_exchange->made.Create(m_target)) {
    m_why = SString(kStrVcdiffCannotWrite);
    return;
  }
  m_targetMade = true;
  if (BeginFetch()) m_stage = kFetching;
}

bool SItemPatcher::Ended() {
  if (m_stage == kFetching) {
    if (!m_exchange->ended()) return false;
    const bool delivered = FetchDelivered();
    m_stage = kEnded;
    if (!delivered || m_stop.load()) return true;
    m_stage = kDecoding;
    // With no thread to be had, the main thread decodes it.
    if (!m_decoder.Start([this]() { m_decoded = Decode(); })) m_decoded = Decode();
  }
  if (m_stage == kDecoding) {
    if (m_decoder.IsRunning()) return false;
    m_decoder.Join();
    m_ok = m_decoded;
    m_stage = kEnded;
  }
  return true;
}

void SItemPatcher::Abort() {
  m_cancelled = true;
  m_stop.store(true);
  if (m_stage != kFetching) return;
  if (m_exchange->isStatic) {
    m_exchange->staticRequest.Abort();
  } else {
    m_exchange->request.Abort();
  }
}

SItemPatcher::Outcome SItemPatcher::Finish() {
  // The made file is closed (when decoding did not) before it is deleted.
  if (m_exchange) m_exchange->made.Finish(false);
  m_exchange.reset();
  DeleteIfThere(m_scratch);
  if (!m_ok && m_targetMade) DeleteIfThere(m_target);
  m_targetMade = false;
  m_stage = kIdle;
  if (m_cancelled) return kCancelled;
  return m_ok ? kPatched : kFailed;
}
