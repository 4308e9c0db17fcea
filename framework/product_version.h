// The product version of the running program, as text ("1.0.0").
//
// Windows reads it from the executable's own version resource
// ("\StringFileInfo\040904E4\ProductVersion"); Linux has it compiled in. Both
// come from resources/product_version.h.
#ifndef ORVA_FRAMEWORK_PRODUCT_VERSION_H_
#define ORVA_FRAMEWORK_PRODUCT_VERSION_H_

#include "framework/sstring.h"

// The version text; empty when the executable carries none.
SString ProductVersionText();

#endif  // ORVA_FRAMEWORK_PRODUCT_VERSION_H_
