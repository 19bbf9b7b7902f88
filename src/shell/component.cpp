/*
 * Finds the path of the loaded component file, and writes and deletes the registry keys that
 * describe it to COM clients. Registration gathers its values in a table and then writes them row
 * by row. Unregistration rebuilds the same key names from the ids and deletes them from the leaves
 * upward, so a key added to one list needs its place in the other. The caller supplies the
 * registry.
 */
#include "shell/component.h"

#include <dlfcn.h>

#include <filesystem>
#include <vector>

#include "platform/com/guid.h"

namespace zanq::shell {
namespace {

// One value to write. A key may fill several rows, as InProcServer32 does with its path and its
// threading model.
struct Row {
  std::string key;
  const char* name;  // "" = default value
  std::string data;
};

}  // namespace

std::string ModulePath() {
  Dl_info info{};
  // The address of this function lies inside the component, so the loader names the component's
  // file and not the host program.
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr) {
    return "";
  }
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(info.dli_fname, ec);
  // Without an absolute path the loader's own name is returned as it stands, which may be
  // relative.
  if (ec) return info.dli_fname;
  return path.lexically_normal().string();
}

HRESULT RegisterComponent(Registry& registry, const std::string& module_path) {
  const std::string clsid = com::GuidToString(CLSID_n_zanv_dll);
  const std::string libid = com::GuidToString(LIBID_zanq_dll);
  const std::string appid = com::GuidToString(APPID_zanq_dll);
  const std::string iid = com::GuidToString(IID_In_zanv_dll);
  const std::string marshaller = com::GuidToString(CLSID_PSDispatch);
  // The folder of the file, without a trailing separator.
  std::string help_dir = std::filesystem::path(module_path).parent_path().string();
  while (help_dir.size() > 1 && help_dir.back() == '/') help_dir.pop_back();

  const std::string cls = "CLSID\\" + clsid;
  const std::string lib = "TypeLib\\" + libid + "\\" + kVersion;
  const std::string itf = "Interface\\" + iid;
  // The whole table is built before the first write, so running out of memory while building it
  // leaves the registry untouched.
  const std::vector<Row> rows = {
      {cls, "", ZANQ_PROGID_VERSIONED},
      {cls + "\\InProcServer32", "", module_path},
      {cls + "\\InProcServer32", "ThreadingModel", kThreadingModel},
      {cls, "AppID", appid},
      {cls, "ServiceClass", kServiceClass},
      {cls + "\\ProgID", "", ZANQ_PROGID_VERSIONED},
      {cls + "\\VersionIndependentProgID", "", ZANQ_PROGID},
      // The class has a dual interface.
      {cls + "\\Programmable", "", " "},
      {cls + "\\TypeLib", "", libid},
      {ZANQ_PROGID_VERSIONED, "", kServiceClass},
      {std::string(ZANQ_PROGID_VERSIONED) + "\\CLSID", "", clsid},
      {ZANQ_PROGID, "", kServiceClass},
      {std::string(ZANQ_PROGID) + "\\CLSID", "", clsid},
      {std::string(ZANQ_PROGID) + "\\CurVer", "", ZANQ_PROGID_VERSIONED},
      {"TypeLib\\" + libid, "", ""},
      {lib, "", kTypeLibDescription},
      {lib + "\\FLAGS", "", "0"},
      {lib + "\\HELPDIR", "", help_dir},
      // The type information is part of the component file itself.
      {lib + "\\0\\WIN32", "", module_path},
      {"AppID\\" + appid, "", kAppIdDescription},
      {itf, "", kInterfaceName},
      {itf + "\\ProxyStubClsid", "", marshaller},
      {itf + "\\ProxyStubClsid32", "", marshaller},
      {itf + "\\TypeLib", "", libid},
      {itf + "\\TypeLib", "Version", kVersion},
  };
  for (const Row& row : rows) {
    long rc = registry.SetValue(row.key, row.name, row.data);
    // The first failure ends the run. A repeated call starts again at the first row, not where
    // this one stopped.
    if (rc != Registry::kOk) return ZANQ_HRESULT_FROM_WIN32(rc);
  }
  return S_OK;
}

HRESULT UnregisterComponent(Registry& registry) {
  const std::string clsid = com::GuidToString(CLSID_n_zanv_dll);
  const std::string libid = com::GuidToString(LIBID_zanq_dll);
  const std::string appid = com::GuidToString(APPID_zanq_dll);
  const std::string iid = com::GuidToString(IID_In_zanv_dll);

  // A key that is already gone is what unregistering wants.
  auto remove = [&](const std::string& key) {
    long rc = registry.DeleteKey(key);
    return rc == Registry::kNotFound ? Registry::kOk : rc;
  };

  // The interface keys: a failure here does not stop the rest.
  HRESULT interface_failure = S_OK;
  const std::string itf = "Interface\\" + iid;
  // The three subkeys come before the interface key that holds them.
  for (const std::string& key :
       {itf + "\\ProxyStubClsid", itf + "\\ProxyStubClsid32", itf + "\\TypeLib", itf}) {
    long rc = remove(key);
    // Only the first failure is kept; a later one does not replace it.
    if (rc != Registry::kOk && interface_failure == S_OK) {
      interface_failure = ZANQ_HRESULT_FROM_WIN32(rc);
    }
  }

  const std::string app = "AppID\\" + appid;
  const std::string lib = "TypeLib\\" + libid;
  const std::string ver = lib + "\\" + kVersion;
  const std::string cls = "CLSID\\" + clsid;
  const std::string progid = ZANQ_PROGID;
  const std::string versioned = ZANQ_PROGID_VERSIONED;
  // Keys an installer may have added; their deletion's result does not
  // matter (they must go before their parent can).
  (void)remove(app + "\\LibrarySearchPath");
  (void)remove(app + "\\LibraryDirectory");
  struct Key {
    std::string path;
    bool checked = true;  // false: an installer's key, its result ignored
  };
  // The order matters: each key follows its own subkeys, as CLSID\{id}\TypeLib comes before
  // CLSID\{id}. A new subkey belongs above its parent.
  const std::vector<Key> keys = {
      {app},
      {ver + "\\0\\Win32"},
      {ver + "\\0"},
      {ver + "\\FLAGS"},
      {ver + "\\HELPDIR"},
      {ver},
      {lib},
      {cls + "\\InProcServer32"},
      {cls + "\\LibrarySearchPath", false},
      {cls + "\\ProgID"},
      {cls + "\\VersionIndependentProgID"},
      {cls + "\\Programmable"},
      {cls + "\\TypeLib"},
      {cls},
      {versioned + "\\CLSID"},
      {versioned},
      {progid + "\\CLSID"},
      {progid + "\\CurVer"},
      {progid},
  };
  for (const Key& key : keys) {
    long rc = remove(key.path);
    // This returns at once, so an interface failure noted earlier is reported only when no checked
    // key fails here.
    if (rc != Registry::kOk && key.checked) return ZANQ_HRESULT_FROM_WIN32(rc);
  }
  return interface_failure;
}

}  // namespace zanq::shell
