/*
 * Stores keys and string values as a tree, and keeps that tree in a text file shared by processes.
 * Tree calls split the path with SplitPath, then walk down from a nameless root, matching names
 * with SameName. FileRegistry holds no tree between calls: a write locks, loads, changes,
 * serializes and renames, while a read loads a fresh tree and looks in it. The lock is on a file
 * of its own because the rename replaces the data file, and a lock on the old one would no longer
 * guard the new.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace zanq {

// ---- RegistryTree -------------------------------------------------------

struct RegistryTree::Node {
  // Empty only in the root, since SplitPath refuses empty names for the others.
  std::string name;
  // Vectors keep creation order, so a load and save does not reorder the file. The default value
  // has the name "".
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::unique_ptr<Node>> children;
};

namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    // Only A to Z are folded ('A' 65 + 32 = 'a' 97); bytes of non-ASCII letters must match
    // exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The names of a key path; false for an empty path, an empty name or a
// control character (which the text form could not carry).
bool SplitPath(std::string_view path, std::vector<std::string_view>* names) {
  names->clear();
  if (path.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t end = path.find('\\', start);
    // The views point into the caller's path, which must outlive them. For "A\" the second round
    // starts at the end, yields an empty name and is refused, so a trailing backslash is invalid.
    std::string_view name = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (name.empty()) return false;
    for (char c : name) {
      if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    names->push_back(name);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Must stay the inverse of Unescape. A raw line break would split the value, since Parse cuts the
// text into lines before it looks at quotes.
void Escape(std::string_view text, std::string* out) {
  out->push_back('"');
  for (char c : text) {
    switch (c) {
      case '\\':
        *out += "\\\\";
        break;
      case '"':
        *out += "\\\"";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      default:
        out->push_back(c);
    }
  }
  out->push_back('"');
}

// Reads a quoted text at `pos`; false when it is not one.
bool Unescape(std::string_view line, size_t* pos, std::string* out) {
  // On success *pos moves just past the closing quote, where the caller goes on reading; on
  // failure it stays put, though *out may hold a partial text.
  out->clear();
  size_t i = *pos;
  if (i >= line.size() || line[i] != '"') return false;
  for (++i; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (++i >= line.size()) return false;
    switch (line[i]) {
      case '\\':
        out->push_back('\\');
        break;
      case '"':
        out->push_back('"');
        break;
      case 'n':
        out->push_back('\n');
        break;
      case 'r':
        out->push_back('\r');
        break;
      case 't':
        out->push_back('\t');
        break;
      default:
        // An unknown escape fails the whole text instead of being kept as written.
        return false;
    }
  }
  return false;
}

// Starts with a semicolon, so Parse skips it as a comment.
constexpr std::string_view kHeader = "; zanq registry: HKEY_CLASSES_ROOT";

}  // namespace

RegistryTree::RegistryTree() : root_(std::make_unique<Node>()) {}
// Defined here, where Node is complete, as unique_ptr needs that to delete it. A moved-from tree
// has a null root and must be assigned a new tree before further use.
RegistryTree::~RegistryTree() = default;
RegistryTree::RegistryTree(RegistryTree&&) noexcept = default;
RegistryTree& RegistryTree::operator=(RegistryTree&&) noexcept = default;

// Walks down and creates what is missing. Siblings never share a name under SameName, because a
// node is added only after the search found none; that is why the loop needs no early exit.
RegistryTree::Node* RegistryTree::EnsureKey(const std::vector<std::string_view>& names) {
  Node* node = root_.get();
  for (std::string_view n : names) {
    Node* next = nullptr;
    for (auto& child : node->children) {
      if (SameName(child->name, n)) next = child.get();
    }
    if (next == nullptr) {
      node->children.push_back(std::make_unique<Node>());
      next = node->children.back().get();
      next->name = std::string(n);
    }
    node = next;
  }
  return node;
}

long RegistryTree::SetValue(std::string_view key, std::string_view name, std::string_view data) {
  std::vector<std::string_view> names;
  // Checked before EnsureKey, so a bad path leaves no half-created keys behind.
  if (!SplitPath(key, &names)) return kInvalidName;
  Node* node = EnsureKey(names);
  for (auto& [value_name, value_data] : node->values) {
    if (SameName(value_name, name)) {
      // Only the data changes; the name keeps the case it was first stored with.
      value_data = std::string(data);
      return kOk;
    }
  }
  node->values.emplace_back(std::string(name), std::string(data));
  return kOk;
}

long RegistryTree::DeleteKey(std::string_view key) {
  std::vector<std::string_view> names;
  if (!SplitPath(key, &names)) return kInvalidName;
  Node* parent = nullptr;
  Node* node = root_.get();
  for (std::string_view n : names) {
    Node* next = nullptr;
    for (auto& child : node->children) {
      if (SameName(child->name, n)) next = child.get();
    }
    if (next == nullptr) return kNotFound;
    parent = node;
    node = next;
  }
  if (!node->children.empty()) return kAccessDenied;
  // SplitPath gives at least one name, so the loop ran and parent is not null; the root itself can
  // never be deleted.
  auto& siblings = parent->children;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (it->get() == node) {
      siblings.erase(it);
      break;
    }
  }
  return kOk;
}

long RegistryTree::GetValue(std::string_view key, std::string_view name, std::string* data) {
  std::vector<std::string_view> names;
  if (!SplitPath(key, &names)) return kInvalidName;
  const Node* node = root_.get();
  for (std::string_view n : names) {
    const Node* next = nullptr;
    for (const auto& child : node->children) {
      if (SameName(child->name, n)) next = child.get();
    }
    if (next == nullptr) return kNotFound;
    node = next;
  }
  for (const auto& [value_name, value_data] : node->values) {
    if (SameName(value_name, name)) {
      *data = value_data;
      return kOk;
    }
  }
  // Reached with *data untouched, as it is written only on a match.
  return kNotFound;
}

bool RegistryTree::HasKey(std::string_view key) const {
  std::vector<std::string_view> names;
  if (!SplitPath(key, &names)) return false;
  const Node* node = root_.get();
  for (std::string_view n : names) {
    const Node* next = nullptr;
    for (const auto& child : node->children) {
      if (SameName(child->name, n)) next = child.get();
    }
    if (next == nullptr) return false;
    node = next;
  }
  return true;
}

std::vector<RegistryTree::KeyRows> RegistryTree::Rows() const {
  std::vector<KeyRows> rows;
  struct Walk {
    static void Visit(const Node& node, const std::string& path, std::vector<KeyRows>* rows) {
      for (const auto& child : node.children) {
        std::string child_path = path.empty() ? child->name : path + "\\" + child->name;
        // Pushed before the recursion, which puts parents ahead of their children. The root gets
        // no row of its own.
        rows->push_back({child_path, child->values});
        Visit(*child, child_path, rows);
      }
    }
  };
  Walk::Visit(*root_, "", &rows);
  return rows;
}

std::string RegistryTree::Serialize() const {
  std::string out(kHeader);
  out += "\n";
  for (const KeyRows& row : Rows()) {
    // Written even for a key without values, so that the key survives a save and load.
    out += "\n[" + row.path + "]\n";
    for (const auto& [name, data] : row.values) {
      if (name.empty()) {
        out += "@";
      } else {
        Escape(name, &out);
      }
      out += "=";
      Escape(data, &out);
      out += "\n";
    }
  }
  return out;
}

bool RegistryTree::Parse(std::string_view text, std::string* error) {
  // Filled apart and moved into *this only at the end, so a failed parse leaves the current tree
  // as it was.
  RegistryTree parsed;
  std::string key;
  size_t line_no = 0;
  size_t start = 0;
  // A text ending in a line break gives one last empty line at start == size, which is skipped;
  // start then becomes size + 1 and ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    auto fail = [&](const char* what) {
      *error = "line " + std::to_string(line_no) + ": " + what;
      return false;
    };
    if (line.front() == '[') {
      // A lone [ fails here too, as it is also the last character, so size() - 2 below cannot wrap
      // around.
      if (line.back() != ']') return fail("a key line must end with ]");
      key = std::string(line.substr(1, line.size() - 2));
      std::vector<std::string_view> names;
      if (!SplitPath(key, &names)) return fail("not a key path");
      parsed.EnsureKey(names);  // a key without values exists too
      continue;
    }
    // SplitPath refused empty paths, so key is empty only before the first section.
    if (key.empty()) return fail("a value before the first key");
    std::string name;
    size_t pos = 0;
    if (line.front() == '@') {
      pos = 1;
    } else if (!Unescape(line, &pos, &name)) {
      return fail("a value name must be @ or a quoted text");
    }
    if (pos >= line.size() || line[pos] != '=') return fail("= expected after the value name");
    ++pos;
    std::string data;
    // Anything after the closing quote, even a blank, is an error.
    if (!Unescape(line, &pos, &data) || pos != line.size()) {
      return fail("the value must be one quoted text");
    }
    (void)parsed.SetValue(key, name, data);
  }
  *this = std::move(parsed);
  return true;
}

// ---- FileRegistry -------------------------------------------------------

namespace {

long ErrnoStatus(int err, long otherwise) {
  // Missing permission and a read-only file system both become access denied; other errors take
  // the caller's read or write code.
  if (err == EACCES || err == EPERM || err == EROFS) return Registry::kAccessDenied;
  return otherwise;
}

// An flock held for the life of the object.
class FileLock {
 public:
  FileLock(const std::filesystem::path& file, bool exclusive) {
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A reader without write permission can still take the shared lock on an existing file.
    if (fd_ < 0 && !exclusive) fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      status_ = ErrnoStatus(errno, Registry::kWriteFault);
      return;
    }
    int rc;
    do {
      // Blocks until conflicting holders let go; a signal may interrupt the wait, which then
      // starts over.
      rc = ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) status_ = Registry::kWriteFault;
  }
  ~FileLock() {
    // Closing the descriptor releases the flock, so no explicit unlock is needed.
    if (fd_ >= 0) ::close(fd_);
  }
  long status() const { return status_; }

 private:
  int fd_ = -1;
  long status_ = Registry::kOk;
};

bool ReadAll(int fd, std::string* out) {
  char buf[8192];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take only part: if 60 of 100 bytes go out, the next round sends the other 40.
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

FileRegistry::FileRegistry(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path FileRegistry::DefaultFolder() {
  if (const char* v = std::getenv("ZANQ_REGISTRY"); v != nullptr && *v != '\0') return v;
  // A relative path is ignored here and the search goes on to HOME.
  if (const char* v = std::getenv("XDG_DATA_HOME"); v != nullptr && *v == '/') {
    return std::filesystem::path(v) / "zanq" / "registry";
  }
  if (const char* v = std::getenv("HOME"); v != nullptr && *v != '\0') {
    return std::filesystem::path(v) / ".local" / "share" / "zanq" / "registry";
  }
  return std::filesystem::path(".zanq-registry");
}

long FileRegistry::Load(RegistryTree* tree) {
  int fd = ::open(file().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // The tree stays as passed in, which is empty for the callers here.
    if (errno == ENOENT) return kOk;  // nothing registered yet
    return ErrnoStatus(errno, kReadFault);
  }
  std::string text;
  bool read = ReadAll(fd, &text);
  ::close(fd);
  if (!read) return kReadFault;
  std::string error;
  if (!tree->Parse(text, &error)) return kCorrupt;
  return kOk;
}

template <typename Change>
long FileRegistry::Modify(Change&& change) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) return ErrnoStatus(ec.value(), kWriteFault);
  // Held until return, past the rename. Locking after Load would let two processes start from the
  // same tree, and the later rename would drop the other's change.
  FileLock lock(folder_ / "classes_root.lock", true);
  if (lock.status() != kOk) return lock.status();
  RegistryTree tree;
  if (long rc = Load(&tree); rc != kOk) return rc;
  // A failed change, such as deleting a key with subkeys, returns before any file is written.
  if (long rc = change(tree); rc != kOk) return rc;
  // In the same folder, since rename cannot cross file systems; the process id keeps the names of
  // different processes apart.
  const std::filesystem::path temp =
      folder_ / ("classes_root.reg.new." + std::to_string(::getpid()));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return ErrnoStatus(errno, kWriteFault);
  // The data is flushed before the rename, so a crash should not leave the final name on a partly
  // written file.
  bool written = WriteAll(fd, tree.Serialize()) && ::fsync(fd) == 0;
  // close comes first in the condition so that it runs even after a failed write.
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temp.c_str(), file().c_str()) != 0) {
    // Saved now because unlink may overwrite errno.
    const int err = errno;
    ::unlink(temp.c_str());
    return ErrnoStatus(err, kWriteFault);
  }
  return kOk;
}

long FileRegistry::SetValue(std::string_view key, std::string_view name, std::string_view data) {
  return Modify([&](RegistryTree& tree) { return tree.SetValue(key, name, data); });
}

long FileRegistry::DeleteKey(std::string_view key) {
  return Modify([&](RegistryTree& tree) { return tree.DeleteKey(key); });
}

long FileRegistry::GetValue(std::string_view key, std::string_view name, std::string* data) {
  // Without a lock file no Modify has got as far as locking here, so the read goes ahead unlocked
  // and creates neither folder nor lock file. If there is no data file either, a valid key gives
  // kNotFound.
  if (!std::filesystem::exists(folder_ / "classes_root.lock")) {
    RegistryTree tree;
    if (long rc = Load(&tree); rc != kOk) return rc;
    return tree.GetValue(key, name, data);
  }
  FileLock lock(folder_ / "classes_root.lock", false);
  if (lock.status() != kOk) return lock.status();
  RegistryTree tree;
  if (long rc = Load(&tree); rc != kOk) return rc;
  return tree.GetValue(key, name, data);
}

}  // namespace zanq
