/*
 * Binds a preferences store to its path and keeps an SIniFile only while the store is open. Every
 * query or change goes through that object, and m_open guards each call, so a closed store answers
 * false or empty instead of touching a null m_ini.
 */
#include "framework/preferences.h"

#include "framework/file_spec.h"
#include "framework/ini_file.h"

SPreferences::SPreferences() = default;

SPreferences::SPreferences(const SString& path) : m_path(path) {}

SPreferences::~SPreferences() { Close(); }

bool SPreferences::Open(bool writable) {
  if (m_open) return true;
  if (m_path.IsEmpty()) return false;
  SFileSpec file(m_path);
  if (!file.IsValid() || file.IsFolder()) return false;
  // Reading needs the file; writing creates it at the first write-back.
  if (!writable && !file.Exists()) return false;
  // The new object is kept only once its Open succeeds, so a failed open leaves m_ini null and the
  // store closed.
  auto ini = std::make_unique<SIniFile>();
  if (!ini->Open(m_path)) return false;
  m_ini = std::move(ini);
  m_open = true;
  m_writable = writable;
  return true;
}

bool SPreferences::Close() {
  if (!m_open) return true;
  bool written = true;
  // The store closes even when Save fails: the caller sees false, and the unsaved changes go with
  // the reset below.
  if (m_writable && m_ini->IsChanged()) written = m_ini->Save();
  m_ini.reset();  // a store opened for reading has nothing to write
  m_open = false;
  m_writable = false;
  return written;
}

bool SPreferences::IsChanged() const { return m_open && m_ini->IsChanged(); }

bool SPreferences::Get(const char* section, const char* key, SString* value) const {
  if (!m_open) {
    value->Empty();
    return false;
  }
  return m_ini->Get(section, key, value);
}

std::vector<SString> SPreferences::Sections() const {
  return m_open ? m_ini->Sections() : std::vector<SString>();
}

bool SPreferences::Set(const char* section, const char* key, const SString& value) {
  if (!IsWritable() || section == nullptr || *section == '\0') return false;
  return m_ini->Set(section, key, value);
}

bool SPreferences::DeleteSection(const char* section) {
  if (!IsWritable()) return false;
  return m_ini->DeleteSection(section);
}

bool SPreferences::LoadOnTop(const SString& path) {
  return m_open && m_ini->LoadOnTop(path);
}
