// The installed-product registry: one small text file per machine
// ("inet_registry" in the sandbox folder) with one section per product or
// fileset code and the keys "version", "install", "app", "name", "pubkey",
// "sequence" and "product_sequence".
//
// Every operation opens the registry itself, does its work and closes it
// again. A caller may open it around a series of operations: opens nest, the
// mode of the outermost open holds, and the file is read at the outermost
// open and written (only after a change) at the outermost close, so a pass
// that records several values writes the file once.
//
// Main thread only.
#ifndef ORVA_REGISTRY_INSTALLED_REGISTRY_H_
#define ORVA_REGISTRY_INSTALLED_REGISTRY_H_

#include <cstdint>

#include "framework/sstring.h"
#include "packlist/version.h"

class SFileSpec;

// Opens the registry (reading, or writing when `writable`); answers whether
// it is open. When already open only the count goes up.
bool OpenRegistry(bool writable);
// Ends one open; the last writes the file back after a change. Answers true.
bool CloseRegistry();
bool IsRegistryOpen();

// Each answers whether the value was found (gets) or recorded (sets). A get
// that fails leaves a cleared result: version 0, cleared reference.
bool GetVersion(const SString& code, SVersion* version);
bool SetVersion(const SString& code, SVersion version);
bool GetInstall(const SString& code, SFileSpec* spec);
bool SetInstall(const SString& code, const SFileSpec& spec);
bool GetApp(const SString& code, SFileSpec* spec);
bool SetApp(const SString& code, const SFileSpec& spec);
bool SetName(const SString& code, const SString& name);
// The publisher key a signed product was installed with ("pubkey", the
// key's text form), recorded for the product and for each of its filesets:
// once recorded, every later run for that code must verify against it.
bool GetPubKey(const SString& code, SString* key);
bool SetPubKey(const SString& code, const SString& key);
// The sequence number of the signed manifest a fileset was last installed
// from ("sequence"): an older manifest is refused.
bool GetSequence(const SString& code, uint64_t* sequence);
bool SetSequence(const SString& code, uint64_t sequence);
// The highest sequence number of any signed manifest installed for the
// product ("product_sequence" in the product's section): no fileset of the
// product installs from an older one, also a fileset that was never
// installed or was removed since. Raise only ever raises it; it goes only
// with the product's whole section (RemoveRecord).
bool GetProductSequence(const SString& code, uint64_t* sequence);
bool RaiseProductSequence(const SString& code, uint64_t sequence);
// Deletes the whole section of `code`; a code without one changes nothing.
bool RemoveRecord(const SString& code);

// Whether the registry opens and records no installed product: no code has
// an install path ("install", which only a product's own record holds).
// What may remain are the records of filesets installed with no product of
// their own (the installer's own fileset). A registry that cannot be read
// answers false, so that nothing is taken away on a guess.
bool RegistryRecordsNothing();

// Deletes the registry file when it records no product (RegistryRecordsNothing)
// and the registry is closed; the next open starts afresh. Answers whether
// the file is gone.
bool DeleteRegistryIfEmpty();

// The registry file's path (empty when there is no sandbox folder): the
// journal saves it before a run changes it.
SString RegistryFilePath();

// Forgets the file the registry is bound to (it must be closed), so that the
// next open binds to the sandbox folder of the install scope then current:
// recovery at start visits the journals of both scopes before the run
// settles its own.
void RebindRegistry();

// Tests: binds the registry to `path` instead of the sandbox folder's file
// (empty: back to the sandbox folder). The registry must be closed.
void SetRegistryPathForTesting(const SString& path);

#endif  // ORVA_REGISTRY_INSTALLED_REGISTRY_H_
