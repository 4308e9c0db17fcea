/*
 * Parses signed release-metadata JSON into typed records, checks role signatures against a root's
 * keys and thresholds, and converts between fixed-format UTC timestamps and seconds since 1970.
 * ReadEnvelope splits a document into its "signed" body, a canonical text of that body and decoded
 * signatures. The Read*Metadata functions then turn that body into the record for one role.
 * CountRoleSignatures and MeetsThreshold verify the envelope's canonical text with keys and
 * thresholds taken from an already parsed SRootMetadata. ReadReleaseContents runs last, pulling
 * fileset and product entries out of parsed targets metadata.
 */
#include "app/trust/release_metadata.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "install/signature_forms.h"

namespace {

const char* const kRoleNames[kRoleCount] = {"root", "targets", "snapshot", "timestamp"};

// Yields null when the object isn't an object, lacks the member, or holds it with a different
// kind, so callers test one pointer for all three cases.
const SJsonValue* Member(const SJsonValue& object, std::string_view name, SJsonValue::Kind kind) {
  const SJsonValue* value = object.IsObject() ? object.Find(name) : nullptr;
  return value != nullptr && value->kind() == kind ? value : nullptr;
}

// Rejects zero and negatives and leaves *out untouched on failure.
bool ReadPositive(const SJsonValue& object, std::string_view name, int64_t* out) {
  const SJsonValue* value = Member(object, name, SJsonValue::kInteger);
  if (value == nullptr || value->AsInteger() < 1) return false;
  *out = value->AsInteger();
  return true;
}

// "1" or "1.x" or "1.x.y": only the major version must be ours.
bool SupportedFormatVersion(const std::string& text) {
  // With no dot, find returns npos and substr takes the whole text. So "1.0.31" and "1" pass,
  // while "10.0" and "2" fail.
  const size_t dot = text.find('.');
  return text.substr(0, dot) == "1";
}

// The fields every role's "signed" has.
bool ReadCommon(const SJsonValue& body, SRole role, int64_t* version, int64_t* expires) {
  const SJsonValue* type = Member(body, "_type", SJsonValue::kString);
  const SJsonValue* format = Member(body, "spec_version", SJsonValue::kString);
  const SJsonValue* expiry = Member(body, "expires", SJsonValue::kString);
  // Short-circuit order means *version may already be written when the expiry check fails; callers
  // only publish their result on success.
  return type != nullptr && type->AsString() == RoleName(role) && format != nullptr &&
         SupportedFormatVersion(format->AsString()) && ReadPositive(body, "version", version) &&
         expiry != nullptr && ParseMetadataTime(expiry->AsString(), expires);
}

bool ReadSha256(const SJsonValue& hashes, uint8_t sha256[kSha256Size]) {
  const SJsonValue* hex = Member(hashes, "sha256", SJsonValue::kString);
  return hex != nullptr &&
         ParseHex(hex->AsString().data(), hex->AsString().size(), sha256, kSha256Size);
}

// A "meta" entry: version required, length and hashes optional; hashes, when
// given, must include a SHA-256 (the only hash we check).
bool ReadMetaFile(const SJsonValue& entry, SMetaFileInfo* info) {
  // Optional fields that are present with the wrong type or a negative value fail the entry rather
  // than being skipped. Absent ones keep whatever *info held before.
  if (!entry.IsObject() || !ReadPositive(entry, "version", &info->version)) return false;
  if (const SJsonValue* length = entry.Find("length")) {
    if (!length->IsInteger() || length->AsInteger() < 0) return false;
    info->length = length->AsInteger();
  }
  if (const SJsonValue* hashes = entry.Find("hashes")) {
    if (!hashes->IsObject() || !ReadSha256(*hashes, info->sha256)) return false;
    info->hasSha256 = true;
  }
  return true;
}

// A key we can verify with: ECDSA P-256 in PEM.
bool ReadKey(const SJsonValue& key, SPublicKey* out) {
  // Any mismatch returns false; ReadRootMetadata uses that to skip keys it cannot use rather than
  // reject the root.
  const SJsonValue* type = Member(key, "keytype", SJsonValue::kString);
  const SJsonValue* scheme = Member(key, "scheme", SJsonValue::kString);
  const SJsonValue* keyval = Member(key, "keyval", SJsonValue::kObject);
  const SJsonValue* pem = keyval != nullptr ? Member(*keyval, "public", SJsonValue::kString) : nullptr;
  return type != nullptr && type->AsString() == "ecdsa" && scheme != nullptr &&
         scheme->AsString() == "ecdsa-sha2-nistp256" && pem != nullptr &&
         ParsePublicKeyPem(pem->AsString(), out);
}

bool ReadRoleKeys(const SJsonValue& role, SRoleKeys* out) {
  const SJsonValue* keyids = Member(role, "keyids", SJsonValue::kArray);
  // The threshold must be at least 1, but an empty keyids array is accepted. Ids are appended to
  // out->keyids as given, duplicates included.
  if (keyids == nullptr || !ReadPositive(role, "threshold", &out->threshold)) return false;
  for (const SJsonValue& keyid : keyids->Elements()) {
    if (!keyid.IsString()) return false;
    out->keyids.push_back(keyid.AsString());
  }
  return true;
}

// Days since 1970-01-01 on a year that starts in March, so February's leap day falls at the year's
// end. Example 1970-01-01: year becomes 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra
// 135080, and 584388+135080-719468 = 0.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Callers must keep at+count within text; ParseMetadataTime checks the length first.
bool ReadDigits(std::string_view text, size_t at, size_t count, int64_t* value) {
  *value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + (text[i] - '0');
  }
  return true;
}

