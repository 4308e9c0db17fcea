// SArchiveDescrambler: turns one stored part of an archive record back into
// its payload and checks the part.
//
// A part of n stored bytes is: a 4-byte scrambled key, the 4-byte scrambled
// marker "deb_", n - 12 scrambled payload bytes and a 4-byte checksum
// (little-endian, not scrambled). The key is descrambled from the register's
// initial value and then becomes the register; the marker and payload follow
// from there. The checksum is the XOR of every other stored byte of the part,
// byte i going to bits 8 * (i mod 4) of a 32-bit value.
//
// The descrambler does not know the part's length. It passes payload on with
// a delay of four bytes, so when the part ends the last four bytes it saw,
// the checksum, have not reached the payload.
#ifndef ORVA_INSTALL_ARCHIVE_DESCRAMBLER_H_
#define ORVA_INSTALL_ARCHIVE_DESCRAMBLER_H_

#include <cstddef>
#include <cstdint>

#include "framework/byte_sink.h"
#include "packlist/descrambler.h"

// The four characters every part's marker descrambles to.
constexpr uint8_t kPartMarker[4] = {'d', 'e', 'b', '_'};
// Key, marker and trailing checksum.
constexpr size_t kPartOverhead = 12;

// Adds stored bytes to a part checksum; `lane` is the lane of the next byte
// (its offset in the part, modulo 4) and is advanced.
uint32_t AddToPartChecksum(uint32_t sum, unsigned* lane, const uint8_t* bytes, size_t count);

class SArchiveDescrambler {
 public:
  // `payload` (not owned, may be null) receives the payload unless a derived
  // class takes it in DeliverPayload.
  explicit SArchiveDescrambler(SByteSink* payload = nullptr);
  SArchiveDescrambler(const SArchiveDescrambler&) = delete;
  SArchiveDescrambler& operator=(const SArchiveDescrambler&) = delete;
  virtual ~SArchiveDescrambler() = default;

  // Resets everything for a new part.
  void BeginPart();
  // Takes the next stored bytes of the part; false once the part has failed
  // (bad marker, or the payload was refused).
  bool WritePart(const void* bytes, size_t count);
  // Ends the part: true only when the key and marker arrived, the marker
  // matched, nothing failed and the trailing checksum matches.
  bool EndPart();

  bool PartFailed() const { return m_partFailed; }

 protected:
  // Descrambled payload bytes, in order. The default passes them to the sink.
  virtual bool DeliverPayload(const uint8_t* bytes, size_t count);

 private:
  void AddToChecksum(const uint8_t* bytes, size_t count);
  bool TakeHeaderByte(uint8_t c);
  bool TakePayload(const uint8_t* bytes, size_t count);

  SScrambleRegister m_reg;
  uint32_t m_checksum = 0;
  unsigned m_lane = 0;       // lane of the next stored byte (0..3)
  uint8_t m_lastRaw[4] = {}; // the last four stored bytes, oldest first
  uint8_t m_header[8] = {};
  unsigned m_headerCount = 0;
  uint8_t m_held[4] = {};    // descrambled bytes not yet passed on
  unsigned m_heldCount = 0;
  // Sticky until BeginPart, like a stream's failed state: the part carries
  // no message; its reader says what failed.
  bool m_partFailed = false;
  SByteSink* m_payload;
};

#endif  // ORVA_INSTALL_ARCHIVE_DESCRAMBLER_H_
