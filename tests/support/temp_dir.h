// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace varnox::test {

// A fresh real directory (makeFreshDirectory) for one test. When the current
// test has passed, the destructor removes the whole tree (read-only
// directories included, symbolic links never followed); when it has failed,
// the tree is kept and its path printed.
class TempDir {
public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  // The directory's canonical absolute path.
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  // path() / relative.
  [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& relative) const;

  // Writes `content` to the file at `relative` (its parents are created)
  // and returns the file's full path. Throws on failure.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view content) const;

  // The whole content of the file at `relative`. Throws when it cannot be read.
  [[nodiscard]] std::string read(const std::filesystem::path& relative) const;

private:
  std::filesystem::path path_;
};

// Makes a new directory named varnox-test-XXXXXX in the platform's place for
// temporary files ($TMPDIR or /tmp; on Windows the temporary path) and
// returns it. Throws on failure.
[[nodiscard]] std::filesystem::path makeFreshDirectory();

} // namespace varnox::test
