// SPDX-License-Identifier: MIT
// Work on a directory that other programs fill: what it held before, and the
// removal of everything added since. The removal works by descriptor, never
// follows a symbolic link and never leaves the directory, so neither a link
// nor an entry renamed meanwhile can send it anywhere else.
#pragma once

#include <set>
#include <string>

#include "platform/handle.h"

namespace varnox::platform {

// The entries of a directory before it is used.
struct DirectorySnapshot {
  // Entry names without "." and "..": empty when no directory exists at the
  // path (nothing there needs keeping).
  std::set<std::string> names;
  // 0, or the mapped error code when the path names a directory that cannot
  // be listed: then nothing is known about what must be kept.
  int error = 0;
};

// Records the entries of the directory at `path` (a link naming the
// directory itself is followed, as for any path a user gives).
[[nodiscard]] DirectorySnapshot snapshotDirectory(const std::string& path);

// A directory held open by descriptor: what is done through it stays in that
// very directory, even when its path is renamed or replaced meanwhile.
class OpenDirectory {
public:
  // Opens the directory at `path`; error() tells whether that worked.
  explicit OpenDirectory(const std::string& path);
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;

  // 0 when the directory is open, otherwise the mapped error code.
  [[nodiscard]] int error() const { return error_; }

  // Removes every entry whose name is not in `keep`, with all it holds; kept
  // entries are left whole. Links are removed, never followed. A directory
  // inside that blocks its own emptying (no write, read or search permission)
  // first gets its owner's full access; an entry or directory whose immutable
  // or append-only flag refuses the removal has it cleared where the process
  // may. Returns 0, or the mapped error code of the first entry that stayed;
  // the others are removed all the same.
  [[nodiscard]] int removeEntriesExcept(const std::set<std::string>& keep) const;

  // Whether `path`, not followed when it is a link, still names this very
  // directory, owned by us and open to nobody else (mode 0700). On Windows,
  // where nothing tells that cheaply, never.
  [[nodiscard]] bool isPrivateAt(const std::string& path) const;

private:
  Handle directory_;
  int error_ = 0;
};

} // namespace varnox::platform
