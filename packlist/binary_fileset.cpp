#include "packlist/binary_fileset.h"

#include <utility>

namespace {

// A text: 16-bit length, then the bytes. Lengths past what an SString holds
// cannot be read.
bool ReadBinaryText(SStream* stream, SString* text) {
  uint16_t length = 0;
  if (!stream->ReadU16(&length)) return false;
  if (length > SString::kMaxLength) return false;
  char* buffer = text->GetBufferSetLength(length);
  if (buffer == nullptr && length > 0) return false;
  if (length > 0 && !stream->Read(buffer, length)) return false;
  return true;
}

void WriteBinaryText(SStream* stream, const SString& text) {
  stream->WriteU16(static_cast<uint16_t>(text.GetLength()));
  stream->WriteText(text);
}

bool Skip(SStream* stream, int count) {
  char buffer[16];
  return stream->Read(buffer, count);
}

void WriteZeros(SStream* stream, int count) {
  static const char kZeros[16] = {};
  stream->Write(kZeros, count);
}

bool ReadI16As32(SStream* stream, int32_t* value) {
  int16_t v = 0;
  if (!stream->ReadI16(&v)) return false;
  *value = v;
  return true;
}

bool IsVersion1(uint32_t formatVersion) { return formatVersion < kArchiveVersion2; }

}  // namespace

// ---------------------------------------------------------------------------
// Entries

bool SPackEntry::ReadBinary(SStream* stream, uint32_t formatVersion, int /*depth*/) {
  return ReadBinaryCommon(stream, formatVersion);
}

void SPackEntry::WriteBinary(SStream* stream, uint32_t formatVersion) const {
  WriteBinaryCommon(stream, formatVersion);
}

bool SPackEntry::ReadBinaryCommon(SStream* stream, uint32_t formatVersion) {
  if (!ReadBinaryText(stream, &name) || !IsSafeEntryName(name)) return false;
  if (formatVersion == kArchiveVersion1) {
    mac = PlatformCondition();
    win = PlatformCondition();
    permissions = 0;
    stream->ReadU8(&mac.enabled);
    stream->ReadU8(&win.enabled);
    stream->ReadU8(&locked);
    stream->ReadU8(&hidden);
    stream->ReadU32(&cdate);
    stream->ReadU32(&mdate);
    Skip(stream, 16);
  } else if (formatVersion >= kArchiveVersion2) {
    uint8_t op = 0;
    stream->ReadU8(&destination);
    stream->ReadU8(&mac.enabled);
    stream->ReadU8(&op);
    mac.op = op;
    stream->ReadU16(&mac.version);
    stream->ReadU8(&win.enabled);
    stream->ReadU8(&op);
    win.op = op;
    stream->ReadU16(&win.version);
    stream->ReadU8(&locked);
    stream->ReadU8(&hidden);
    stream->ReadU32(&cdate);
    stream->ReadU32(&mdate);
    stream->ReadU16(&permissions);
    Skip(stream, 2 + 12);
  }
  // Versions between 1.0 and 2.0 carry only the name here.
  return !stream->Failed();
}

void SPackEntry::WriteBinaryCommon(SStream* stream, uint32_t formatVersion) const {
  WriteBinaryText(stream, name);
  if (formatVersion == kArchiveVersion1) {
    stream->WriteU8(mac.enabled);
    stream->WriteU8(win.enabled);
    stream->WriteU8(locked);
    stream->WriteU8(hidden);
    stream->WriteU32(cdate);
    stream->WriteU32(mdate);
    WriteZeros(stream, 16);
  } else if (formatVersion >= kArchiveVersion2) {
    stream->WriteU8(destination);
    stream->WriteU8(mac.enabled);
    stream->WriteU8(static_cast<uint8_t>(mac.op));
    stream->WriteU16(mac.version);
    stream->WriteU8(win.enabled);
    stream->WriteU8(static_cast<uint8_t>(win.op));
    stream->WriteU16(win.version);
    stream->WriteU8(locked);
    stream->WriteU8(hidden);
    stream->WriteU32(cdate);
    stream->WriteU32(mdate);
    stream->WriteU16(permissions);
    WriteZeros(stream, 2 + 12);
  }
}

