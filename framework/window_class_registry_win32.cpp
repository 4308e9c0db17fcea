/*
 * Unregisters one window class by name for the given module instance.
 */
#include <windows.h>

#include "framework/window_class_registry.h"

void UnregisterWindowClass(const char* name, void* instance) {
  UnregisterClassA(name, static_cast<HINSTANCE>(instance));
}
