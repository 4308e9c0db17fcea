/*
 * Unpacks one record through SFileUnpacker and checks the result against the signed hashes. The
 * data part goes through DataTee into both the new file and a SHA-256 sink, and the resource part
 * goes only into m_resourceHash. Finish compares both digests and both byte counts with the signed
 * values, and deletes the target on any failure. m_dataHash points into the tee, which the
 * unpacker owns.
 */
#include "install/verifying_unpacker.h"

#include <cstring>

#include "framework/file_spec.h"

// Writes the data part into the file and into the hash at once.
class SVerifyingUnpacker::DataTee : public SByteSink {
 public:
  bool Create(const SString& path) { return m_file.Create(path); }
  SSha256Sink* hash() { return &m_hash; }

  bool Write(const void* bytes, size_t count) override {
    // The hash is written first; if that write fails, the short-circuit skips the file write.
    return m_hash.Write(bytes, count) && m_file.Write(bytes, count);
  }
  bool Finish(bool ok) override {
    // The hash is finished before the file, so the file's Finish runs even when hashing failed.
    const bool hashed = m_hash.Finish(ok);
    return m_file.Finish(ok) && hashed;
  }

 private:
  SFileWriter m_file;
  SSha256Sink m_hash;
};

namespace {

bool SameBytes(const uint8_t* a, const uint8_t* b, size_t count) {
  return std::memcmp(a, b, count) == 0;
}

}  // namespace

SVerifyingUnpacker::SVerifyingUnpacker(const SString& target, const SRecordLayout& record,
                                       const SSignedFile& expected, bool* mismatch)
    : m_target(target), m_expected(expected), m_mismatch(mismatch) {
  auto tee = std::make_unique<DataTee>();
  m_created = tee->Create(target);
  m_dataHash = tee->hash();
  // The tee moves into the unpacker, and m_dataHash stays valid only while m_unpacker lives.
  m_unpacker = std::make_unique<SFileUnpacker>(std::move(tee), record);
  m_unpacker->SetResourceSink(&m_resourceHash);
}

SVerifyingUnpacker::~SVerifyingUnpacker() {
  // Never finished: what was written is no file of the publisher's.
  if (!m_finished) Finish(false);
}

bool SVerifyingUnpacker::Ready() const { return m_created && m_unpacker->Ready(); }

bool SVerifyingUnpacker::Write(const void* bytes, size_t count) {
  if (!m_created || m_finished) return false;
  return m_unpacker->Write(bytes, count);
}

bool SVerifyingUnpacker::Finish(bool ok) {
  if (m_finished) return false;
  m_finished = true;
  // An uncreated target finishes as a failure even when the caller passes true.
  bool result = m_unpacker->Finish(ok && m_created);
  if (result) {
    uint8_t data[kSha256Size];
    uint8_t resource[kSha256Size];
    const bool same = m_dataHash->Final(data) && m_resourceHash.Final(resource) &&
                      m_dataHash->ByteCount() == m_expected.dataLength &&
                      m_resourceHash.ByteCount() == m_expected.resourceLength &&
                      SameBytes(data, m_expected.dataHash, kSha256Size) &&
                      SameBytes(resource, m_expected.resourceHash, kSha256Size);
    // A mismatch is flagged only when the record itself unpacked. A cut record fails inside the
    // unpacker and leaves *m_mismatch untouched.
    if (!same) {
      result = false;
      if (m_mismatch != nullptr) *m_mismatch = true;
    }
  }
  // The file is deleted only if this object created it, so an existing file at the target is never
  // removed.
  if (!result && m_created) SFileSpec(m_target).Delete(false);
  return result;
}
