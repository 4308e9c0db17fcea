// The text of a document handed to the application (command line or second
// instance) turned into the path to open.
#ifndef ORVA_FRAMEWORK_DOCUMENT_OPENER_H_
#define ORVA_FRAMEWORK_DOCUMENT_OPENER_H_

#include "framework/sstring.h"

// A text that starts with a double quote names the document up to the next
// double quote (the rest is ignored; without a closing quote, the rest of the
// text); any other text is the document as a whole. Surrounding blanks are
// not part of the path.
SString DocumentPathFromText(const SString& text);

#endif  // ORVA_FRAMEWORK_DOCUMENT_OPENER_H_
