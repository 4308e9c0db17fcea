// The overlay of pkatool pack: pack list text that sets, on entries of the
// packed tree, what the disk cannot tell.
//
// Folder elements nest as in a pack list; a folder or file element names an
// entry by its place below the root (the outermost folder element stands for
// the root, whatever its name). Only the attributes present change anything:
// platform, locked, hidden, the dest_* flags and permissions on any entry;
// launch, link, link_icon and exist on files.
#ifndef ORVA_TOOLS_PKATOOL_OVERLAY_H_
#define ORVA_TOOLS_PKATOOL_OVERLAY_H_

#include "framework/sstring.h"
#include "packlist/file_set.h"

namespace pkatool {

// Applies the overlay text to `set`. False when an element has no name or
// names an entry that is not in the tree; `badPath` then holds its place
// ("a/b/c").
bool ApplyOverlay(const char* text, SFileSet* set, SString* badPath);

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_OVERLAY_H_
