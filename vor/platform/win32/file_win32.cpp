// Files and directories on Windows: CreateFileA with append-only access, WriteFile,
// CreateDirectoryA.
#include <windows.h>

#include <io.h>
#include <stdio.h>

#include <mutex>

#include "vor/platform/failure.h"
#include "vor/platform/file.h"
#include "vor/platform/win32/system_error.h"
#include "vor/text/format.h"

namespace vor::platform {
namespace {

[[noreturn]] void RaiseIoError(const char* what, const std::string& path, DWORD error) {
  throw Failure(FailureKind::InOut, Format("Cannot %s file \"%s\": %s", what, path, SystemErrorText(error)),
                static_cast<int>(error));
}

HANDLE AsHandle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

bool IsDelimiter(char c) {
  return c == '\\' || c == '/';
}

// A write through a handle opened with FILE_APPEND_DATA alone is one atomic append on Windows
// file systems, but wine emulates it as "find the end, then write there", and another thread's
// write can land in between and be overwritten. Appends of one process therefore take turns (the
// lock is cheap beside the system call). Appends from other processes stay as atomic as the
// system makes them.
std::mutex& AppendMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

bool FileExists(const std::string& path) {
  const DWORD attrs = ::GetFileAttributesA(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
  const DWORD attrs = ::GetFileAttributesA(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ForceDirectories(const std::string& path) {
  std::string dir = path;
  while (dir.size() > 1 && IsDelimiter(dir.back())) dir.pop_back();
  if (dir.empty()) return false;
  // A drive ("C:") or a share root ends the walk up.
  if (DirectoryExists(dir) || (dir.size() == 2 && dir[1] == ':')) return DirectoryExists(dir + "\\");
  const std::size_t slash = dir.find_last_of("\\/");
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(dir.substr(0, slash))) return false;
  return ::CreateDirectoryA(dir.c_str(), nullptr) != 0 ||
         (::GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExists(dir));
}

AppendFile::AppendFile(const std::string& path) : path_(path) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: the system puts every write at the current end of
  // the file. Sharing read and write lets other writers (threads, processes) append at the same time.
  const HANDLE h = ::CreateFileA(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) RaiseIoError("open", path, ::GetLastError());
  handle_ = reinterpret_cast<std::intptr_t>(h);
}

AppendFile::~AppendFile() {
  if (handle_ != kClosed) ::CloseHandle(AsHandle(handle_));
}

void AppendFile::Write(std::string_view bytes) {
  if (handle_ == kClosed) RaiseIoError("write to", path_, ERROR_INVALID_HANDLE);
  const std::lock_guard<std::mutex> turn(AppendMutex());
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(AsHandle(handle_), bytes.data(), chunk, &written, nullptr)) {
      RaiseIoError("write to", path_, ::GetLastError());
    }
    if (written == 0) RaiseIoError("write to", path_, ERROR_WRITE_FAULT);
    bytes.remove_prefix(written);
  }
}

void AppendFile::Flush() {
  if (handle_ == kClosed) RaiseIoError("flush", path_, ERROR_INVALID_HANDLE);
}

void AppendFile::Close() {
  if (handle_ == kClosed) return;
  const HANDLE h = AsHandle(handle_);
  handle_ = kClosed;
  if (!::CloseHandle(h)) RaiseIoError("close", path_, ::GetLastError());
}

int64_t SeekStdioFile(std::FILE* file, int64_t offset, int whence) {
  if (_fseeki64(file, offset, whence) != 0) return -1;
  return _ftelli64(file);
}

bool ResizeStdioFile(std::FILE* file, int64_t size) {
  return _chsize_s(_fileno(file), size) == 0;
}

}  // namespace vor::platform
