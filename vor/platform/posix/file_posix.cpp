// Files and directories on Linux: open(2) with O_APPEND, write(2), mkdir(2).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "vor/platform/failure.h"
#include "vor/platform/file.h"
#include "vor/text/format.h"

namespace vor::platform {
namespace {

// Each I/O failure becomes a Failure of kind InOut that carries the errno value and the system's
// message for it.
[[noreturn]] void RaiseIoError(const char* what, const std::string& path, int error) {
  throw Failure(FailureKind::InOut,
                Format("Cannot %s file \"%s\": %s", what, path, std::system_category().message(error)), error);
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
  // Creates the path and any missing parents by recursing on the part before the last slash.
  // Trailing slashes are dropped, but a lone "/" is kept. Example: "a/b/" becomes "a/b", which
  // first forces "a".
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // An empty path fails; a directory that already exists succeeds without calling mkdir.
  if (dir.empty() || DirectoryExists(dir)) return !dir.empty();
  const std::size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(dir.substr(0, slash))) return false;
  // Another process may create it between the test and here; that is success too.
  return ::mkdir(dir.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(dir));
}

AppendFile::AppendFile(const std::string& path) : path_(path) {
  int fd;
  // Open is retried while a signal interrupts it; O_APPEND makes each write land at the current
  // end of the file.
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) RaiseIoError("open", path, errno);
  handle_ = fd;
}

AppendFile::~AppendFile() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

void AppendFile::Write(std::string_view bytes) {
  if (handle_ == kClosed) RaiseIoError("write to", path_, EBADF);
  while (!bytes.empty()) {
    // write may store fewer bytes than asked; the loop sends the rest from where it stopped.
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseIoError("write to", path_, errno);
    }
    if (n == 0) RaiseIoError("write to", path_, EIO);  // no progress: do not spin
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Write hands the bytes straight to write(2), so an open file has nothing to flush; only a closed
// one fails.
void AppendFile::Flush() {
  if (handle_ == kClosed) RaiseIoError("flush", path_, EBADF);
}

void AppendFile::Close() {
  if (handle_ == kClosed) return;
  const int fd = static_cast<int>(handle_);
  // The object is marked closed before close runs, so it stays closed even when the throw below
  // happens, and the destructor does not close the descriptor again.
  handle_ = kClosed;
  // Linux releases the descriptor even when close reports EINTR; do not close it twice.
  if (::close(fd) != 0 && errno != EINTR) RaiseIoError("close", path_, errno);
}

int64_t SeekStdioFile(std::FILE* file, int64_t offset, int whence) {
  // Returns the new position, or -1 when the seek fails.
  if (fseeko(file, static_cast<off_t>(offset), whence) != 0) return -1;
  return static_cast<int64_t>(ftello(file));
}

bool ResizeStdioFile(std::FILE* file, int64_t size) {
  return ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
}

}  // namespace vor::platform
