/*
 * Reads and changes single entries of an INI file by scanning its lines as raw bytes. Both
 * directions share ReadFile, SplitLines, ParseLine and NameEquals, so a write finds the same entry
 * a read would return. Reads go through Lookup, which stops at the first match. Writes go through
 * Store, which checks the names, rebuilds the whole text in memory under a mutex and hands it to
 * ReplaceFile. The *String entry points differ from the *Bytes ones only in converting text before
 * and after these two calls.
 */
#include "platform/text/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/text/codepage.h"

namespace zanq {

namespace {

// Line ends are not blanks here; SplitLines has already taken them off.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Names compare without regard to ASCII case. In a double-byte page a byte
// above 0x7F starts a two-byte character whose second byte may look like an
// ASCII letter; such pairs compare exactly so that two different characters
// never fold together.
bool NameEquals(std::string_view a, std::string_view b, bool double_byte) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // In a double-byte page, the bytes 83 41 and 83 61 (hex) stay different, although 41 and 61
    // alone would fold to the same letter.
    if (double_byte && static_cast<unsigned char>(a[i]) >= 0x80) {
      if (a[i] != b[i]) return false;
      // A high byte at the very end has no partner and is compared alone.
      if (i + 1 < a.size()) {
        ++i;
        if (a[i] != b[i]) return false;
      }
      continue;
    }
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// Any page name other than the two UTF-8 spellings selects pairwise comparison. In UTF-8 every
// byte of a multi-byte character is above 0x7F, so folding ASCII letters cannot touch one.
bool DoubleBytePage() {
  std::string page = AnsiCodePage();
  for (char& c : page) c = Fold(c);
  return page != "utf-8" && page != "utf8";
}

// Whole-file read; nullopt when the file cannot be opened or read.
std::optional<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

// The views point into `data`, which must outlive them and stay unchanged. "a\r\nb\n" gives "a"
// and "b": a final line end adds no empty line, and empty data gives no lines.
std::vector<std::string_view> SplitLines(std::string_view data) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < data.size()) {
    size_t nl = data.find('\n', start);
    size_t end = nl == std::string_view::npos ? data.size() : nl;
    std::string_view line = data.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// What a line is, seen by the profile functions.
struct Parsed {
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed
};

// Blank lines, ';' comments and lines without '=' come back as kOther, with empty name and value.
// `first` marks the file's first line, where a byte order mark would otherwise hide a '[' behind
// it.
Parsed ParseLine(std::string_view line, bool first) {
  if (first && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);  // UTF-8 mark
  std::string_view t = Trim(line);
  Parsed p;
  if (t.empty() || t.front() == ';') return p;
  if (t.front() == '[') {
    // For "[ab]" the bracket is at 3, so the name is 2 characters from position 1. Without a
    // closing bracket the name runs to the end of the line.
    size_t close = t.find(']');
    p.kind = Parsed::kSection;
    p.name =
        Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return p;
  }
  // The first '=' splits the line, so "a=b=c" is key "a" with value "b=c".
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return p;
  p.kind = Parsed::kKey;
  p.name = Trim(t.substr(0, eq));
  p.value = Trim(t.substr(eq + 1));
  return p;
}

// Strips one matching pair only. The size check keeps a lone quote, which is its own first and
// last character, from counting as a pair.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

std::optional<std::string> Lookup(std::string_view path, std::string_view section,
                                  std::string_view key) {
  auto data = ReadFile(std::string(path));
  if (!data) return std::nullopt;
  section = Trim(section);
  key = Trim(key);
  const bool dbcs = DoubleBytePage();
  // Keys above the first section header never match. A repeated section is searched too, since
  // each matching header turns this on again.
  bool in_section = false;
  std::vector<std::string_view> lines = SplitLines(*data);
  for (size_t i = 0; i < lines.size(); ++i) {
    Parsed p = ParseLine(lines[i], i == 0);
    if (p.kind == Parsed::kSection) {
      in_section = NameEquals(p.name, section, dbcs);
    } else if (p.kind == Parsed::kKey && in_section && NameEquals(p.name, key, dbcs)) {
      // Copied into a string because the view points into the local `data`.
      return std::string(Unquote(p.value));
    }
  }
  return std::nullopt;
}

// Expects section and key already trimmed, so that the tests on the first character see what
// ParseLine will see. The empty checks come first because key.front() needs at least one
// character.
Status CheckNames(std::string_view section, std::string_view key, std::string_view value) {
  auto has_break = [](std::string_view s) {
    return s.find('\n') != std::string_view::npos || s.find('\r') != std::string_view::npos;
  };
  if (section.empty()) return Status::Error("INI section name is empty");
  if (key.empty()) return Status::Error("INI key name is empty");
  if (has_break(section) || section.find(']') != std::string_view::npos) {
    return Status::Error("INI section name cannot contain ']' or a line break");
  }
  if (has_break(key) || key.find('=') != std::string_view::npos || key.front() == '[' ||
      key.front() == ';') {
    return Status::Error(
        "INI key name cannot contain '=' or a line break, nor start with '[' or ';'");
  }
  if (has_break(value)) return Status::Error("INI value cannot contain a line break");
  return Status::Ok();
}

// Writes `data` to a new file beside `path`, then renames it over `path`.
Status ReplaceFile(const std::string& path, const std::string& data) {
  std::error_code ec;
  std::filesystem::path target(path);
  // Renaming over a symbolic link would replace the link itself, so the file it leads to becomes
  // the target. The temporary file then sits in that file's directory, which keeps the rename
  // within one directory.
  if (std::filesystem::is_symlink(target, ec)) {
    auto resolved = std::filesystem::canonical(target, ec);
    if (!ec) target = resolved;
  }
  std::string tmp = target.string() + ".tmp" + std::to_string(::getpid());
  mode_t mode = 0644;
  struct stat st;
  // An existing file's permission bits are passed on to its replacement; open still applies the
  // umask.
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    return Status::Error("cannot write INI file " + path + ": " + std::strerror(errno));
  }
  // write may take only part of the data, so the loop continues from what is done.
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close and unlink can change errno.
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return Status::Error("cannot write INI file " + path + ": " + std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  // The contents are flushed before the rename, so the name does not move to data still waiting to
  // be written.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Status::Error("cannot write INI file " + path + ": " + std::strerror(err));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Status::Error("cannot write INI file " + path + ": " + std::strerror(err));
  }
  return Status::Ok();
}

std::mutex& WriteMutex() {
  static std::mutex mu;
  return mu;
}

Status Store(std::string_view path, std::string_view section, std::string_view key,
             std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  if (Status s = CheckNames(section, key, value); !s.ok()) return s;
  if (path.empty()) return Status::Error("INI file name is empty");

  // Held from the read through the rename. Otherwise two threads could start from the same old
  // text and the later rename would drop the other's change.
  std::lock_guard<std::mutex> lock(WriteMutex());
  std::string file(path);
  std::string data;
  // A missing file leaves `data` empty and ends up as a new section with one key. An existing file
  // that cannot be read is an error, so its contents are not replaced by that single entry.
  if (FileExists(path)) {
    auto read = ReadFile(file);
    if (!read) return Status::Error("cannot read INI file " + file + ": " + std::strerror(errno));
    data = std::move(*read);
  }
  // Keep the file's own line ends; new files get the Windows ones.
  std::string_view eol = "\r\n";
  if (data.find('\n') != std::string::npos && data.find("\r\n") == std::string::npos) eol = "\n";

  const bool dbcs = DoubleBytePage();
  std::vector<std::string_view> lines = SplitLines(data);
  std::string new_line = std::string(key) + "=" + std::string(value);

  // The key's line in a matching section, or else the last non-blank line
  // of the first matching section, after which the key is added.
  std::optional<size_t> replace_at, insert_after;
  bool in_section = false, in_first_section = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    Parsed p = ParseLine(lines[i], i == 0);
    if (p.kind == Parsed::kSection) {
      in_section = NameEquals(p.name, section, dbcs);
      // True only in the first matching section, as `insert_after` is set from then on. For "[a]",
      // "x=1", "", "[b]", adding y to a moves `insert_after` from 0 to 1; the blank line leaves it
      // there, so y lands directly below x.
      in_first_section = in_section && !insert_after;
      if (in_first_section) insert_after = i;
    } else if (in_section) {
      // A key found in a later section of the same name still wins over inserting, which matches
      // the order Lookup reads in.
      if (p.kind == Parsed::kKey && NameEquals(p.name, key, dbcs)) {
        replace_at = i;
        break;
      }
      if (in_first_section && !Trim(lines[i]).empty()) insert_after = i;
    }
  }

