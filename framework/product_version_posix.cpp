/*
 * Gives the compiled-in version text from the product version header.
 */
#include "framework/product_version.h"
#include "resources/product_version.h"

SString ProductVersionText() { return ORVA_VERSION_TEXT; }
