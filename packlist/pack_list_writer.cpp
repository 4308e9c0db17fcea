/*
 * Turns a fileset tree into pack list text. WriteFileSet writes the fileset element and then calls
 * the root's WriteText, which recurses through folders. Each element is built in one std::string
 * and handed to the stream with a single write. The helpers in the anonymous namespace format
 * numbers, escape names and values, and encode platform conditions.
 * SPackEntry::AppendCommonAttributes writes the attributes files and folders share, and each then
 * adds its own.
 */
#include "packlist/pack_list_writer.h"

#include <string>

#include "packlist/pack_list_syntax.h"

namespace {

// Writes the decimal digits from the right end of the buffer backwards, so no reversal is needed.
// For example, 420 fills buffer[11]='0', buffer[10]='2' and buffer[9]='4', and three bytes are
// appended. Twelve bytes hold the ten digits of the largest uint32, and the do-while writes "0"
// for zero.
void AppendUInt(std::string* out, uint32_t value) {
  char buffer[12];
  int i = sizeof(buffer);
  do {
    buffer[--i] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  out->append(buffer + i, sizeof(buffer) - static_cast<size_t>(i));
}

void AppendInt(std::string* out, int32_t value) {
  if (value < 0) {
    out->push_back('-');
    // Negating in unsigned arithmetic keeps INT32_MIN in range: -2147483648 becomes 2147483648u,
    // which a signed negation could not hold.
    AppendUInt(out, 0u - static_cast<uint32_t>(value));
  } else {
    AppendUInt(out, static_cast<uint32_t>(value));
  }
}

void AppendFlag(std::string* line, const char* name) {
  line->push_back(' ');
  line->append(name);
}

// Leaves the quoted value open; every caller must push the closing quote itself.
void BeginValue(std::string* line, const char* name) {
  line->push_back(' ');
  line->append(name);
  line->append("=\"");
}

void AppendUIntAttribute(std::string* line, const char* name, uint32_t value) {
  BeginValue(line, name);
  AppendUInt(line, value);
  line->push_back('"');
}

void AppendIntAttribute(std::string* line, const char* name, int32_t value) {
  BeginValue(line, name);
  AppendInt(line, value);
  line->push_back('"');
}

void AppendNameAttribute(std::string* line, const char* name, const SString& value) {
  BeginValue(line, name);
  AppendListName(line, value.c_str(), value.GetLength());
  line->push_back('"');
}

void AppendValueAttribute(std::string* line, const char* name, const SString& value) {
  BeginValue(line, name);
  AppendEscapedValue(line, value.c_str(), value.GetLength());
  line->push_back('"');
}

// A condition is the operator text followed by exactly four upper-case hex digits of the low 16
// bits of the version, so 0x0400 gives "0400". kOpNone writes nothing, not even the digits.
void AppendCondition(std::string* out, const PlatformCondition& condition) {
  static const char* const kOperators[] = {"", "<", "<=", "=", "!=", ">=", ">"};
  // An operator outside the table (only a damaged archive holds one) is
  // written as no condition rather than read past the table.
  if (condition.op == kOpNone || condition.op > kOpGreater) return;
  out->append(kOperators[condition.op]);
  static const char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out->push_back(kHex[(condition.version >> shift) & 0xF]);
}

void Indent(std::string* line, int depth) { line->append(static_cast<size_t>(depth), '\t'); }

void Flush(SStream* stream, const std::string& line) {
  stream->Write(line.data(), static_cast<int64_t>(line.size()));
}

}  // namespace

// When both platforms are disabled the result is empty, and the full form then writes platform="".
SString PlatformText(const PlatformCondition& mac, const PlatformCondition& win) {
  std::string text;
  if (mac.enabled) {
    text.append("mac");
    AppendCondition(&text, mac);
  }
  if (mac.enabled && win.enabled) text.append(", ");
  if (win.enabled) {
    text.append("win");
    AppendCondition(&text, win);
  }
  return SString::FromView(text);
}

// The attribute order here is fixed, and the byte-exact tests depend on it. The brief form drops
// platform, hidden and permissions but keeps locked and the destination flag.
void SPackEntry::AppendCommonAttributes(std::string* line, bool brief) const {
  AppendNameAttribute(line, "name", name);
  if (!brief) {
    // A bare ">" in ">=" would end the element; the reader decodes %3E.
    AppendValueAttribute(line, "platform", PlatformText(mac, win));
  }
  AppendUIntAttribute(line, "cdate", cdate);
  AppendUIntAttribute(line, "mdate", mdate);
  if (!brief && hidden) AppendFlag(line, "hidden");
  if (!brief && permissions != 0) AppendUIntAttribute(line, "permissions", permissions);
  if (locked) AppendFlag(line, "locked");
  switch (destination) {
    // System and shared library both write dest_shlib, so a System destination reads back as
    // shared library. Not set, application and any unlisted value write no flag.
    case kDestSystem:
    case kDestSharedLibrary: AppendFlag(line, "dest_shlib"); break;
    case kDestSandbox: AppendFlag(line, "dest_sb"); break;
    case kDestNone: AppendFlag(line, "dest_none"); break;
    case kDestUserPreferences: AppendFlag(line, "dest_upref"); break;
    case kDestApplicationSupport: AppendFlag(line, "dest_appsup"); break;
    default: break;
  }
}

// datalen is written only when it is nonzero, and datachk goes with it. rsrclen carries rsrcchk
// and crsrclen the same way. type and creator are always written, and only datapos and cdatalen
// are full-form-only without a condition.
void SPackFile::WriteText(SStream* stream, int depth, bool brief) const {
  std::string line;
  line.reserve(512);
  Indent(&line, depth);
  line.append("<file");
  AppendCommonAttributes(&line, brief);
  if (!brief) {
    AppendIntAttribute(&line, "datapos", datapos);
    AppendIntAttribute(&line, "cdatalen", cdatalen);
  }
  if (datalen != 0) {
    AppendIntAttribute(&line, "datalen", datalen);
    if (!brief) AppendUIntAttribute(&line, "datachk", datachk);
  }
  if (rsrclen != 0) {
    AppendIntAttribute(&line, "rsrclen", rsrclen);
    if (!brief) {
      AppendUIntAttribute(&line, "rsrcchk", rsrcchk);
      AppendIntAttribute(&line, "crsrclen", crsrclen);
    }
  }
  AppendUIntAttribute(&line, "type", type);
  AppendUIntAttribute(&line, "creator", creator);
  if (!brief) {
    AppendIntAttribute(&line, "script", script);
    AppendUIntAttribute(&line, "flags", flags);
    AppendIntAttribute(&line, "locx", locx);
    AppendIntAttribute(&line, "locy", locy);
    if (launch) AppendFlag(&line, "launch");
  }
  // A default shortcut is a bare flag. An explicit one writes its target and then link_icon as
  // "file,index", for example "icons.dll,-2". Any other kind writes nothing.
  if (linkKind == kLinkDefault) {
    AppendFlag(&line, "link");
  } else if (linkKind == kLinkExplicit) {
    // Escaped so that a quote or ">" cannot end the value and every
    // target reads back as it was.
    AppendValueAttribute(&line, "link", linkTarget);
    BeginValue(&line, "link_icon");
    AppendEscapedValue(&line, linkIconFile.c_str(), linkIconFile.GetLength());
    line.push_back(',');
    AppendInt(&line, linkIconIndex);
    line.push_back('"');
  }
  // Any exist value other than these two writes no attribute.
  if (exist == kExistMust) line.append(" exist=\"must\"");
  if (exist == kExistMustNot) line.append(" exist=\"must_not\"");
  line.append(">\r\n");
  Flush(stream, line);
}

void SPackFolder::WriteText(SStream* stream, int depth, bool brief) const {
  std::string line;
  line.reserve(256);
  Indent(&line, depth);
  line.append("<folder");
  AppendCommonAttributes(&line, brief);
  if (!brief) {
    AppendIntAttribute(&line, "wl", wl);
    AppendIntAttribute(&line, "wt", wt);
    AppendIntAttribute(&line, "wr", wr);
    AppendIntAttribute(&line, "wb", wb);
    AppendUIntAttribute(&line, "flags", flags);
    AppendIntAttribute(&line, "locx", locx);
    AppendIntAttribute(&line, "locy", locy);
    AppendIntAttribute(&line, "view", view);
  }
  line.append(">\r\n");
  Flush(stream, line);
  // Children are written one level deeper and in the order m_children iterates. The closing tag
  // follows at the folder's own depth.
  for (const auto& [childName, child] : m_children) child->WriteText(stream, depth + 1, brief);
  line.clear();
  Indent(&line, depth);
  line.append("</folder>\r\n");
  Flush(stream, line);
}

// The version goes through VersionToText and is not escaped. extraAttributes is copied raw, with
// no escaping, so the caller must supply well-formed attribute text.
void WriteFileSet(const SFileSet& fileSet, SStream* stream, const SString& extraAttributes,
                  bool brief) {
  std::string line;
  line.append("<fileset");
  AppendNameAttribute(&line, "code", fileSet.code);
  AppendNameAttribute(&line, "name", fileSet.name);
  BeginValue(&line, "version");
  line.append(VersionToText(fileSet.version).c_str());
  line.push_back('"');
  if (fileSet.uninstall) AppendFlag(&line, "uninstall");
  if (!extraAttributes.IsEmpty()) {
    // Adds a blank only when the text lacks one, so " optional" and "optional" both give exactly
    // one blank.
    if (extraAttributes[0] != ' ') line.push_back(' ');
    line.append(extraAttributes.c_str(), static_cast<size_t>(extraAttributes.GetLength()));
  }
  line.append(">\r\n");
  Flush(stream, line);
  // The root starts at depth 1, one TAB inside the fileset element. A fileset without a root
  // writes just the opening and closing fileset lines.
  if (fileSet.root() != nullptr) fileSet.root()->WriteText(stream, 1, brief);
  Flush(stream, "</fileset>\r\n");
}