bool SPackFile::ReadBinary(SStream* stream, uint32_t formatVersion, int /*depth*/) {
  if (!ReadBinaryCommon(stream, formatVersion)) return false;
  int16_t v16 = 0;
  uint8_t v8 = 0;
  stream->ReadI32(&datalen);
  stream->ReadU32(&datachk);
  stream->ReadI32(&rsrclen);
  stream->ReadU32(&rsrcchk);
  stream->ReadU32(&type);
  stream->ReadU32(&creator);
  stream->ReadU16(&flags);
  ReadI16As32(stream, &locx);
  ReadI16As32(stream, &locy);
  stream->ReadI16(&v16);
  script = v16;
  stream->ReadI32(&datapos);
  stream->ReadI32(&cdatalen);
  stream->ReadI32(&crsrclen);
  stream->ReadU8(&v8);
  exist = v8;
  stream->ReadU8(&linkKind);
  if (linkKind == kLinkExplicit) {
    if (!ReadBinaryText(stream, &linkTarget) || !ReadBinaryText(stream, &linkIconFile)) return false;
    stream->ReadI32(&linkIconIndex);
  }
  stream->ReadU8(&launch);
  if (IsVersion1(formatVersion)) stream->ReadU8(&destination);
  return !stream->Failed();
}

void SPackFile::WriteBinary(SStream* stream, uint32_t formatVersion) const {
  WriteBinaryCommon(stream, formatVersion);
  stream->WriteI32(datalen);
  stream->WriteU32(datachk);
  stream->WriteI32(rsrclen);
  stream->WriteU32(rsrcchk);
  stream->WriteU32(type);
  stream->WriteU32(creator);
  stream->WriteU16(flags);
  stream->WriteI16(static_cast<int16_t>(locx));
  stream->WriteI16(static_cast<int16_t>(locy));
  stream->WriteI16(script);
  stream->WriteI32(datapos);
  stream->WriteI32(cdatalen);
  stream->WriteI32(crsrclen);
  stream->WriteU8(static_cast<uint8_t>(exist));
  stream->WriteU8(linkKind);
  if (linkKind == kLinkExplicit) {
    WriteBinaryText(stream, linkTarget);
    WriteBinaryText(stream, linkIconFile);
    stream->WriteI32(linkIconIndex);
  }
  stream->WriteU8(launch);
  if (IsVersion1(formatVersion)) stream->WriteU8(destination);
}

bool SPackFolder::ReadBinary(SStream* stream, uint32_t formatVersion, int depth) {
  if (depth >= kMaxPackDepth) return false;
  if (!ReadBinaryCommon(stream, formatVersion)) return false;
  int16_t v16 = 0;
  ReadI16As32(stream, &wl);
  ReadI16As32(stream, &wt);
  ReadI16As32(stream, &wr);
  ReadI16As32(stream, &wb);
  stream->ReadU16(&flags);
  ReadI16As32(stream, &locx);
  ReadI16As32(stream, &locy);
  stream->ReadI16(&v16);
  view = v16;
  if (IsVersion1(formatVersion)) stream->ReadU8(&destination);
  uint16_t count = 0;
  if (!stream->ReadU16(&count)) return false;
  for (int i = 0; i < count; ++i) {
    uint8_t kind = 0;
    if (!stream->ReadU8(&kind)) return false;
    std::unique_ptr<SPackEntry> child;
    if (kind == kRecordKindFile) {
      child = std::make_unique<SPackFile>();
    } else if (kind == kRecordKindFolder) {
      child = std::make_unique<SPackFolder>();
    } else {
      continue;  // an unknown kind is passed over, byte only
    }
    if (!child->ReadBinary(stream, formatVersion, depth + 1)) return false;
    // Two children of one name cannot both be kept; such an archive is
    // damaged, and which one its file records mean cannot be told.
    if (!AddChild(std::move(child))) return false;
  }
  return true;
}

void SPackFolder::WriteBinary(SStream* stream, uint32_t formatVersion) const {
  WriteBinaryCommon(stream, formatVersion);
  stream->WriteI16(static_cast<int16_t>(wl));
  stream->WriteI16(static_cast<int16_t>(wt));
  stream->WriteI16(static_cast<int16_t>(wr));
  stream->WriteI16(static_cast<int16_t>(wb));
  stream->WriteU16(flags);
  stream->WriteI16(static_cast<int16_t>(locx));
  stream->WriteI16(static_cast<int16_t>(locy));
  stream->WriteI16(view);
  if (IsVersion1(formatVersion)) stream->WriteU8(destination);
  if (m_children.size() > 0xFFFF) {
    stream->SetFailed();  // more children than the record can count
    return;
  }
  stream->WriteU16(static_cast<uint16_t>(m_children.size()));
  for (const auto& [childName, child] : m_children) {
    stream->WriteU8(child->IsFolder() ? kRecordKindFolder : kRecordKindFile);
    child->WriteBinary(stream, formatVersion);
  }
}

