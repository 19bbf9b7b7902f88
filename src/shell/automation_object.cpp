/*
 * Creates the automation objects, counts their references, hands out their two interfaces and
 * supplies the class factory that clients create them through. The factory takes the creation
 * lock; Create then claims the thread's context, builds the service object on it and queries the
 * new object for the client. Each interface pointer leads back to its object through the owner
 * field behind the table pointer, so both share one count and one identity. The last Release
 * deletes the object, which gives its context claim back.
 */
#include "shell/automation_object.h"

#include <mutex>
#include <new>

#include "platform/com/guid.h"

namespace zanq::shell {
namespace {

// The activation lock: the transaction server's notifications of all
// objects, one at a time.
std::timed_mutex& ActivationLock() {
  static std::timed_mutex lock;
  return lock;
}

HRESULT ControlQueryInterface(IObjectControl* self, REFIID riid, void** ppv);
ULONG ControlAddRef(IObjectControl* self);
ULONG ControlRelease(IObjectControl* self);

AutomationObject* Owner(IObjectControl* self) {
  // The cast holds only for the address of an object's control_, where the owner follows the table
  // pointer. A bare IObjectControl would have no owner to read.
  return reinterpret_cast<ControlInterface*>(self)->owner;
}

HRESULT ControlActivate(IObjectControl* self) { return Owner(self)->Activate(); }
void ControlDeactivate(IObjectControl* self) { Owner(self)->Deactivate(); }
BOOL ControlCanBePooled(IObjectControl* self) { return Owner(self)->CanBePooled(); }

// The companion shares the object's reference count; its QueryInterface is
// the object's, so both answer the same identity.
HRESULT ControlQueryInterface(IObjectControl* self, REFIID riid, void** ppv) {
  return Owner(self)->QueryInterface(riid, ppv);
}
ULONG ControlAddRef(IObjectControl* self) { return Owner(self)->AddRef(); }
ULONG ControlRelease(IObjectControl* self) { return Owner(self)->Release(); }

const IObjectControlVtbl kControlVtbl = {
    .QueryInterface = &ControlQueryInterface,
    .AddRef = &ControlAddRef,
    .Release = &ControlRelease,
    .Activate = &ControlActivate,
    .Deactivate = &ControlDeactivate,
    .CanBePooled = &ControlCanBePooled,
};

}  // namespace

// The object is counted before any step of Create can fail, so the destructor's DropObjectCount
// has its match even for a partly built object.
AutomationObject::AutomationObject() : iface_{&ObjectVtbl(), this}, control_{&kControlVtbl, this} {
  AddObjectCount();
}

AutomationObject::~AutomationObject() {
  // The service object was built on the claimed context, so it must go before the claim is
  // released.
  service_.reset();  // the service object's destructor touches nothing
  // Create can fail before a context was claimed; then there is nothing to give back.
  if (claim_.context) ReleaseThreadContext(claim_);
  DropObjectCount();
}

HRESULT AutomationObject::Create(REFIID riid, void** ppv) {
  AutomationObject* object = new (std::nothrow) AutomationObject();
  if (object == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = ClaimThreadContext(&object->claim_);
  if (hr == S_OK) {
    // No exception may cross the binary interface to the client, so any failure to build the
    // service object becomes a result code.
    try {
      object->service_ = std::make_unique<n_qelm_dll>(*object->claim_.context);
    } catch (...) {
      hr = ZANQ_E_NEW_INSTANCE;
    }
  }
  // On success the count goes from 1 to 2 here and back to 1 below. For an unknown riid it stays
  // 1, and the Release below deletes the object.
  if (hr == S_OK) hr = object->QueryInterface(riid, ppv);
  // Drops the creation reference: on success the client's reference keeps
  // the object, on failure this destroys the partly built object.
  object->Release();
  return hr;
}

AutomationObject* AutomationObject::From(In_zanv_dll* itf) {
  if (itf == nullptr) return nullptr;
  return reinterpret_cast<ObjectInterface*>(itf)->owner;
}

HRESULT AutomationObject::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == nullptr) {
    *ppv = nullptr;
    return E_INVALIDARG;
  }
  if (com::SameGuid(*riid, IID_In_zanv_dll) || com::SameGuid(*riid, IID_IDispatch) ||
      com::SameGuid(*riid, IID_IUnknown)) {
    *ppv = &iface_;
  } else if (com::SameGuid(*riid, IID_IObjectControl)) {
    *ppv = &control_;
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG AutomationObject::AddRef() { return refs_.fetch_add(1) + 1; }

ULONG AutomationObject::Release() {
  ULONG left = refs_.fetch_sub(1) - 1;
  // The count is already in a local, so the return does not touch the deleted object.
  if (left == 0) delete this;
  return left;
}

HRESULT AutomationObject::CheckThread() const {
  return claim_.thread_id == CurrentThreadId() ? S_OK : RPC_E_WRONG_THREAD;
}

HRESULT AutomationObject::Activate() {
  // The wait is bounded: when it runs out, the service object is not activated and the caller gets
  // E_FAIL.
  std::unique_lock<std::timed_mutex> hold(ActivationLock(), kLockWait);
  if (!hold.owns_lock()) return E_FAIL;
  service_->activate();
  return S_OK;
}

void AutomationObject::Deactivate() {
  // No result to fail with: wait as long as it takes.
  std::lock_guard<std::timed_mutex> hold(ActivationLock());
  service_->deactivate();
}

BOOL AutomationObject::CanBePooled() {
  std::unique_lock<std::timed_mutex> hold(ActivationLock(), kLockWait);
  // The service object has no pooling hook: objects are never pooled.
  return 0;
}

// ---- Class factory -------------------------------------------------------

namespace {

HRESULT FactoryQueryInterface(IClassFactory* self, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid != nullptr &&
      (com::SameGuid(*riid, IID_IUnknown) || com::SameGuid(*riid, IID_IClassFactory))) {
    *ppv = self;
    self->lpVtbl->AddRef(self);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// The factory lives as long as the process: its count only counts.
std::atomic<ULONG> factory_refs{1};
ULONG FactoryAddRef(IClassFactory*) { return factory_refs.fetch_add(1) + 1; }
ULONG FactoryRelease(IClassFactory*) {
  ULONG current = factory_refs.load();
  // The count never falls below 1: at 3 the release stores 2 and returns 2, at 1 it changes
  // nothing and returns 1. A failed exchange reloads current, so the bound is tested again before
  // the next try.
  while (current > 1 && !factory_refs.compare_exchange_weak(current, current - 1)) {
  }
  return current > 1 ? current - 1 : 1;
}

HRESULT FactoryCreateInstance(IClassFactory*, IUnknown* outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // Held until Create returns, as Create requires.
  std::unique_lock<std::recursive_timed_mutex> hold(CreationLock(), kLockWait);
  if (!hold.owns_lock()) return ZANQ_E_CONTEXT_TABLE;
  return AutomationObject::Create(riid, ppv);
}

HRESULT FactoryLockServer(IClassFactory*, BOOL lock) {
  return ChangeServerLocks(lock != 0) ? S_OK : E_FAIL;
}

const IClassFactoryVtbl kFactoryVtbl = {
    .QueryInterface = &FactoryQueryInterface,
    .AddRef = &FactoryAddRef,
    .Release = &FactoryRelease,
    .CreateInstance = &FactoryCreateInstance,
    .LockServer = &FactoryLockServer,
};

}  // namespace

IClassFactory* ClassFactory() {
  // A static local is initialised once even when several threads arrive together, and its address
  // stays valid for each client.
  static IClassFactory factory{&kFactoryVtbl};
  return &factory;
}

}  // namespace zanq::shell