bool ReadCustomCode(const SJsonValue& custom, std::string_view name, std::string* code,
                    uint64_t* sequence) {
  const SJsonValue* text = Member(custom, name, SJsonValue::kString);
  const SJsonValue* number = Member(custom, "sequence", SJsonValue::kInteger);
  // An empty code string or a negative "sequence" fails, so the cast below never sees a negative.
  if (text == nullptr || text->AsString().empty() || number == nullptr || number->AsInteger() < 0) {
    return false;
  }
  *code = text->AsString();
  *sequence = static_cast<uint64_t>(number->AsInteger());
  return true;
}

}  // namespace

const char* RoleName(SRole role) { return kRoleNames[static_cast<int>(role)]; }

bool ReadEnvelope(std::string_view text, SSignedEnvelope* envelope) {
  SJsonValue document;
  // The document must have exactly two members; with "signed" and "signatures" both required
  // below, any extra key is rejected.
  if (!ParseJson(text, &document, nullptr, kMaxMetadataSize) || !document.IsObject() ||
      document.Members().size() != 2) {
    return false;
  }
  const SJsonValue* body = Member(document, "signed", SJsonValue::kObject);
  const SJsonValue* signatures = Member(document, "signatures", SJsonValue::kArray);
  if (body == nullptr || signatures == nullptr) return false;
  SSignedEnvelope result;
  for (const SJsonValue& entry : signatures->Elements()) {
    const SJsonValue* keyid = Member(entry, "keyid", SJsonValue::kString);
    const SJsonValue* sig = Member(entry, "sig", SJsonValue::kString);
    // A signature entry missing keyid or sig fails the whole envelope. A sig that won't decode is
    // kept with valid false, so one bad signature cannot block others from counting.
    if (keyid == nullptr || sig == nullptr) return false;
    SMetadataSignature signature;
    signature.keyid = keyid->AsString();
    const std::string& hex = sig->AsString();
    uint8_t der[kMaxDerSignatureSize];
    // Two hex characters per DER byte; odd lengths and anything longer than the buffer are refused
    // before ParseHex writes to der.
    const size_t derLength = hex.size() / 2;
    signature.valid = hex.size() % 2 == 0 && derLength <= sizeof(der) &&
                      ParseHex(hex.data(), hex.size(), der, derLength) &&
                      SignatureFromDer(der, derLength, signature.signature);
    result.signatures.push_back(std::move(signature));
  }
  // Signatures are checked against this canonical text, not the received bytes, so formatting
  // differences in the file don't affect verification.
  result.canonical = CanonicalJson(*body);
  result.body = *body;
  *envelope = std::move(result);
  return true;
}

