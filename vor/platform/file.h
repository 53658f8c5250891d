// Files and directories (platform layer): what the library needs to keep text files such as the
// debug log: existence tests, directory creation, a file opened for appending, and the 64-bit
// seek and resize of a C stdio file that file streams use.
//
// Contract:
// - Paths are 8-bit strings in the system code page, passed to the system unchanged.
// - AppendFile is always opened in append mode: every Write lands at the end of the file as it is
//   at that moment, in one system call for the whole buffer (the system takes less only when it
//   cannot take it all, e.g. on a full disk; the rest then follows in further calls), so writers in
//   several threads or processes that write whole lines never split each other's lines.
// - Writes are not buffered in the process: Flush has nothing to hand over (it fails only on a
//   closed file); it is there so that callers can keep the write-flush-close order should a backend ever buffer.
// - Failures throw a Failure of kind InOut (vor/platform/failure.h) whose text names the file and
//   gives the system's reason, and whose Code is the system's error number.
// - Close is explicit so that its failure can be reported; the destructor closes a file that is
//   still open and drops any failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vor::platform {

// True when `path` names an existing file that is not a directory.
bool FileExists(const std::string& path);
// True when `path` names an existing directory.
bool DirectoryExists(const std::string& path);
// Creates the directory `path` with every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::string& path);

// Moves the position of `file` to `offset` from `whence` (SEEK_SET, SEEK_CUR or SEEK_END) with
// 64-bit offsets; answers the new position, or -1 when the system refused (the position is then
// unspecified).
int64_t SeekStdioFile(std::FILE* file, int64_t offset, int whence);
// Sets the size of `file` (whose buffered writes the caller has flushed), cutting it or extending
// it with zero bytes; false when the system refused.
bool ResizeStdioFile(std::FILE* file, int64_t size);

class AppendFile {
 public:
  // Opens `path` for appending, creating it (empty) when it does not exist.
  explicit AppendFile(const std::string& path);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  void Write(std::string_view bytes);
  void Flush();
  // Closes the file; calling it again does nothing.
  void Close();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  // The descriptor (Linux) or handle (Windows); kClosed when there is none.
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
};

}  // namespace vor::platform
