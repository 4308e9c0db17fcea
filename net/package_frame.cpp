/*
 * Builds and unwraps the package server's frames and its command payloads. At Reset the encoder
 * lays the optional plain token and the scrambled salt-and-marker header into a prefix. Read then
 * streams the prefix, the payload pulled from each source in turn and scrambled in place, and the
 * four checksum bytes. The decoder is a byte sink: it gathers the header, checks the marker,
 * descrambles the payload and passes it on, always holding back the latest four bytes. Finish
 * compares those four with the running checksum. Encoder and decoder each keep one scramble
 * register and one SFrameChecksum for a whole frame.
 */
#include "net/package_frame.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>

#include "framework/random_seed.h"

namespace {

constexpr uint8_t kMagicBytes[4] = {'d', 'e', 'b', '_'};

// Payload bytes are descrambled through a buffer of this size on their way
// to the destination.
constexpr size_t kDecodeBlock = 4096;

// The command number comes first, then each field followed by its zero byte. A field that itself
// holds a zero could not be split apart again, so the whole payload comes back empty. With no
// fields the payload is just the four number bytes.
std::string FieldsPayload(uint32_t command, std::initializer_list<std::string_view> fields) {
  std::string payload;
  AppendUInt32BE(command, &payload);
  for (std::string_view field : fields) {
    if (field.find('\0') != std::string_view::npos) return std::string();
    payload.append(field);
    payload.push_back('\0');
  }
  return payload;
}

}  // namespace

uint32_t RandomSaltValue() {
  // One random source for the process: a salt only has to be unforeseeable.
  static std::mutex mutex;
  // Seeded once, on the first call. The mutex serializes calls because every thread shares the
  // generator's state.
  static std::mt19937 generator{RandomSeed()};
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<uint32_t>(generator());
}

void AppendUInt32BE(uint32_t value, std::string* out) {
  // The shifts run 24, 16, 8, 0, so 0x01020304 appends the bytes 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(value >> shift));
}

