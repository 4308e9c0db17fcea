#include "framework/window_class_registry.h"

// The text toolkit has no system-wide window classes to give back.
void UnregisterWindowClass(const char*, void*) {}
