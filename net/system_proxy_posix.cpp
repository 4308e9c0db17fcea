#include "net/system_proxy.h"

// Linux keeps no proxy settings of its own beyond the environment.
SSystemProxyAnswer SystemProxyFor(const SUrl& /*url*/, SProxyChoice* out, SString* /*error*/) {
  *out = SProxyChoice();
  return SSystemProxyAnswer::kUseEnvironment;
}