uint32_t ReadUInt32BE(const uint8_t* bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

// SFrameChecksum

void SFrameChecksum::Reset() {
  std::memset(m_lanes, 0, sizeof(m_lanes));
  // Lane index back to 0, so the next byte added counts as frame position 0.
  m_lane = 0;
}

// m_lane carries the frame position modulo 4 from one call to the next, so chunking does not
// matter. After 9 bytes it is 1, and the next call's first byte goes to lane 1, its next three to
// lanes 2, 3 and 0.
void SFrameChecksum::Add(const uint8_t* bytes, size_t count) {
  size_t i = 0;
  // Up to the next whole group of four, then four at a time.
  for (; i < count && m_lane != 0; ++i) {
    m_lanes[m_lane] ^= bytes[i];
    m_lane = (m_lane + 1) & 3;
  }
  // Here m_lane is 0 (or every byte is already used), so whole groups of four need no lane
  // tracking.
  for (; i + 4 <= count; i += 4) {
    m_lanes[0] ^= bytes[i];
    m_lanes[1] ^= bytes[i + 1];
    m_lanes[2] ^= bytes[i + 2];
    m_lanes[3] ^= bytes[i + 3];
  }
  // Fewer than four bytes remain; they advance m_lane so the next call resumes in the right lane.
  for (; i < count; ++i) {
    m_lanes[m_lane] ^= bytes[i];
    m_lane = (m_lane + 1) & 3;
  }
}

// Payload sources

int64_t SStreamPayloadSource::ReadPayload(uint8_t* out, int64_t capacity) {
  // A used-up window or no room gives 0, the end marker.
  if (m_remaining == 0 || capacity <= 0) return 0;
  // A limit of -1 reads as much as fits; otherwise a read never goes past the window.
  const int64_t want = m_remaining < 0 ? capacity : std::min(capacity, m_remaining);
  const int64_t got = m_stream->ReadSome(out, want);
  if (got < 0) return -1;
  // With bytes still owed, an empty read means the stream ended early: a failure, not the
  // payload's end.
  if (got == 0) return m_remaining < 0 ? 0 : -1;
  if (m_remaining > 0) m_remaining -= got;
  return got;
}

int64_t SMemoryPayloadSource::ReadPayload(uint8_t* out, int64_t capacity) {
  if (capacity <= 0) return 0;
  // Clamped to what is left, so once m_offset reaches the end every call returns 0.
  const size_t n = std::min(static_cast<size_t>(capacity), m_bytes.size() - m_offset);
  std::memcpy(out, m_bytes.data() + m_offset, n);
  m_offset += n;
  return static_cast<int64_t>(n);
}

// SPackageFrameEncoder

SPackageFrameEncoder::SPackageFrameEncoder(SaltSource salts) : m_salts(std::move(salts)) {}

void SPackageFrameEncoder::SetToken(uint32_t token) {
  // Only recorded here; the next Reset lays the token bytes into the prefix.
  m_tokenMode = true;
  m_token = token;
}

void SPackageFrameEncoder::SetPayload(std::vector<SFramePayloadSource*> sources) {
  m_sources = std::move(sources);
}

void SPackageFrameEncoder::Reset() {
  m_prefixLength = 0;
  // The token goes first, big-endian and unscrambled. The checksum below starts at `header`, so it
  // leaves the token out.
  if (m_tokenMode) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      m_prefix[m_prefixLength++] = static_cast<uint8_t>(m_token >> shift);
    }
  }
  uint8_t* header = m_prefix + m_prefixLength;
  uint8_t salt[4];
  // SaltByteFromValue makes each salt byte 1..255.
  for (uint8_t& b : salt) b = SaltByteFromValue(m_salts());
  m_register.Set(kScrambleInitialValue);
  m_register.Scramble(salt, header, 4);
  // For the marker, the register restarts at the plain salt read big-endian. The payload later
  // continues from wherever the marker leaves the register.
  m_register.Set(ReadUInt32BE(salt));
  m_register.Scramble(kMagicBytes, header + 4, 4);
  // 8 header bytes on top of any 4 token bytes: 12 with a token, 8 without.
  m_prefixLength += kPackageFrameHeaderSize;

  m_checksum.Reset();
  // The checksum covers the scrambled header, not the token.
  m_checksum.Add(header, kPackageFrameHeaderSize);
  // Rewinds the frame's read positions. The sources themselves are not rewound.
  m_prefixSent = 0;
  m_source = 0;
  m_payloadDone = false;
  m_checksumSent = 0;
  m_failed = false;
}

int64_t SPackageFrameEncoder::Read(uint8_t* out, int64_t capacity) {
  // A prefix length of 0 means no frame has started, so the first Read starts one. After the last
  // byte, m_prefixLength stays set and Read keeps returning 0 until Reset.
  if (m_prefixLength == 0) Reset();
  if (m_failed) return -1;
  int64_t produced = 0;
  while (produced < capacity) {
    if (m_prefixSent < m_prefixLength) {
      // When capacity is small, prefix bytes may span several Reads.
      const int64_t n = std::min<int64_t>(capacity - produced, m_prefixLength - m_prefixSent);
      std::memcpy(out + produced, m_prefix + m_prefixSent, static_cast<size_t>(n));
      m_prefixSent += static_cast<int>(n);
      produced += n;
    } else if (!m_payloadDone) {
      // Every source is used up, so move on to the checksum.
      if (m_source >= m_sources.size()) {
        m_payloadDone = true;
        continue;
      }
      // The source writes straight into `out`, and the bytes are then scrambled there in place, so
      // no extra buffer holds the payload.
      const int64_t got = m_sources[m_source]->ReadPayload(out + produced, capacity - produced);
      // m_failed makes this sticky: each later Read returns -1 at once.
      if (got < 0) {
        m_failed = true;
        return -1;
      }
      // This source is done. The next source continues the same register and checksum, so all
      // sources read as one run of bytes.
      if (got == 0) {
        ++m_source;
        continue;
      }
      uint8_t* block = out + produced;
      m_register.Scramble(block, block, static_cast<size_t>(got));
      // Checksummed after scrambling, matching the decoder, which checks the bytes as it receives
      // them.
      m_checksum.Add(block, static_cast<size_t>(got));
      produced += got;
    } else if (m_checksumSent < kPackageFrameChecksumSize) {
      // Checksum bytes go out one at a time, lane 0 first, so they too can split across Reads.
      out[produced++] = m_checksum.Bytes()[m_checksumSent++];
    } else {
      break;
    }
  }
  return produced;
}

