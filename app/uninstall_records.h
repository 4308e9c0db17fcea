// Placeholder until the uninstall records land: recording does nothing.
#ifndef ORVA_APP_UNINSTALL_RECORDS_H_
#define ORVA_APP_UNINSTALL_RECORDS_H_
#include "app/run_state.h"
inline bool RecordInstalledFileSet(const SProductIdentity&, const SFileSet&, bool, const SString&) {
  return true;
}
#endif  // ORVA_APP_UNINSTALL_RECORDS_H_
