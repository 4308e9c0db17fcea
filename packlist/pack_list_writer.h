// Writing a fileset as pack list text.
//
// The output is byte-exact: one element per line, CR LF line ends, one TAB
// per nesting level, attributes in a fixed order, each written as a blank
// and name="value" or, for flags, a blank and the name. The brief form
// leaves out everything but names, dates, sizes, type and creator,
// attributes and shortcut data; the full form carries every field the
// reader takes back.
#ifndef ORVA_PACKLIST_PACK_LIST_WRITER_H_
#define ORVA_PACKLIST_PACK_LIST_WRITER_H_

#include "framework/sstring.h"
#include "framework/stream.h"
#include "packlist/file_set.h"

// Writes the fileset element with its whole tree. `extraAttributes`, when
// not empty, is written with one blank before it, after the fileset's own
// attributes (for example " optional" or filesrc="..."). Write failures
// only set the stream's failure flag; check it after the last write.
void WriteFileSet(const SFileSet& fileSet, SStream* stream, const SString& extraAttributes,
                  bool brief);

// The value of the platform attribute: "mac" and its condition when the
// Macintosh is enabled, ", " when both are, "win" and its condition when
// Windows is; a condition is the operator and four upper-case hex digits.
// Raw text: the writer escapes the ">" of ">" and ">=" when writing it.
SString PlatformText(const PlatformCondition& mac, const PlatformCondition& win);

#endif  // ORVA_PACKLIST_PACK_LIST_WRITER_H_
