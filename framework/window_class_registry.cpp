/*
 * Keeps (name, function) pairs in one table. Initialize calls each function once and stores the
 * instance. A Register call after that uses the stored instance at once. Terminate unregisters
 * every name and clears the table, so a later Initialize finds nothing to call.
 */
#include "framework/window_class_registry.h"

SWindowClassRegistry& SWindowClassRegistry::Get() {
  // Process-wide, as the window classes of the system are.
  static SWindowClassRegistry* registry = new SWindowClassRegistry();
  return *registry;
}

bool SWindowClassRegistry::Register(const char* name, RegisterFunction function) {
  // A duplicate name is rejected, and the first function registered for it stays.
  if (name == nullptr || Contains(name)) return false;
  m_entries.push_back(Entry{SString(name), function});
  if (m_initialized && function != nullptr) function(m_instance);
  return true;
}

void SWindowClassRegistry::Initialize(void* instance) {
  if (m_initialized) return;
  m_instance = instance;
  for (const Entry& entry : m_entries) {
    if (entry.function != nullptr) entry.function(instance);
  }
  m_initialized = true;
}

void SWindowClassRegistry::Terminate(void* instance) {
  if (!m_initialized) return;
  for (const Entry& entry : m_entries) UnregisterWindowClass(entry.name, instance);
  // After clearing, the table holds no entries until the next Register.
  m_entries.clear();
  m_initialized = false;
  m_instance = nullptr;
}

bool SWindowClassRegistry::Contains(const char* name) const {
  for (const Entry& entry : m_entries) {
    if (entry.name == name) return true;
  }
  return false;
}