int64_t SPackageFrameEncoder::FrameLength(int64_t payloadLength, bool withToken) {
  // For example, 5 payload bytes with a token make 5 + 8 + 4 + 4 = 21; without a token, 17.
  return payloadLength + kPackageFrameHeaderSize + kPackageFrameChecksumSize +
         (withToken ? kPackageFrameTokenSize : 0);
}

// SPackageFrameDecoder

SPackageFrameDecoder::SPackageFrameDecoder(SByteSink* destination)
    : m_destination(destination) {}

bool SPackageFrameDecoder::TakeHeader(const uint8_t* bytes, size_t count, size_t* used) {
  // Takes only as many bytes as the header still lacks; *used tells Write where this chunk's
  // payload starts.
  const size_t n = std::min(count, static_cast<size_t>(kPackageFrameHeaderSize - m_headerCount));
  std::memcpy(m_header + m_headerCount, bytes, n);
  m_headerCount += static_cast<int>(n);
  *used = n;
  // The header is still incomplete, so there is nothing to check yet.
  if (m_headerCount < kPackageFrameHeaderSize) return true;

  // The header joins the checksum before the marker check, matching the encoder's order.
  m_checksum.Add(m_header, kPackageFrameHeaderSize);
  uint8_t plain[kPackageFrameHeaderSize];
  // Mirrors the encoder: the salt is descrambled from the fixed start, then the register restarts
  // at the plain salt for the marker and the payload after it.
  m_register.Set(kScrambleInitialValue);
  m_register.Descramble(m_header, plain, 4);
  m_register.Set(ReadUInt32BE(plain));
  m_register.Descramble(m_header + 4, plain + 4, 4);
  if (std::memcmp(plain + 4, kMagicBytes, 4) != 0) {
    // The status stays kBadMagic, so Write refuses everything after this and Finish keeps the
    // status.
    m_status = kBadMagic;
    return false;
  }
  return true;
}

bool SPackageFrameDecoder::Pass(const uint8_t* bytes, size_t count) {
  // The checksum takes the bytes as received, before descrambling.
  m_checksum.Add(bytes, count);
  uint8_t plain[kDecodeBlock];
  while (count > 0) {
    // At most kDecodeBlock bytes at a time go through the stack buffer: 10000 bytes go as 4096,
    // 4096 and 1808.
    const size_t n = std::min(count, kDecodeBlock);
    m_register.Descramble(bytes, plain, n);
    if (!m_destination->Write(plain, n)) {
      // Stops at the first refusal. Bytes already written stay with the destination.
      m_status = kDestinationFailed;
      return false;
    }
    m_payloadBytes += n;
    bytes += n;
    count -= n;
  }
  return true;
}

