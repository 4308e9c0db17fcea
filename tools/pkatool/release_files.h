// Writing the files of a release so that a reader never sees half of one:
// each is written beside its final name and renamed into place.
#ifndef ORVA_TOOLS_PKATOOL_RELEASE_FILES_H_
#define ORVA_TOOLS_PKATOOL_RELEASE_FILES_H_

#include <ostream>
#include <string>

#include "framework/sstring.h"

namespace pkatool {

// Makes the folder `path` unless it is one; false (with the message).
bool MakeFolder(const SString& path, std::ostream& err);
// Writes `bytes` beside `path` and puts the new file in its place in one step.
bool ReplaceFile(const SString& path, const std::string& bytes, std::ostream& err);
// As ReplaceFile, but leaves a file that already holds `bytes` untouched.
bool ReplaceFileUnlessSame(const SString& path, const std::string& bytes, std::ostream& err);
// Copies the file `from` beside `to` and puts the copy in its place.
bool ReplaceWithCopy(const SString& from, const SString& to, std::ostream& err);
// Whether two files hold the same bytes.
bool SameContents(const SString& a, const SString& b);

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_RELEASE_FILES_H_
