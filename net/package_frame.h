// The package server's frames and command payloads, without any socket.
//
// A frame wraps one command payload (request) or one reply payload:
//
//   [token, 4 bytes]  requests only: big-endian, plain, outside the checksum
//   header, 8 bytes   four salt bytes (never zero) and the four bytes "deb_",
//                     scrambled with the register starting at
//                     kScrambleInitialValue; after the salt the register
//                     restarts at the plain salt read big-endian
//   payload           scrambled, continuing the same register
//   checksum, 4 bytes byte j is the XOR of every scrambled header and payload
//                     byte whose position (0 at the first header byte) is j
//                     modulo 4
//
// The scrambler is the archive data's (packlist/descrambler.h). The encoder
// pulls the payload from sources in blocks and the decoder takes the frame in
// any chunking, so neither holds a whole payload. Both the installer's client
// and the package server use this file; the client sends tokens, the server's
// replies carry none.
//
// Command payloads start with the command number (4 bytes, big-endian);
// text fields follow, each ended by a zero byte:
//    1  product code                  -> the product's pack list text
//    2  archive identifier, path key  -> the item's record bytes
//    3  archive identifier            -> the archive's signed manifest (STEM.sig)
//    4  patch hash                    -> the binary patch's bytes
//    5  archive identifier            -> the manifest with the patches (STEM.psig)
//   20  (nothing)                     -> the server value, 4 bytes big-endian
//   21  (nothing)                     -> nothing
#ifndef ORVA_NET_PACKAGE_FRAME_H_
#define ORVA_NET_PACKAGE_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/stream.h"
#include "framework/byte_sink.h"
#include "packlist/descrambler.h"

constexpr uint32_t kPackageFrameMagic = 0x6465625F;  // "deb_"
constexpr int kPackageFrameTokenSize = 4;
constexpr int kPackageFrameHeaderSize = 8;
constexpr int kPackageFrameChecksumSize = 4;

constexpr uint32_t kPackageCommandFileList = 1;
constexpr uint32_t kPackageCommandFetchItem = 2;
// The archive's signed manifest (STEM.sig); a server that has none, or does
// not know the command, answers with an error code.
constexpr uint32_t kPackageCommandFetchSignature = 3;
// A binary patch by its SHA-256 (64 lower-case hex digits), as the signed
// manifest names it; raw bytes, stored as they are.
constexpr uint32_t kPackageCommandFetchPatch = 4;
// The archive's signed manifest that also names its patches (STEM.psig);
// "not found" when the release has no patches.
constexpr uint32_t kPackageCommandFetchPatchSignature = 5;
constexpr uint32_t kPackageCommandHandshake = 20;
constexpr uint32_t kPackageCommandEndChain = 21;

// Gives one random value per call; the encoder turns each into a salt byte
// 1..255 as (value & 255) % 255 + 1. Tests pass a fixed sequence.
using SaltSource = std::function<uint32_t()>;

// A source of unpredictable values for salts and the server value, safe to
// call from any thread: a generator seeded once per process from the
// system's random source (framework/random_seed.h).
uint32_t RandomSaltValue();

// The salt byte a salt source value gives: 1..255, never zero.
inline uint8_t SaltByteFromValue(uint32_t value) {
  return static_cast<uint8_t>((value & 255) % 255 + 1);
}

// The XOR of the scrambled frame bytes lane by lane (see above).
class SFrameChecksum {
 public:
  void Reset();
  void Add(const uint8_t* bytes, size_t count);
  // Byte j of the checksum, in the order the frame carries them.
  const uint8_t* Bytes() const { return m_lanes; }

 private:
  uint8_t m_lanes[4] = {};
  unsigned m_lane = 0;
};

// Where the encoder pulls payload bytes from.
class SFramePayloadSource {
 public:
  virtual ~SFramePayloadSource() = default;
  // Copies at most `capacity` bytes to `out`; returns how many (0 at the
  // end of the payload), -1 when the payload cannot be read.
  virtual int64_t ReadPayload(uint8_t* out, int64_t capacity) = 0;
};

// Payload bytes from an SStream, from its current position: at most `limit`
// bytes (-1: up to the end). Reaching the end of the stream before `limit`
// bytes is a failure, so a file that shrank does not pass for a short
// payload.
class SStreamPayloadSource : public SFramePayloadSource {
 public:
  explicit SStreamPayloadSource(SStream* stream, int64_t limit = -1)
      : m_stream(stream), m_remaining(limit) {}
  int64_t ReadPayload(uint8_t* out, int64_t capacity) override;

 private:
  SStream* m_stream;
  int64_t m_remaining;  // -1: no limit
};

// Payload bytes from memory the source does not own.
class SMemoryPayloadSource : public SFramePayloadSource {
 public:
  explicit SMemoryPayloadSource(std::string_view bytes) : m_bytes(bytes) {}
  int64_t ReadPayload(uint8_t* out, int64_t capacity) override;

 private:
  std::string_view m_bytes;
  size_t m_offset = 0;
};

// Produces one frame at a time: Reset() starts a frame (new salt), Read()
// hands out its bytes in blocks of any size.
class SPackageFrameEncoder {
 public:
  explicit SPackageFrameEncoder(SaltSource salts = RandomSaltValue);
  SPackageFrameEncoder(const SPackageFrameEncoder&) = delete;
  SPackageFrameEncoder& operator=(const SPackageFrameEncoder&) = delete;