bool SPackageFrameDecoder::Write(const void* data, size_t count) {
  // Refuses all input after Finish or once any error is recorded.
  if (m_finished || m_status != kInProgress) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (m_headerCount < kPackageFrameHeaderSize) {
    size_t used = 0;
    if (!TakeHeader(bytes, count, &used)) return false;
    bytes += used;
    count -= used;
  }
  // The chunk was all header, or empty.
  if (count == 0) return true;

  // Everything but the latest four bytes goes on: first the oldest held
  // bytes, then the start of this block; the latest four stay held.
  const size_t total = static_cast<size_t>(m_heldCount) + count;
  // Four or fewer bytes lie past the header. Any of them may be checksum, so all are held.
  if (total <= static_cast<size_t>(kPackageFrameChecksumSize)) {
    std::memcpy(m_held + m_heldCount, bytes, count);
    m_heldCount = static_cast<int>(total);
    return true;
  }
  // For example, 2 held bytes and 5 new ones make 7, so 3 are released: both held bytes, then the
  // first new byte. New bytes 1..4 become the held four.
  const size_t release = total - kPackageFrameChecksumSize;
  const size_t fromHeld = std::min(release, static_cast<size_t>(m_heldCount));
  const size_t fromBlock = release - fromHeld;
  if (fromHeld > 0 && !Pass(m_held, fromHeld)) return false;
  if (fromBlock > 0 && !Pass(bytes, fromBlock)) return false;
  // Collects the held bytes that were not released, then the block's tail, oldest first. Since
  // total exceeds 4, n always ends at exactly 4.
  uint8_t latest[kPackageFrameChecksumSize];
  size_t n = 0;
  for (size_t i = fromHeld; i < static_cast<size_t>(m_heldCount); ++i) latest[n++] = m_held[i];
  for (size_t i = fromBlock; i < count; ++i) latest[n++] = bytes[i];
  std::memcpy(m_held, latest, n);
  m_heldCount = static_cast<int>(n);
  return true;
}

bool SPackageFrameDecoder::Finish(bool ok) {
  // Only the first call counts; later calls return false without touching the destination.
  if (m_finished) return false;
  m_finished = true;
  // An error already recorded, such as a bad marker or a refusing destination, is kept as it is.
  if (m_status == kInProgress) {
    if (!ok) {
      m_status = kAborted;
    } else if (m_headerCount < kPackageFrameHeaderSize || m_heldCount < kPackageFrameChecksumSize) {
      m_status = kShortFrame;
    } else if (std::memcmp(m_held, m_checksum.Bytes(), kPackageFrameChecksumSize) != 0) {
      m_status = kBadChecksum;
    } else {
      m_status = kOk;
    }
  }
  const bool intact = m_status == kOk;
  // The destination is always finished, with true only for an intact frame, so it can drop a
  // partial payload.
  const bool destinationOk = m_destination->Finish(intact);
  // An intact frame that the destination could not keep is reported as the destination's failure.
  if (intact && !destinationOk) m_status = kDestinationFailed;
  return intact && destinationOk;
}

const char* PackageFrameStatusText(SPackageFrameDecoder::Status status) {
  switch (status) {
    case SPackageFrameDecoder::kInProgress: return "frame not finished";
    case SPackageFrameDecoder::kOk: return "ok";
    case SPackageFrameDecoder::kShortFrame: return "short frame";
    case SPackageFrameDecoder::kBadMagic: return "bad frame marker";
    case SPackageFrameDecoder::kBadChecksum: return "bad frame checksum";
    case SPackageFrameDecoder::kDestinationFailed: return "payload not taken";
    case SPackageFrameDecoder::kAborted: return "frame aborted";
  }
  // Reached only for a value outside the enum.
  return "unknown frame status";
}

// Whole frames

std::string EncodePackageFrame(std::string_view payload, const SaltSource& salts, bool withToken,
                               uint32_t token) {
  SMemoryPayloadSource source(payload);
  SPackageFrameEncoder encoder(salts);
  if (withToken) encoder.SetToken(token);
  encoder.SetPayload({&source});
  encoder.Reset();
  // The buffer is exactly one frame long, so one Read fills it through the last checksum byte.
  std::string frame(static_cast<size_t>(SPackageFrameEncoder::FrameLength(
                        static_cast<int64_t>(payload.size()), withToken)),
                    '\0');
  int64_t n = encoder.Read(reinterpret_cast<uint8_t*>(frame.data()),
                           static_cast<int64_t>(frame.size()));
  // A source failure returns -1, which leaves an empty frame.
  frame.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return frame;
}

