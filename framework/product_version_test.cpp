#include "framework/product_version.h"

#include <gtest/gtest.h>

#include "resources/product_version.h"

// Both builds give the version set in resources/product_version.h: Linux from
// the compiled-in text, Windows from the test executable's version resource.
TEST(ProductVersion, ReadsTheBuiltInVersion) {
  EXPECT_EQ(ProductVersionText(), "1.0.0");
  EXPECT_EQ(ProductVersionText(), ORVA_VERSION_TEXT);
}

TEST(ProductVersion, TextAgreesWithTheNumbers) {
  SString numbers = SString::FromInt(ORVA_VERSION_MAJOR) + "." + SString::FromInt(ORVA_VERSION_MINOR) +
                    "." + SString::FromInt(ORVA_VERSION_PATCH);
  EXPECT_EQ(numbers, ORVA_VERSION_TEXT);
}
