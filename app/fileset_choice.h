// SFilesetChoice: one fileset offered to the user, in the order of the
// list's fileset elements.
#ifndef ORVA_APP_FILESET_CHOICE_H_
#define ORVA_APP_FILESET_CHOICE_H_

#include <cstdint>
#include <memory>

#include "framework/sstring.h"
#include "packlist/file_set.h"

struct SFilesetChoice {
  std::unique_ptr<SFileSet> fileset;  // code, name, version, uninstall flag, tree
  SString group;                      // "grp": group names separated by "\"
  uint8_t optional = 0;               // shown in the component tree; may be left out
  uint8_t isDefault = 1;              // chosen by Easy Install
  uint8_t selected = 1;               // takes part in the pass
};

#endif  // ORVA_APP_FILESET_CHOICE_H_