bool DecodePackageFrame(std::string_view frame, std::string* payload,
                        SPackageFrameDecoder::Status* status) {
  payload->clear();
  SStringSink sink(payload);
  SPackageFrameDecoder decoder(&sink);
  // Write's result is not needed here: any refusal is recorded in the status that Finish reports.
  decoder.Write(frame.data(), frame.size());
  const bool ok = decoder.Finish(true);
  if (status != nullptr) *status = decoder.status();
  // On any failure, no partial payload is left behind.
  if (!ok) payload->clear();
  return ok;
}

// Command payloads

std::string BuildHandshakePayload() { return FieldsPayload(kPackageCommandHandshake, {}); }

std::string BuildFileListPayload(std::string_view productCode) {
  return FieldsPayload(kPackageCommandFileList, {productCode});
}

std::string BuildFetchItemPayload(std::string_view archive, std::string_view pathKey) {
  return FieldsPayload(kPackageCommandFetchItem, {archive, pathKey});
}

std::string BuildFetchSignaturePayload(std::string_view archive) {
  return FieldsPayload(kPackageCommandFetchSignature, {archive});
}

std::string BuildFetchPatchPayload(std::string_view patchHash) {
  return FieldsPayload(kPackageCommandFetchPatch, {patchHash});
}

std::string BuildFetchPatchSignaturePayload(std::string_view archive) {
  return FieldsPayload(kPackageCommandFetchPatchSignature, {archive});
}

std::string BuildEndChainPayload() { return FieldsPayload(kPackageCommandEndChain, {}); }

PackageCommandStatus ParsePackageCommand(std::string_view payload, SPackageCommand* command) {
  // The outputs are reset first, so a failure never leaves an earlier command's values behind.
  command->number = 0;
  command->fields.clear();
  if (payload.size() < 4) return PackageCommandStatus::kShort;
  // The number is kept even when the command is unknown or its fields fail.
  command->number = ReadUInt32BE(reinterpret_cast<const uint8_t*>(payload.data()));
  int fieldCount;
  // Each known command takes a fixed number of fields. An unknown number stops here with no fields
  // read.
  switch (command->number) {
    case kPackageCommandFileList:
    case kPackageCommandFetchSignature:
    case kPackageCommandFetchPatch:
    case kPackageCommandFetchPatchSignature: fieldCount = 1; break;
    case kPackageCommandFetchItem: fieldCount = 2; break;
    case kPackageCommandHandshake:
    case kPackageCommandEndChain: fieldCount = 0; break;
    default: return PackageCommandStatus::kUnknownCommand;
  }
  size_t position = 4;
  for (int i = 0; i < fieldCount; ++i) {
    // A field runs to the next zero byte, so an empty field is just a zero.
    const size_t zero = payload.find('\0', position);
    if (zero == std::string_view::npos) {
      command->fields.clear();
      return PackageCommandStatus::kMissingZero;
    }
    command->fields.emplace_back(payload.substr(position, zero - position));
    position = zero + 1;
  }
  // For example, command 1 followed by the bytes a, 0, b, 0 stops after field "a" at position 6 of
  // 8, giving kExtraBytes.
  if (position != payload.size()) {
    command->fields.clear();
    return PackageCommandStatus::kExtraBytes;
  }
  return PackageCommandStatus::kOk;
}

bool ParseHandshakeReply(std::string_view payload, uint32_t* serverValue) {
  // Anything but exactly four bytes is refused, and *serverValue is left untouched.
  if (payload.size() != 4) return false;
  *serverValue = ReadUInt32BE(reinterpret_cast<const uint8_t*>(payload.data()));
  return true;
}
