// The library's exported functions (the only ones: see zanq_dll.map).

#include <mutex>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "shell/automation_object.h"
#include "shell/component.h"
#include "shell/thread_contexts.h"

using namespace zanq;

extern "C" {

HRESULT DllRegisterServer(void) {
  const std::string path = shell::ModulePath();
  // Without a path there is nothing to register, so the registry is not opened.
  if (path.empty()) return E_FAIL;
  FileRegistry registry(FileRegistry::DefaultFolder());
  return shell::RegisterComponent(registry, path);
}

HRESULT DllUnregisterServer(void) {
  FileRegistry registry(FileRegistry::DefaultFolder());
  return shell::UnregisterComponent(registry);
}

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // The output was cleared first, so the client finds null after this and each later failure.
  if (rclsid == nullptr || riid == nullptr) return E_INVALIDARG;
  // The lock covers the class check and the fetching of the factory. It is released before
  // QueryInterface, which needs only the factory itself.
  std::unique_lock<std::recursive_timed_mutex> hold(shell::CreationLock(), shell::kLockWait);
  if (!hold.owns_lock()) return ZANQ_E_CONTEXT_TABLE;
  if (!com::SameGuid(*rclsid, CLSID_n_zanv_dll)) return CLASS_E_CLASSNOTAVAILABLE;
  IClassFactory* factory = shell::ClassFactory();
  hold.unlock();
  return factory->lpVtbl->QueryInterface(factory, riid, ppv);
}

// References to the class factory do not enter this count, since FactoryAddRef changes only its
// own counter.
HRESULT DllCanUnloadNow(void) { return shell::ObjectCount() == 0 ? S_OK : S_FALSE; }

// Null gives null, not an empty string. The length is counted to the first zero unit, so text with
// a zero inside must go through SysAllocStringLen.
BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  size_t len = 0;
  while (psz[len] != 0) ++len;
  return com::AllocBstr(psz, len);
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) { return com::AllocBstr(pch, cch); }

void SysFreeString(BSTR bstr) { com::FreeBstr(bstr); }

UINT SysStringLen(BSTR bstr) { return com::BstrLen(bstr); }

void VariantInit(VARIANTARG* pvarg) { com::InitVariant(pvarg); }

HRESULT VariantClear(VARIANTARG* pvarg) { return com::ClearVariant(pvarg); }

}  // extern "C"
