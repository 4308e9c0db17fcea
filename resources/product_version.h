/* The product version of the installer: the one place where it is set.
 *
 * The Windows resource compiler reads it for the VERSIONINFO block of
 * updater.rc (ProductVersion, FileVersion); the Linux build compiles the text
 * in. Keep the numbers and the text in step. */
#ifndef ORVA_RESOURCES_PRODUCT_VERSION_H_
#define ORVA_RESOURCES_PRODUCT_VERSION_H_

#define ORVA_VERSION_MAJOR 1
#define ORVA_VERSION_MINOR 0
#define ORVA_VERSION_PATCH 0
#define ORVA_VERSION_TEXT "1.0.0"

#endif /* ORVA_RESOURCES_PRODUCT_VERSION_H_ */
