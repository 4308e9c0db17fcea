/*
 * Decodes a framed package request, runs its command against one repository snapshot and turns the
 * result into a reply body. Handle skips the token, decodes the frame, parses the command and
 * dispatches to FileList, FetchItem, FetchSignature or FetchPatch. Each of these returns an SReply
 * whose payload is either text in memory or an open file stream with a length. Failures carry a
 * result code and message, and once the command is known, also its number and log fields.
 * SReplyBody puts the result line and a zero byte in front of the encoded frame and hands the
 * bytes out in pieces through Read.
 */
#include "tools/pkgserver/package_server.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "framework/stream.h"
#include "framework/text_encoding.h"
#include "install/signed_manifest.h"
#include "tools/repository_format/text_rules.h"

namespace pkgserver {
namespace {

// Token, frame header and checksum: the least a request can be.
constexpr size_t kMinimumRequest =
    kPackageFrameTokenSize + kPackageFrameHeaderSize + kPackageFrameChecksumSize;

// Builds a reply with no payload; command stays -1 when no command number was parsed.
SReply Failure(int code, std::string message, std::string logFields = std::string(),
               int64_t command = -1) {
  SReply reply;
  reply.code = code;
  reply.command = command;
  reply.message = std::move(message);
  reply.logFields = std::move(logFields);
  return reply;
}

std::string CommandField(uint32_t number) { return "cmd=" + std::to_string(number); }

// A valued attribute as the pack list writer lays it out.
void AppendAttribute(std::string* line, const char* name, std::string_view value) {
  *line += ' ';
  *line += name;
  *line += "=\"";
  line->append(value);
  *line += '"';
}

// An empty extra adds nothing; otherwise one space is put in front unless the text already starts
// with one, so "x=1" becomes " x=1".
void AppendExtra(std::string* line, std::string_view extra) {
  if (extra.empty()) return;
  if (extra.front() != ' ') *line += ' ';
  line->append(extra);
}

}  // namespace

// Either the code alone, or the code, a space and the message.
std::string SReply::ResultLine() const {
  return message.empty() ? std::to_string(code) : std::to_string(code) + " " + message;
}

// Gives "cmd=N product=X -> CODE", or just "-> CODE" when there are no log fields.
std::string SReply::LogLine() const {
  return (logFields.empty() ? std::string() : logFields + " ") + "-> " + std::to_string(code);
}

// A file-backed reply is streamed rather than held, so its length is recordLength and not the
// payload size.
int64_t SReply::PayloadLength() const {
  return record != nullptr ? recordLength : static_cast<int64_t>(payload.size());
}

// Wraps the single repository in an owned SFixedRepository so that Handle always goes through
// m_source.
SPackageServer::SPackageServer(const SRepository* repository, uint32_t serverValue,
                               SaltSource salts)
    : m_fixed(std::make_unique<SFixedRepository>(repository)), m_source(m_fixed.get()),
      m_serverValue(serverValue), m_salts(std::move(salts)) {}

// Leaves m_fixed empty and keeps the caller's source, so the caller is in charge of how long that
// source lives.
SPackageServer::SPackageServer(SRepositorySource* source, uint32_t serverValue, SaltSource salts)
    : m_source(source), m_serverValue(serverValue), m_salts(std::move(salts)) {}

SReply SPackageServer::Handle(std::string_view body, std::string_view serverUrl) const {
  // A body shorter than the token, frame header and checksum cannot hold a frame; the token itself
  // is skipped unread in the next step.
  if (body.size() < kMinimumRequest) return Failure(kResultBadRequest, "short frame");
  std::string payload;
  SPackageFrameDecoder::Status status;
  if (!DecodePackageFrame(body.substr(kPackageFrameTokenSize), &payload, &status)) {
    return Failure(kResultBadRequest, PackageFrameStatusText(status));
  }
  SPackageCommand command;
  // Every parse failure becomes a bad-request or unknown-command result; only the failures that
  // come after the number is known carry log fields and the command number.
  switch (ParsePackageCommand(payload, &command)) {
    case PackageCommandStatus::kOk:
      break;
    case PackageCommandStatus::kShort:
      return Failure(kResultBadRequest, "short command");
    case PackageCommandStatus::kUnknownCommand:
      return Failure(kResultUnknownCommand, "unknown command " + std::to_string(command.number),
                     CommandField(command.number), command.number);
    case PackageCommandStatus::kMissingZero:
      return Failure(kResultBadRequest, "missing zero byte", CommandField(command.number),
                     command.number);
    case PackageCommandStatus::kExtraBytes:
      return Failure(kResultBadRequest, "wrong argument count", CommandField(command.number),
                     command.number);
  }

  // One repository for the whole request, whatever a reload does meanwhile.
  const std::shared_ptr<const SRepository> repository = m_source->For(command);
  SReply reply;
  // The fields are indexed by position, which rests on ParsePackageCommand having returned kOk for
  // this command's argument count.
  switch (command.number) {
    case kPackageCommandFileList:
      reply = FileList(*repository, command.fields[0], serverUrl);
      reply.logFields = CommandField(command.number) + " product=" + ForLog(command.fields[0]);
      break;
    case kPackageCommandFetchItem:
      reply = FetchItem(*repository, command.fields[0], command.fields[1]);
      reply.logFields = CommandField(command.number) + " archive=" + ForLog(command.fields[0]) +
                        " key=" + ForLog(command.fields[1]);
      break;
    case kPackageCommandFetchSignature:
      reply = FetchSignature(*repository, command.fields[0], ".sig");
      reply.logFields = CommandField(command.number) + " archive=" + ForLog(command.fields[0]);
      break;
    case kPackageCommandFetchPatchSignature:
      reply = FetchSignature(*repository, command.fields[0], ".psig");
      reply.logFields = CommandField(command.number) + " archive=" + ForLog(command.fields[0]);
      break;
    case kPackageCommandFetchPatch:
      reply = FetchPatch(*repository, command.fields[0]);
      reply.logFields = CommandField(command.number) + " patch=" + ForLog(command.fields[0]);
      break;
    case kPackageCommandHandshake:
      // The handshake payload is just the four-byte big-endian server value.
      AppendUInt32BE(m_serverValue, &reply.payload);
      reply.logFields = CommandField(command.number);
      break;
    default:  // kPackageCommandEndChain: nothing to answer
      reply.logFields = CommandField(command.number);
      break;
  }
  // This is set after the switch, so every branch reports the command number, including failures
  // from the helpers, which come back with -1.
  reply.command = command.number;
  return reply;
}

SReply SPackageServer::FileList(const SRepository& repository, std::string_view code,
                                std::string_view serverUrl) const {
  const SProductManifest* product = repository.FindProduct(code);
  if (product == nullptr) return Failure(kResultNotFound, "no such product");
  SReply reply;
  std::string& text = reply.payload;
  text = "<product";
  AppendAttribute(&text, "code", product->code);
  AppendAttribute(&text, "name", product->name);
  AppendAttribute(&text, "version", product->version);
  AppendExtra(&text, product->attributes);
  text += ">\r\n";
  for (const SManifestArchive& entry : product->archives) {
    const SRepositoryArchive* archive = repository.FindArchive(entry.stem);
    // A single missing or unreadable archive fails the whole list instead of sending a partial
    // one.
    if (archive == nullptr || !archive->readable) {
      return Failure(kResultServerError, "archive " + entry.stem + " cannot be read");
    }
    std::string extra;
    AppendAttribute(&extra, "filesrc", std::string(serverUrl) + "#" + entry.stem);
    AppendExtra(&extra, entry.attributes);
    text += archive->index.FileSetText(extra);
  }
  text += "</product>\r\n";
  // A list whose names are all UTF-8 (what pkatool packs) says so; one from
  // archives of another code page goes as it is, read in the client's ANSI
  // code page as before.
  if (IsValidUtf8(text)) text.insert(0, kUtf8ByteOrderMark);
  return reply;
}

SReply SPackageServer::FetchSignature(const SRepository& repository, std::string_view stem,
                                      const char* extension) const {
  // Only an archive the repository lists has a manifest to serve, and its
  // name comes from the listing, never from the request.
  const SRepositoryArchive* archive = repository.FindArchive(stem);
  if (archive == nullptr) return Failure(kResultNotFound, "no such archive");
  const std::string& path = archive->index.path();
  // The manifest sits beside the archive with its extension swapped, so "/r/base.pka" with ".sig"
  // gives "/r/base.sig"; a path with no dot just gets the extension appended.
  const size_t dot = path.rfind('.');
  const std::string manifest =
      (dot == std::string::npos ? path : path.substr(0, dot)) + extension;
  // Asked of the file system directly: it keeps nothing between calls, so
  // any number of request threads and a reload can ask at once.
  std::error_code failed;
  const std::filesystem::file_status status = std::filesystem::status(manifest, failed);
  // Any status that is not an existing entry, errors included, is answered as no signature.
  if (!std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
    return Failure(kResultNotFound, "no signature");
  }
  // failed is reused here: file_size sets or clears it, so the check below sees only the outcome
  // of this call.
  const uintmax_t size = std::filesystem::file_size(manifest, failed);
  SReply reply;
  // The size is checked before reading and again after, since the file can grow between the two
  // calls.
  if (failed || size > kMaxSignedManifestSize ||
      !ReadFileToString(SString(manifest.c_str()), &reply.payload) ||
      reply.payload.size() > kMaxSignedManifestSize) {
    return Failure(kResultServerError, "signature cannot be read");
  }
  return reply;
}

namespace {

bool IsPatchHash(std::string_view hash) {
  // Two hex digits per hash byte, lowercase only, so an uppercase spelling of the same hash is
  // refused.
  if (hash.size() != 2 * kSha256Size) return false;
  return std::all_of(hash.begin(), hash.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether `path` is there and is no link (a link could lead out of the
// repository).
bool IsNoLink(const std::filesystem::path& path, std::filesystem::file_type type) {
  std::error_code failed;
  // symlink_status does not follow a link, so a link reports as a symlink and fails the type test
  // even when its target has the wanted type.
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, failed);
  return !failed && status.type() == type;
}

}  // namespace

SReply SPackageServer::FetchPatch(const SRepository& repository, std::string_view hash) const {
  // The hash becomes a file name only once it is known to be one: no
  // separators, no dots, nothing but what a SHA-256 in hex holds.
  if (!IsPatchHash(hash)) return Failure(kResultBadRequest, "not a patch hash");
  const std::filesystem::path folder(repository.patchFolder());
  // Patches are spread over subfolders named by the hash's first two digits, so a hash beginning
  // "ab12" lives at PATCHES/ab/ab12....
  const std::filesystem::path sub = folder / std::string(hash.substr(0, 2));
  const std::filesystem::path file = sub / std::string(hash);
  // Each step below the repository is a plain folder and the patch a plain
  // file: a link planted there cannot serve a file from elsewhere.
  if (!IsNoLink(folder, std::filesystem::file_type::directory) ||
      !IsNoLink(sub, std::filesystem::file_type::directory) ||
      !IsNoLink(file, std::filesystem::file_type::regular)) {
    return Failure(kResultNotFound, "no such patch");
  }
  SReply reply;
  reply.record = std::make_unique<SFileStream>();
  // The reply owns the stream, which is left at its start, so the whole file is served.
  if (!reply.record->Open(SString(file.string().c_str()), SFileStream::kRead)) {
    return Failure(kResultServerError, "patch cannot be read");
  }
  // A negative length means the size could not be learned and is treated as unreadable.
  reply.recordLength = reply.record->Length();
  if (reply.recordLength < 0) return Failure(kResultServerError, "patch cannot be read");
  return reply;
}

SReply SPackageServer::FetchItem(const SRepository& repository, std::string_view stem,
                                 std::string_view key) const {
  const SRepositoryArchive* archive = repository.FindArchive(stem);
  if (archive == nullptr) return Failure(kResultNotFound, "no such archive");
  if (!archive->readable) return Failure(kResultServerError, "archive cannot be read");
  const SArchiveRecord* record = archive->index.FindRecord(key);
  if (record == nullptr) return Failure(kResultNotFound, "no such file");
  // A record that the index marked as not lying inside its archive is reported as a damaged
  // archive, not as a missing file.
  if (!record->inside) return Failure(kResultServerError, "archive is damaged");

  SReply reply;
  reply.record = std::make_unique<SFileStream>();
  SFileStream& file = *reply.record;
  // The file may have changed since it was indexed: check again that the
  // record lies inside it.
  if (!file.Open(SString(archive->index.path().c_str()), SFileStream::kRead) ||
      file.Length() < record->position + record->length || !file.Seek(record->position)) {
    return Failure(kResultServerError, "archive cannot be read");
  }
  // The stream is left positioned at the record, so the body streams exactly recordLength bytes
  // from there.
  reply.recordLength = record->length;
  return reply;
}

// SReplyBody

SReplyBody::SReplyBody(SReply reply, const SaltSource& salts)
    : m_reply(std::move(reply)), m_encoder(salts) {
  // The result line and its terminating zero byte go in front of the frame, so the text ends at
  // the first zero byte.
  m_prefix = m_reply.ResultLine();
  m_prefix.push_back('\0');
  if (m_reply.record != nullptr) {
    // The reply keeps owning the stream and the payload source only borrows it through get(),
    // which is why m_reply is held for as long as the body lives.
    m_source = std::make_unique<SStreamPayloadSource>(m_reply.record.get(), m_reply.recordLength);
  } else {
    m_source = std::make_unique<SMemoryPayloadSource>(m_reply.payload);
  }
  m_encoder.SetPayload({m_source.get()});
  m_encoder.Reset();
  // The total length is known up front: the prefix bytes plus the frame the encoder will make for
  // the payload, without a token.
  m_length = static_cast<int64_t>(m_prefix.size()) +
             SPackageFrameEncoder::FrameLength(m_reply.PayloadLength(), /*withToken=*/false);
}

int64_t SReplyBody::Read(uint8_t* out, int64_t capacity) {
  int64_t produced = 0;
  // The prefix is drained first, over as many calls as it needs, and then encoder bytes fill what
  // is left. With a 5-byte prefix and capacity 3, the first call gives 3 prefix bytes and the next
  // gives 2 prefix bytes and then frame bytes.
  if (m_prefixSent < m_prefix.size() && capacity > 0) {
    const size_t n = std::min(static_cast<size_t>(capacity), m_prefix.size() - m_prefixSent);
    std::memcpy(out, m_prefix.data() + m_prefixSent, n);
    m_prefixSent += n;
    produced = static_cast<int64_t>(n);
  }
  // A full buffer returns before the encoder is touched, which also keeps a zero capacity from
  // reaching it.
  if (produced == capacity) return produced;
  const int64_t n = m_encoder.Read(out + produced, capacity - produced);
  // An encoder failure makes the whole call return -1.
  if (n < 0) return -1;
  return produced + n;
}

bool SReplyBody::ReadAll(std::string* body) {
  // The string is sized to m_length and filled in place; a call that gives nothing or fails before
  // m_length bytes cuts it to what arrived and returns false.
  body->assign(static_cast<size_t>(m_length), '\0');
  int64_t done = 0;
  while (done < m_length) {
    const int64_t n = Read(reinterpret_cast<uint8_t*>(body->data()) + done, m_length - done);
    if (n <= 0) {
      body->resize(static_cast<size_t>(done));
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace pkgserver
