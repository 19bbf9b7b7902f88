// zanq register, zanq unregister, zanq registry lookup.

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "cli_commands.h"
#include "cli_support.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "zanq/zanq_com.h"

namespace zanq::cli {
namespace {

// The component beside this program (the build folder), or in the lib
// folder next to its bin folder; otherwise the name alone, which the loader
// looks up in the system's library folders (an installed package).
std::string DefaultLibrary() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path dir = exe.parent_path();
    for (const std::filesystem::path& candidate :
         {dir / "libzanq_dll.so", dir.parent_path() / "lib" / "libzanq_dll.so"}) {
      if (std::filesystem::exists(candidate, ec)) return candidate.string();
    }
  }
  return "libzanq_dll.so";
}

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// Loads the component and calls one of its registration entries.
int CallEntry(const RegisterOptions& options, const char* entry, const char* command) {
  std::string path = options.library.empty() ? DefaultLibrary() : options.library;
  // A path with a folder is made absolute, so the component records where
  // it really is.
  if (path.find('/') != std::string::npos) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (!ec) path = absolute.lexically_normal().string();
  }
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::cerr << "zanq " << command << ": cannot load " << path << ": " << dlerror() << "\n";
    return kExitUnreachable;
  }
  auto function = reinterpret_cast<PFN_DllRegisterServer>(dlsym(library, entry));
  if (function == nullptr) {
    std::cerr << "zanq " << command << ": " << path << " has no " << entry << "\n";
    dlclose(library);
    return kExitUnreachable;
  }
  const HRESULT hr = function();
  dlclose(library);
  const std::string folder = FileRegistry::DefaultFolder().string();
  if (hr < 0) {
    std::cerr << "zanq " << command << ": " << entry << " failed with " << Hex(hr) << " (registry "
              << folder << ")\n";
    return 1;
  }
  if (std::string(command) == "register") {
    // The path the component recorded for itself, as the loader found it.
    std::string recorded = path;
    FileRegistry registry(FileRegistry::DefaultFolder());
    (void)registry.GetValue("CLSID\\" + com::GuidToString(CLSID_n_zanv_dll) + "\\InProcServer32",
                            "", &recorded);
    std::cout << "registered " << recorded << " (registry " << folder << ")\n";
  } else {
    std::cout << "unregistered " << path << " (registry " << folder << ")\n";
  }
  return kExitDone;
}

}  // namespace

int RunRegister(const RegisterOptions& options) {
  return CallEntry(options, "DllRegisterServer", "register");
}

int RunUnregister(const RegisterOptions& options) {
  return CallEntry(options, "DllUnregisterServer", "unregister");
}

int RunRegistryLookup(const LookupOptions& options) {
  FileRegistry registry(FileRegistry::DefaultFolder());
  std::string clsid;
  long rc = registry.GetValue(options.progid + "\\CLSID", "", &clsid);
  if (rc != Registry::kOk) {
    std::cerr << "zanq registry lookup: " << options.progid << " is not registered (registry "
              << registry.folder().string() << ", status " << rc << ")\n";
    return kExitRefused;
  }
  std::string server;
  rc = registry.GetValue("CLSID\\" + clsid + "\\InProcServer32", "", &server);
  if (rc != Registry::kOk) {
    std::cerr << "zanq registry lookup: class " << clsid << " of " << options.progid
              << " has no InProcServer32 (status " << rc << ")\n";
    return kExitRefused;
  }
  std::string model;
  (void)registry.GetValue("CLSID\\" + clsid + "\\InProcServer32", "ThreadingModel", &model);
  std::cout << "CLSID " << clsid << "\n"
            << "InProcServer32 " << server << "\n"
            << "ThreadingModel " << model << "\n";
  return kExitDone;
}

}  // namespace zanq::cli