bool ReadRootMetadata(const SJsonValue& body, SRootMetadata* root) {
  SRootMetadata result;
  const SJsonValue* consistent = Member(body, "consistent_snapshot", SJsonValue::kBool);
  const SJsonValue* keys = Member(body, "keys", SJsonValue::kObject);
  const SJsonValue* roles = Member(body, "roles", SJsonValue::kObject);
  if (!ReadCommon(body, SRole::kRoot, &result.version, &result.expires) || consistent == nullptr ||
      keys == nullptr || roles == nullptr) {
    return false;
  }
  result.consistentSnapshot = consistent->AsBool();
  for (const SJsonMember& key : keys->Members()) {
    // Each entry must be an object even when its key type is unsupported and skipped; usable keys
    // are stored under the name used in the document.
    if (!key.value.IsObject()) return false;
    SPublicKey publicKey;
    if (ReadKey(key.value, &publicKey)) result.keys[key.name] = publicKey;
  }
  // All four roles must be present with valid key lists; other names under "roles" are ignored.
  for (int i = 0; i < kRoleCount; ++i) {
    const SJsonValue* role = Member(*roles, kRoleNames[i], SJsonValue::kObject);
    if (role == nullptr || !ReadRoleKeys(*role, &result.roles[i])) return false;
  }
  *root = std::move(result);
  return true;
}

bool ReadTimestampMetadata(const SJsonValue& body, STimestampMetadata* timestamp) {
  STimestampMetadata result;
  const SJsonValue* meta = Member(body, "meta", SJsonValue::kObject);
  // Only the "snapshot.json" entry is read; other meta entries are not checked here.
  const SJsonValue* snapshot = meta != nullptr ? meta->Find("snapshot.json") : nullptr;
  if (!ReadCommon(body, SRole::kTimestamp, &result.version, &result.expires) ||
      snapshot == nullptr || !ReadMetaFile(*snapshot, &result.snapshot)) {
    return false;
  }
  *timestamp = result;
  return true;
}

bool ReadSnapshotMetadata(const SJsonValue& body, SSnapshotMetadata* snapshot) {
  SSnapshotMetadata result;
  const SJsonValue* meta = Member(body, "meta", SJsonValue::kObject);
  const SJsonValue* targets = meta != nullptr ? meta->Find("targets.json") : nullptr;
  if (!ReadCommon(body, SRole::kSnapshot, &result.version, &result.expires) ||
      targets == nullptr || !ReadMetaFile(*targets, &result.targets)) {
    return false;
  }
  // Every meta entry must parse even though only targets.json is kept, so one malformed entry
  // rejects the snapshot.
  for (const SJsonMember& entry : meta->Members()) {
    SMetaFileInfo info;
    if (!ReadMetaFile(entry.value, &info)) return false;
  }
  *snapshot = result;
  return true;
}

bool ReadTargetsMetadata(const SJsonValue& body, STargetsMetadata* targets) {
  STargetsMetadata result;
  const SJsonValue* files = Member(body, "targets", SJsonValue::kObject);
  if (!ReadCommon(body, SRole::kTargets, &result.version, &result.expires) || files == nullptr) {
    return false;
  }
  for (const SJsonMember& entry : files->Members()) {
    STargetFile file;
    file.path = entry.name;
    const SJsonValue* length = Member(entry.value, "length", SJsonValue::kInteger);
    const SJsonValue* hashes = Member(entry.value, "hashes", SJsonValue::kObject);
    // Any target without a nonempty path, a nonnegative length and a SHA-256 fails the whole
    // targets file.
    if (file.path.empty() || length == nullptr || length->AsInteger() < 0 || hashes == nullptr ||
        !ReadSha256(*hashes, file.sha256)) {
      return false;
    }
    file.length = length->AsInteger();
    // "custom" is optional but must be an object when present; it is kept whole for
    // ReadReleaseContents.
    if (const SJsonValue* custom = entry.value.Find("custom")) {
      if (!custom->IsObject()) return false;
      file.custom = *custom;
    }
    result.targets.push_back(std::move(file));
  }
  *targets = std::move(result);
  return true;
}

int64_t CountRoleSignatures(const SSignedEnvelope& envelope, const SRootMetadata& root, SRole role) {
  const SRoleKeys& keys = root.Role(role);
  // Counting distinct public-key points means two key ids naming the same key add only one
  // signature toward the threshold.
  std::set<std::string> counted;  // the points of keys that signed, in hex
  for (const SMetadataSignature& signature : envelope.signatures) {
    if (!signature.valid ||
        std::find(keys.keyids.begin(), keys.keyids.end(), signature.keyid) == keys.keyids.end()) {
      continue;
    }
    auto key = root.keys.find(signature.keyid);
    if (key == root.keys.end()) continue;
    const std::string point = HexText(key->second.point, kPublicKeyPointSize).c_str();
    // A point is recorded only after a successful verify, so a later signature from the same key
    // can still count if an earlier one failed.
    if (counted.count(point) != 0) continue;
    if (VerifySignature(key->second, reinterpret_cast<const uint8_t*>(envelope.canonical.data()),
                        envelope.canonical.size(), signature.signature)) {
      counted.insert(point);
    }
  }
  return static_cast<int64_t>(counted.size());
}

