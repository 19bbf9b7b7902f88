#pragma once
// The automation object: one per CreateInstance, wrapping one n_qelm_dll.
// It answers In_zanv_dll, IDispatch and IUnknown with itself and
// IObjectControl with its companion; it lives as long as its reference
// count (atomic) says, and holds a counted reference to the application
// context of the thread that created it, so the context cannot end first.
//
// Thread rules: AddRef, Release and QueryInterface work on any thread. The
// members (properties, methods, Invoke) run only on the creating thread:
// the object's service instance uses that thread's database session.

#include <atomic>
#include <memory>

#include "core/n_qelm_dll.h"
#include "shell/thread_contexts.h"
#include "zanq/zanq_com.h"

namespace zanq::shell {

class AutomationObject;

// The interface pointers a client holds: the table pointer first, as the
// binary interface requires, then the way back to the object.
struct ObjectInterface {
  const In_zanv_dllVtbl* lpVtbl;
  AutomationObject* owner;
};
struct ControlInterface {
  const IObjectControlVtbl* lpVtbl;
  AutomationObject* owner;
};

class AutomationObject {
 public:
  // Creates an object on the calling thread and queries it for riid.
  // REQUIRES: the creation lock is held.
  static HRESULT Create(REFIID riid, void** ppv);

  static AutomationObject* From(In_zanv_dll* itf);
  static AutomationObject* From(IDispatch* itf) {
    return From(reinterpret_cast<In_zanv_dll*>(itf));
  }

  HRESULT QueryInterface(REFIID riid, void** ppv);
  ULONG AddRef();
  ULONG Release();

  // S_OK on the creating thread, RPC_E_WRONG_THREAD elsewhere.
  HRESULT CheckThread() const;
  n_qelm_dll* service() { return service_.get(); }
  In_zanv_dll* interface() { return reinterpret_cast<In_zanv_dll*>(&iface_); }

  // The transaction server's notifications, under the activation lock.
  HRESULT Activate();
  void Deactivate();
  BOOL CanBePooled();

 private:
  AutomationObject();
  ~AutomationObject();

  ObjectInterface iface_;
  ControlInterface control_;
  std::atomic<ULONG> refs_{1};
  ThreadClaim claim_;
  std::unique_ptr<n_qelm_dll> service_;
};

// The interface table of In_zanv_dll (member_stubs.cpp).
const In_zanv_dllVtbl& ObjectVtbl();
// IDispatch's late binding and the type information (late_binding.cpp).
ITypeInfo* TypeInfo();
HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids);
HRESULT Invoke(AutomationObject& object, DISPID dispid, WORD flags, DISPPARAMS* params,
               VARIANT* result, EXCEPINFO* excep, UINT* arg_err);

// The class factory of the one class: created on first use, never freed.
IClassFactory* ClassFactory();

}  // namespace zanq::shell