  std::string out;
  out.reserve(data.size() + new_line.size() + section.size() + 8);
  auto emit = [&](std::string_view s) {
    out.append(s);
    out.append(eol);
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    if (replace_at && *replace_at == i) {
      emit(new_line);
      continue;
    }
    emit(lines[i]);
    // `insert_after` may be set even when the key was found, so replacing has to rule out
    // inserting.
    if (!replace_at && insert_after && *insert_after == i) emit(new_line);
  }
  if (!replace_at && !insert_after) {
    emit("[" + std::string(section) + "]");
    emit(new_line);
  }
  return ReplaceFile(file, out);
}

}  // namespace

// False also for directories and for paths that cannot be examined; the error code overload
// reports failure without throwing.
bool FileExists(std::string_view path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

std::string ReadProfileBytes(std::string_view path, std::string_view section, std::string_view key,
                             std::string_view default_value) {
  auto v = Lookup(path, section, key);
  return v ? *v : std::string(default_value);
}

Status WriteProfileBytes(std::string_view path, std::string_view section, std::string_view key,
                         std::string_view value) {
  return Store(path, section, key, value);
}

std::string ReadProfileString(std::string_view path, std::string_view section, std::string_view key,
                              std::string_view default_value) {
  // The path is used as given. Only the names are converted, and on a hit the stored value; the
  // default is returned unconverted.
  auto v = Lookup(path, Utf8ToAnsi(section), Utf8ToAnsi(key));
  return v ? AnsiToUtf8(*v) : std::string(default_value);
}

Status WriteProfileString(std::string_view path, std::string_view section, std::string_view key,
                          std::string_view value) {
  return Store(path, Utf8ToAnsi(section), Utf8ToAnsi(key), Utf8ToAnsi(value));
}

}  // namespace zanq
