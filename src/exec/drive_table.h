// SPDX-License-Identifier: MIT
// Per-drive current directories, saved and restored around every child, and
// changing into a directory and back.
#pragma once

#include <string>
#include <string_view>

namespace varnox {

inline constexpr int allocateDriveTable = 0;
inline constexpr int saveDriveDirectories = 1;
inline constexpr int restoreDriveDirectories = 2;
inline constexpr int freeDriveTable = 3;

// Runs one operation on the program-wide table of 26 drive entries. A drive
// takes part when its capital letter occurs in `driveList`. Returns 0, or -1
// for an unknown code.
int driveDirectories(int code, std::string_view driveList = {});

// The entry of a drive letter ('A' to 'Z'), for inspection.
[[nodiscard]] std::string_view driveEntry(char letter);

// Makes `path` the current directory (an empty path changes nothing). When
// `saveBuffer` is given it first receives the current directory. Returns 0,
// or the mapped error code when the change failed.
[[nodiscard]] int changeToPath(std::string_view path, std::string* saveBuffer);

// Changes into a directory for the lifetime of the object and back on every
// path out.
class DirectoryScope {
public:
  explicit DirectoryScope(std::string_view path) : error_(changeToPath(path, &saved_)) {}
  ~DirectoryScope() {
    if (error_ == 0)
      (void)changeToPath(saved_, nullptr);
  }
  DirectoryScope(const DirectoryScope&) = delete;
  DirectoryScope& operator=(const DirectoryScope&) = delete;

  // 0 when the directory is current, otherwise the mapped error code.
  [[nodiscard]] int error() const { return error_; }

private:
  std::string saved_;
  int error_;
};

} // namespace varnox
