#include "common/nv_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zanq {
namespace {

// Closes the descriptor on every path out of a function.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The size of one read; the file's own length decides how many are needed.
constexpr size_t kReadPiece = 64 * 1024;

}  // namespace

int nv_file::of_filewrite(const std::string& as_filename, std::string_view ablb_data,
                          bool ab_append) const {
  // Not O_TRUNC: the content may only go once the lock is held, or a writer
  // that is locked out would still have emptied the file.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (ab_append ? O_APPEND : 0);
  FileDescriptor fd(::open(as_filename.c_str(), flags, 0644));
  if (!fd.valid()) return -1;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return -1;
  if (!ab_append && ::ftruncate(fd.get(), 0) != 0) return -1;

  const char* data = ablb_data.data();
  size_t left = ablb_data.size();
  while (left > 0) {
    ssize_t written = ::write(fd.get(), data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  return 1;
}

int64_t nv_file::of_fileread(const std::string& as_filename, std::string& ablb_data) const {
  FileDescriptor fd(::open(as_filename.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return -1;
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return -1;
  int64_t length = static_cast<int64_t>(info.st_size);

  std::string content;
  if (length > 0) content.reserve(static_cast<size_t>(length));
  char piece[kReadPiece];
  for (;;) {
    ssize_t got = ::read(fd.get(), piece, sizeof piece);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    content.append(piece, static_cast<size_t>(got));
  }
  ablb_data = std::move(content);
  return length;
}

}  // namespace zanq
