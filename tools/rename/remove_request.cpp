/*
 * Cuts a removal request at each "|" and checks its keyword, process number, scope name and leaf
 * names in that order, stopping at the first failure with an error from a string id. The request
 * is built in a local copy and written out only once every part has passed.
 */
#include "tools/rename/remove_request.h"

#include "string_ids.h"

namespace rename_tool {

namespace {

constexpr const char* kRemoveKeyword = "/remove";

// The parts of `text` between "|" separators, empty ones included.
std::vector<SString> SplitParts(const SString& text) {
  std::vector<SString> parts;
  SString rest = text;
  // Empty parts are kept, so "/remove|42|per-user|" gives four parts whose last is empty; that
  // part is refused by the name check rather than dropped.
  for (int bar = rest.Find('|'); bar >= 0; bar = rest.Find('|')) {
    parts.push_back(rest.Left(bar));
    rest = rest.Mid(bar + 1);
  }
  parts.push_back(rest);
  return parts;
}

// A process number: one to nine decimal digits, not zero.
bool ParseProcess(const SString& text, unsigned long* process) {
  // At most nine digits keeps the value below 1,000,000,000, within any unsigned long, so
  // "1234567890" is refused before the loop starts.
  if (text.IsEmpty() || text.GetLength() > 9) return false;
  unsigned long value = 0;
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned long>(text[i] - '0');
  }
  *process = value;
  return value != 0;
}

bool IsInstallerProgramName(const SString& name) {
  return name == SString(kStrUpdaterProgram) || name == SString(kStrRenameProgram);
}

}  // namespace

bool IsRemoveRequest(const SString& argument) {
  return argument.StartsWith((SString(kRemoveKeyword) + "|").c_str());
}

bool ParseRemoveRequest(const SString& argument, SRemoveRequest* request, SString* error) {
  const std::vector<SString> parts = SplitParts(argument);
  if (parts.size() < 4 || parts[0] != SString(kRemoveKeyword)) {
    *error = SString(kStrRemoveRequestForm);
    return false;
  }
  SRemoveRequest parsed;
  if (!ParseProcess(parts[1], &parsed.process)) {
    *error = SString(kStrRemoveRequestProcess);
    return false;
  }
  if (!InstallScopeFromName(parts[2], &parsed.scope)) {
    *error = SString(kStrRemoveRequestScope);
    return false;
  }
  for (size_t i = 3; i < parts.size(); ++i) {
    if (!IsInstallerProgramName(parts[i])) {
      *error = SString::Substitute(SString(kStrRemoveRequestName), parts[i]);
      return false;
    }
    parsed.names.push_back(parts[i]);
  }
  *request = parsed;
  return true;
}

}  // namespace rename_tool
