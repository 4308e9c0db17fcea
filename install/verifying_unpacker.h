// SVerifyingUnpacker: unpacks one file record into a new file, as
// SFileUnpacker does, and also checks what its data part and resource part
// unpack to against the SHA-256 and length its publisher signed.
//
// The record's own checksums only catch damage: whoever builds an archive
// can make them match any bytes. The signed hashes decide whether the bytes
// are the publisher's. A mismatch fails the record like a checksum failure:
// Finish answers false and the new file is deleted, so nothing unsigned is
// ever renamed into place.
#ifndef ORVA_INSTALL_VERIFYING_UNPACKER_H_
#define ORVA_INSTALL_VERIFYING_UNPACKER_H_

#include <memory>

#include "framework/sstring.h"
#include "framework/byte_sink.h"
#include "install/file_unpacker.h"
#include "install/signature.h"
#include "install/signed_manifest.h"

class SVerifyingUnpacker : public SByteSink {
 public:
  // Creates `target` (it must not exist) and unpacks the record described
  // by `record` into it, expecting `expected` (copied). `mismatch`, when
  // given, is set when the record unpacked whole but not to the signed
  // bytes: the caller can then say why it failed.
  SVerifyingUnpacker(const SString& target, const SRecordLayout& record,
                     const SSignedFile& expected, bool* mismatch = nullptr);
  ~SVerifyingUnpacker() override;

  // False when the target could not be created.
  bool Ready() const;

  bool Write(const void* bytes, size_t count) override;
  // True only when the record unpacked whole and both parts are what was
  // signed; otherwise the target is deleted.
  bool Finish(bool ok) override;

 private:
  class DataTee;

  SString m_target;
  SSignedFile m_expected;
  bool* m_mismatch;
  SSha256Sink* m_dataHash = nullptr;  // owned by the tee inside the unpacker
  SSha256Sink m_resourceHash;
  std::unique_ptr<SFileUnpacker> m_unpacker;
  bool m_created = false;
  bool m_finished = false;
};

#endif  // ORVA_INSTALL_VERIFYING_UNPACKER_H_
