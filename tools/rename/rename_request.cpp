/*
 * Checks the OLD|NEW|HANDOFF argument. OLD must be a safe entry name, NEW must be OLD's counter
 * name and the list a trusted hand-off file. The request is filled only when all three pass.
 */
#include "tools/rename/rename_request.h"

#include "packlist/pack_entry.h"

namespace rename_tool {

namespace {

SString ExtensionOf(const SString& name) {
  const int dot = name.ReverseFind('.');
  // A dot at index 0, or no dot, gives no extension, so ".profile" needs a bare eight-digit name.
  return dot <= 0 ? SString() : name.Mid(dot);
}

}  // namespace

bool IsCounterNameFor(const SString& oldName, const SString& newName) {
  const SString extension = ExtensionOf(oldName);
  if (newName.GetLength() != 8 + extension.GetLength()) return false;
  for (int i = 0; i < 8; ++i) {
    if (newName[i] < '0' || newName[i] > '9') return false;
  }
  return newName.Mid(8) == extension;
}

bool ParseRenameRequest(const SString& argument, SRenameRequest* request, SString* error) {
  const int first = argument.Find('|');
  // `second` counts from just after the first bar. For "A|B|C", first is 1 and second is 1, so NEW
  // is Mid(2, 1), "B", and the list is Mid(4), "C"; any later bars stay in the list's path.
  const int second = first < 0 ? -1 : argument.Mid(first + 1).Find('|');
  if (first < 0 || second < 0) {
    *error = "expected one argument OLD|NEW|HANDOFF";
    return false;
  }
  const SString oldName = argument.Left(first);
  const SString newName = argument.Mid(first + 1, second);
  const SString listPath = argument.Mid(first + 1 + second + 1);
  if (!IsSafeEntryName(oldName)) {
    *error = "the old name is not a plain file name";
    return false;
  }
  if (!IsCounterNameFor(oldName, newName) || newName == oldName) {
    *error = "the new name is not eight digits with the old name's extension";
    return false;
  }
  SFileSpec list(listPath);
  if (listPath.IsEmpty() || !IsTrustedHandOffFile(list)) {
    *error = "the hand-off list is not one of this user's own hand-off lists";
    return false;
  }
  request->oldName = oldName;
  request->newName = newName;
  request->handOffList = list;
  return true;
}

}  // namespace rename_tool