bool MeetsThreshold(const SSignedEnvelope& envelope, const SRootMetadata& root, SRole role) {
  const int64_t threshold = root.Role(role).threshold;
  // The threshold >= 1 test keeps a role with a zero or unset threshold from passing on zero
  // signatures.
  return threshold >= 1 && CountRoleSignatures(envelope, root, role) >= threshold;
}

bool ParseMetadataTime(std::string_view text, int64_t* seconds) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
    return false;
  }
  int64_t year, month, day, hour, minute, second;
  if (!ReadDigits(text, 0, 4, &year) || !ReadDigits(text, 5, 2, &month) ||
      !ReadDigits(text, 8, 2, &day) || !ReadDigits(text, 11, 2, &hour) ||
      !ReadDigits(text, 14, 2, &minute) || !ReadDigits(text, 17, 2, &second)) {
    return false;
  }
  static const int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2000 is leap, 1900 is not, so "1900-02-29" is rejected by the check below.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kDaysInMonth[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  *seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

std::string MetadataTimeText(int64_t seconds) {
  // C++ division truncates toward zero, so negatives are moved to floor division. Example -1: days
  // 0, rest -1, becomes days -1, rest 86399, giving "1969-12-31T23:59:59Z".
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Civil from days (the inverse of DaysFromCivil).
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  // Corrects for leap days within the 400-year era so yearOfEra lands in 0..399; mp below counts
  // months from March.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[160];  // room for any int64_t fields, so nothing is cut
  std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

// Builds the same shape ReadKey accepts, so a key written this way reads back.
SJsonValue KeyJson(const SPublicKey& key) {
  SJsonValue keyval = SJsonValue::Object();
  keyval.Set("public", SJsonValue::String(PublicKeyPem(key)));
  SJsonValue json = SJsonValue::Object();
  json.Set("keytype", SJsonValue::String("ecdsa"));
  json.Set("scheme", SJsonValue::String("ecdsa-sha2-nistp256"));
  json.Set("keyval", std::move(keyval));
  return json;
}

std::string KeyId(const SPublicKey& key) {
  const std::string canonical = CanonicalJson(KeyJson(key));
  uint8_t digest[kSha256Size];
  // An empty id signals that hashing failed.
  if (!Sha256(canonical.data(), canonical.size(), digest)) return std::string();
  return HexText(digest, kSha256Size).c_str();
}

bool ReadReleaseContents(const STargetsMetadata& targets, SReleaseContents* contents) {
  SReleaseContents result;
  for (const STargetFile& file : targets.targets) {
    // Targets without a custom object are skipped. When both "fileset" and "product" are present,
    // the fileset branch wins; entries with neither are ignored.
    if (!file.custom.IsObject()) continue;
    if (file.custom.Find("fileset") != nullptr) {
      SReleaseFileset fileset;
      fileset.path = file.path;
      fileset.length = file.length;
      std::copy(file.sha256, file.sha256 + kSha256Size, fileset.sha256);
      const SJsonValue* version = Member(file.custom, "version", SJsonValue::kString);
      uint8_t word[4];
      // A fileset needs its code, a sequence and a hex "version" decoded into four bytes; any
      // failure rejects all contents.
      if (!ReadCustomCode(file.custom, "fileset", &fileset.code, &fileset.sequence) ||
          version == nullptr || !ParseHex(version->AsString().data(), version->AsString().size(), word, 4)) {
        return false;
      }
      // word[0] becomes the most significant byte of the packed version.
      fileset.version = static_cast<uint32_t>(word[0]) << 24 | static_cast<uint32_t>(word[1]) << 16 |
                        static_cast<uint32_t>(word[2]) << 8 | word[3];
      result.filesets.push_back(std::move(fileset));
    } else if (file.custom.Find("product") != nullptr) {
      SReleaseProduct product;
      product.path = file.path;
      if (!ReadCustomCode(file.custom, "product", &product.code, &product.sequence)) return false;
      result.products.push_back(std::move(product));
    }
  }
  *contents = std::move(result);
  return true;
}