// ---------------------------------------------------------------------------
// Archive header and fileset record

bool ReadArchiveFileSet(SStream* stream, SFileSet* fileSet) {
  fileSet->ClearRoot();
  stream->SetByteOrder(SStream::kBigEndian);
  uint32_t magic = 0;
  uint32_t formatVersion = 0;
  uint32_t offset = 0;
  if (!stream->Seek(0) || !stream->ReadU32(&magic) || !stream->ReadU32(&formatVersion) ||
      !stream->ReadU32(&offset)) {
    return false;
  }
  if (magic != kArchiveMagic) return false;
  if (formatVersion < kArchiveVersion1 || formatVersion > kArchiveVersion3) return false;
  if (static_cast<int64_t>(offset) >= stream->Length()) return false;
  if (!stream->Seek(offset)) return false;
  if (formatVersion > kArchiveVersion2 && formatVersion < kArchiveVersion3) return false;

  SString code;
  SString name;
  SString extraText;
  uint32_t version = 0;
  uint8_t uninstall = 0;
  if (!ReadBinaryText(stream, &code) || !ReadBinaryText(stream, &name)) return false;
  stream->ReadU32(&version);
  stream->ReadU8(&uninstall);
  if (formatVersion == kArchiveVersion3) {
    if (!ReadBinaryText(stream, &extraText)) return false;
    Skip(stream, 12);
  } else {
    Skip(stream, 16);
  }
  uint8_t kind = 0;
  if (!stream->ReadU8(&kind)) return false;
  fileSet->code = code;
  fileSet->name = name;
  fileSet->version = version;
  fileSet->uninstall = uninstall;
  fileSet->extraText = extraText;
  // The code names the fileset's files in the uninstall folder.
  if (!code.IsEmpty() && !IsSafeEntryName(code)) return false;

  std::unique_ptr<SPackEntry> root;
  if (kind == kRecordKindFile) {
    root = std::make_unique<SPackFile>();
  } else if (kind == kRecordKindFolder) {
    root = std::make_unique<SPackFolder>();
  } else {
    return false;
  }
  if (!root->ReadBinary(stream, formatVersion, 0)) return false;
  fileSet->SetRoot(std::move(root));
  return true;
}

bool SFileSet::ReadArchiveFileSet(const SFileSpec& file) {
  ClearRoot();
  if (!file.IsValid() || !file.Exists() || file.IsFolder()) return false;
  return ReadArchiveFileSet(file.GetPath());
}

bool SFileSet::ReadArchiveFileSet(const SString& path) {
  ClearRoot();
  SFileStream stream;
  if (!stream.Open(path, SFileStream::kRead)) return false;
  return ::ReadArchiveFileSet(&stream, this);
}

void WriteArchiveHeader(SStream* stream, uint32_t formatVersion, uint32_t fileSetOffset) {
  stream->SetByteOrder(SStream::kBigEndian);
  stream->WriteU32(kArchiveMagic);
  stream->WriteU32(formatVersion);
  stream->WriteU32(fileSetOffset);
}

void WriteFileSetRecord(SStream* stream, const SFileSet& fileSet, uint32_t formatVersion) {
  stream->SetByteOrder(SStream::kBigEndian);
  WriteBinaryText(stream, fileSet.code);
  WriteBinaryText(stream, fileSet.name);
  stream->WriteU32(fileSet.version);
  stream->WriteU8(fileSet.uninstall);
  if (formatVersion == kArchiveVersion3) {
    WriteBinaryText(stream, fileSet.extraText);
    WriteZeros(stream, 12);
  } else {
    WriteZeros(stream, 16);
  }
  SPackEntry* root = fileSet.root();
  if (root == nullptr) {
    stream->WriteU8(0);
    return;
  }
  stream->WriteU8(root->IsFolder() ? kRecordKindFolder : kRecordKindFile);
  root->WriteBinary(stream, formatVersion);
}

bool WriteArchiveFileSet(SStream* stream, const SFileSet& fileSet, uint32_t formatVersion) {
  WriteArchiveHeader(stream, formatVersion, kArchiveHeaderSize);
  WriteFileSetRecord(stream, fileSet, formatVersion);
  return !stream->Failed();
}
