#pragma once
// The component's identity and its registration: the one class, its
// interface, type library and application ids, the ProgIDs, and the keys
// that registration writes below HKEY_CLASSES_ROOT (platform/registry).

#include <string>

#include "platform/registry/registry.h"
#include "zanq/zanq_com.h"

namespace zanq::shell {

inline constexpr const char* kModuleName = "zanq_dll";
inline constexpr const char* kServiceClass = "n_qelm_dll";
inline constexpr const char* kInterfaceName = "In_zanv_dll";
inline constexpr const char* kClassName = "CoClass_n_zanv_dll";
inline constexpr const char* kVersion = "1.0";
inline constexpr const char* kTypeLibDescription = "Generated typelib for: zanq_dll.dll";
inline constexpr const char* kAppIdDescription = "Component Server: zanq_dll.dll";
inline constexpr const char* kThreadingModel = "Apartment";

// The full path of the loaded component file (from the dynamic loader, so
// as long as the file system allows); "" when it cannot be told.
std::string ModulePath();

// Writes the registration rows for the component file `module_path`, in
// order. Stops at the first write that fails and returns it as a negative
// HRESULT (the rows written before it stay); S_OK when all were written.
HRESULT RegisterComponent(Registry& registry, const std::string& module_path);
// Deletes the registration, leaf keys first. A key that is already gone
// counts as deleted, so unregistering twice is harmless. Returns the first
// other failure as a negative HRESULT; after a failure past the interface
// keys the remaining keys stay.
HRESULT UnregisterComponent(Registry& registry);

}  // namespace zanq::shell
