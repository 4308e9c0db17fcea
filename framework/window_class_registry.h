// SWindowClassRegistry: the window classes the program registers at start-up.
//
// Static initialisers add (name, registration function) pairs before the entry
// point runs, through SWindowClassRegistration objects; the entry point then
// calls every function with the module instance. A class added after that is
// registered at once. At the end every name is unregistered.
#ifndef ORVA_FRAMEWORK_WINDOW_CLASS_REGISTRY_H_
#define ORVA_FRAMEWORK_WINDOW_CLASS_REGISTRY_H_

#include <vector>

#include "framework/sstring.h"

class SWindowClassRegistry {
 public:
  using RegisterFunction = void (*)(void* instance);

  // The process-wide table (built on first use, so static initialisers in any
  // translation unit may call it).
  static SWindowClassRegistry& Get();
  // A table of its own (tests); the program uses Get().
  SWindowClassRegistry() = default;

  // Adds the pair unless the name is already present; when the framework is
  // initialised, calls the function at once. Answers whether it was added.
  bool Register(const char* name, RegisterFunction function);
  // Calls every registered function with `instance`, once.
  void Initialize(void* instance);
  // Unregisters every name (Windows: UnregisterClassA) and empties the table.
  void Terminate(void* instance);

  bool IsInitialized() const { return m_initialized; }
  bool Contains(const char* name) const;
  int Count() const { return static_cast<int>(m_entries.size()); }

 private:
  struct Entry {
    SString name;
    RegisterFunction function;
  };
  std::vector<Entry> m_entries;
  bool m_initialized = false;
  void* m_instance = nullptr;
};

// Registers a window class from a static initialiser:
//   static SWindowClassRegistration s_reg("Orva-SUpdaterApp", &RegisterMyClass);
struct SWindowClassRegistration {
  SWindowClassRegistration(const char* name, SWindowClassRegistry::RegisterFunction function) {
    SWindowClassRegistry::Get().Register(name, function);
  }
};

// The platform's unregistration of one class name (nothing on Linux).
void UnregisterWindowClass(const char* name, void* instance);

#endif  // ORVA_FRAMEWORK_WINDOW_CLASS_REGISTRY_H_
