#pragma once
// The registry stand-in: the keys below HKEY_CLASSES_ROOT that component
// registration writes and clients read to find a class.
//
// A key is a path of names separated by backslashes ("CLSID\{...}\ProgID");
// names compare without regard to ASCII case and keep the case they were
// created with. A key holds string values (REG_SZ), the default value under
// the empty name. Results are Win32 status codes, as the registry calls
// give them: 0 success, kNotFound for a missing key or value, kAccessDenied
// for a key that still has subkeys (keys are deleted leaf first) or a file
// the process may not write.
//
// Thread and process rules: FileRegistry reads and rewrites its file under
// a file lock, each call on its own, so concurrent processes see whole
// states only.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zanq {

class Registry {
 public:
  static constexpr long kOk = 0;
  static constexpr long kNotFound = 2;      // ERROR_FILE_NOT_FOUND
  static constexpr long kAccessDenied = 5;  // ERROR_ACCESS_DENIED
  static constexpr long kInvalidName = 87;  // ERROR_INVALID_PARAMETER
  static constexpr long kWriteFault = 29;   // ERROR_WRITE_FAULT
  static constexpr long kReadFault = 30;    // ERROR_READ_FAULT
  static constexpr long kCorrupt = 1009;    // ERROR_BADDB

  virtual ~Registry() = default;
  // Creates the key (and the keys above it) when missing, then sets value
  // `name` ("" = the default value) to `data`.
  virtual long SetValue(std::string_view key, std::string_view name, std::string_view data) = 0;
  // Deletes a key without subkeys, with its values.
  virtual long DeleteKey(std::string_view key) = 0;
  virtual long GetValue(std::string_view key, std::string_view name, std::string* data) = 0;
};

// The registry as a tree in memory, with its text form. The text form is
// one section per key, in the layout of the system's registry export files:
//   [CLSID\{4E74E9E2-...}]
//   @="PB80.n_zanv_dll.1.0"
//   "ThreadingModel"="Apartment"
// Within quotes a backslash escapes \, ", and n, r, t stand for the line
// breaks and the tab.
class RegistryTree : public Registry {
 public:
  RegistryTree();
  ~RegistryTree() override;
  RegistryTree(RegistryTree&&) noexcept;
  RegistryTree& operator=(RegistryTree&&) noexcept;

  long SetValue(std::string_view key, std::string_view name, std::string_view data) override;
  long DeleteKey(std::string_view key) override;
  long GetValue(std::string_view key, std::string_view name, std::string* data) override;
  bool HasKey(std::string_view key) const;
  // Every key with its values, parents before children.
  struct KeyRows {
    std::string path;
    std::vector<std::pair<std::string, std::string>> values;
  };
  std::vector<KeyRows> Rows() const;

  std::string Serialize() const;
  // false with `error` set when the text is not a registry text.
  [[nodiscard]] bool Parse(std::string_view text, std::string* error);

 private:
  struct Node;
  Node* EnsureKey(const std::vector<std::string_view>& names);
  std::unique_ptr<Node> root_;
};

class FileRegistry : public Registry {
 public:
  // The registry kept in `folder` (created on the first write).
  explicit FileRegistry(std::filesystem::path folder);
  // ZANQ_REGISTRY when set, else the user's data folder:
  // $XDG_DATA_HOME/zanq/registry or ~/.local/share/zanq/registry.
  static std::filesystem::path DefaultFolder();

  long SetValue(std::string_view key, std::string_view name, std::string_view data) override;
  long DeleteKey(std::string_view key) override;
  long GetValue(std::string_view key, std::string_view name, std::string* data) override;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path file() const { return folder_ / "classes_root.reg"; }

 private:
  // Runs `change` on the current tree under the exclusive lock and writes
  // the tree back (atomically: a new file renamed over the old one) when it
  // returned 0.
  template <typename Change>
  long Modify(Change&& change);
  long Load(RegistryTree* tree);

  std::filesystem::path folder_;
};

}  // namespace zanq