  // Requests start with a token; replies do not. Takes effect at Reset().
  void SetToken(uint32_t token);
  // The payload is the bytes of each source in turn (sources not owned).
  void SetPayload(std::vector<SFramePayloadSource*> sources);

  // Starts a frame: draws four salt bytes and scrambles the header.
  void Reset();
  // Copies the frame's next bytes to `out`; returns how many (0 once the
  // checksum has gone out), -1 when a payload source failed (sticky).
  int64_t Read(uint8_t* out, int64_t capacity);

  // The frame's length for a payload of `payloadLength` bytes.
  static int64_t FrameLength(int64_t payloadLength, bool withToken);

 private:
  SaltSource m_salts;
  SScrambleRegister m_register;
  SFrameChecksum m_checksum;
  std::vector<SFramePayloadSource*> m_sources;
  size_t m_source = 0;
  bool m_tokenMode = false;
  uint32_t m_token = 0;
  uint8_t m_prefix[kPackageFrameTokenSize + kPackageFrameHeaderSize] = {};
  int m_prefixLength = 0;
  int m_prefixSent = 0;
  bool m_payloadDone = false;
  int m_checksumSent = 0;
  bool m_failed = false;
};

// Unwraps one frame without a token, in any chunking, and writes the
// payload to a destination sink. The last four bytes are held back as the
// checksum and never reach the destination. A wrong magic makes every later
// Write fail. Finish(ok) calls the destination's Finish with true only when
// `ok` holds, the header arrived whole, the magic matched, four checksum
// bytes arrived and they match; it returns that verdict and the
// destination's own result.
class SPackageFrameDecoder : public SByteSink {
 public:
  enum Status {
    kInProgress,         // Finish not called yet, nothing wrong so far
    kOk,                 // a whole, intact frame
    kShortFrame,         // ended inside the header or the checksum
    kBadMagic,           // the header did not unscramble to "deb_"
    kBadChecksum,        // the checksum bytes do not match
    kDestinationFailed,  // the destination refused bytes or its Finish failed
    kAborted,            // Finish(false): the producer gave up
  };

  // `destination` is not owned.
  explicit SPackageFrameDecoder(SByteSink* destination);

  bool Write(const void* bytes, size_t count) override;
  bool Finish(bool ok) override;

  Status status() const { return m_status; }
  // Payload bytes passed to the destination so far.
  uint64_t payloadBytes() const { return m_payloadBytes; }

 private:
  bool TakeHeader(const uint8_t* bytes, size_t count, size_t* used);
  bool Pass(const uint8_t* bytes, size_t count);

  SByteSink* m_destination;
  SScrambleRegister m_register;
  SFrameChecksum m_checksum;
  uint8_t m_header[kPackageFrameHeaderSize] = {};
  int m_headerCount = 0;
  uint8_t m_held[kPackageFrameChecksumSize] = {};  // the latest bytes, oldest first
  int m_heldCount = 0;
  uint64_t m_payloadBytes = 0;
  Status m_status = kInProgress;
  bool m_finished = false;
};

// A short text for a decoder status ("bad checksum", ...).
const char* PackageFrameStatusText(SPackageFrameDecoder::Status status);

// Whole frames in memory: for the server's small requests, tests and tools.
std::string EncodePackageFrame(std::string_view payload, const SaltSource& salts,
                               bool withToken = false, uint32_t token = 0);
// Decodes a frame without a token; false (and the reason in `status` when
// given) unless it is whole and intact.
bool DecodePackageFrame(std::string_view frame, std::string* payload,
                        SPackageFrameDecoder::Status* status = nullptr);

// Command payloads. A field holding a zero byte cannot be sent: the builders
// return an empty string for it.
std::string BuildHandshakePayload();
std::string BuildFileListPayload(std::string_view productCode);
std::string BuildFetchItemPayload(std::string_view archive, std::string_view pathKey);
std::string BuildFetchSignaturePayload(std::string_view archive);
std::string BuildFetchPatchPayload(std::string_view patchHash);
std::string BuildFetchPatchSignaturePayload(std::string_view archive);
std::string BuildEndChainPayload();

struct SPackageCommand {
  uint32_t number = 0;
  std::vector<std::string> fields;
};

enum class PackageCommandStatus {
  kOk,
  kShort,           // fewer than four bytes: no command number
  kUnknownCommand,  // the number is read, the fields are not
  kMissingZero,     // a field runs to the end without its zero byte
  kExtraBytes,      // bytes after the command's last field
};

// Splits a command payload into its number and the fields that command
// takes (commands 1 to 5, 20, 21). Fields may be empty.
PackageCommandStatus ParsePackageCommand(std::string_view payload, SPackageCommand* command);

// The reply to command 20: exactly four bytes.
bool ParseHandshakeReply(std::string_view payload, uint32_t* serverValue);

// Four bytes, most significant first.
void AppendUInt32BE(uint32_t value, std::string* out);
uint32_t ReadUInt32BE(const uint8_t* bytes);

#endif  // ORVA_NET_PACKAGE_FRAME_H_
