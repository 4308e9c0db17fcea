// Shortcuts on Linux: freedesktop .desktop files (Name, Exec, Path, Icon).
#include "install/shortcuts.h"

#include <string>

#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "framework/stream.h"

const char* const kShortcutExtension = ".desktop";

namespace {

// A value of a desktop entry: no line may end early, and "\" starts an
// escape.
std::string EscapeValue(const SString& text) {
  std::string out;
  for (const char* p = text.c_str(); *p != '\0'; ++p) {
    switch (*p) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += *p;
    }
  }
  return out;
}

// The Exec key's program, always quoted: inside quotes ", `, $ and \ take a
// backslash, and % (a field code) is doubled; the whole is then escaped as
// any value is. A path can then hold blanks or shell characters without
// changing what runs.
std::string QuoteExec(const SString& path) {
  std::string quoted = "\"";
  for (const char* p = path.c_str(); *p != '\0'; ++p) {
    if (*p == '"' || *p == '`' || *p == '$' || *p == '\\') quoted += '\\';
    if (*p == '%') quoted += '%';
    quoted += *p;
  }
  quoted += '"';
  return EscapeValue(SString::FromView(quoted));
}

}  // namespace

bool DefaultProgramsFolder(SString* path) {
  SString data;
  if (!file_system::SpecialFolderPath(SFileSpec::kApplicationSupportFolder, &data)) {
    return false;
  }
  if (!data.EndsWith("/")) data += '/';
  *path = data + "applications";
  return true;
}

bool CreateShellLink(const SString& targetPath, const SString& linkPath,
                     const SString& description, const SString& iconPath, int32_t /*iconIndex*/) {
  std::string text = "[Desktop Entry]\nType=Application\nName=" + EscapeValue(description) +
                     "\nExec=" + QuoteExec(targetPath) + "\n";
  // The program starts in its own folder, as when it is opened from there.
  const SString folder = ShortcutWorkingFolder(targetPath);
  if (!folder.IsEmpty()) text += "Path=" + EscapeValue(folder) + "\n";
  if (!iconPath.IsEmpty()) text += "Icon=" + EscapeValue(iconPath) + "\n";
  SFileStream file;
  if (!file.Open(linkPath, SFileStream::kWrite)) return false;
  file.Write(text.data(), static_cast<int64_t>(text.size()));
  const bool written = !file.Failed();
  return file.Close() && written;
}
