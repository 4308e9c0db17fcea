// Temporary definition with the rule as it stood: an existing file whose
// folder is the temporary folder. The file services' own rule replaces it.
#include "app/hand_off_shim.h"

bool IsTrustedHandOffFile(const SFileSpec& file) {
  if (!file.Exists() || file.IsFolder()) return false;
  SFileSpec folder = file;
  SFileSpec temp;
  return folder.ToParent() && temp.GetSpecialFolder(SFileSpec::kTemporaryFolder) &&
         folder.IsValid() && temp.IsValid() && folder.Equals(temp);
}
