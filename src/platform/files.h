// SPDX-License-Identifier: MIT
// What a change of an archive needs of the file system: a lock that
// serialises the changes of the archives in one directory, a working copy of
// an archive that is renamed over it only when the change succeeded, and the
// removal of a new archive that a failed change left.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/handle.h"

namespace varnox::platform {

// An exclusive lock on a directory, held while the object lives and released
// with it (also when the process dies: the kernel drops it with the
// descriptor). It is taken on the directory itself, so it leaves nothing
// behind and no archiver that replaces an archive by a rename inside it can
// defeat it. On POSIX an advisory flock; on Windows nothing is locked.
class DirectoryLock {
public:
  DirectoryLock() = default;
  // Locks `directory`; when another holds the lock, calls `beforeWaiting`
  // once and waits for it. A directory that cannot be opened, or a file
  // system without locks, gives an object that holds none, with error() set.
  DirectoryLock(const std::string& directory, const std::function<void()>& beforeWaiting);

  // 0 when the lock is held, else the mapped error code of the failure.
  [[nodiscard]] int error() const { return error_; }
  // True when the lock was held by another and this one had to wait.
  [[nodiscard]] bool waited() const { return waited_; }
  // Removes the working copies (see WorkingCopy) that runs which died left
  // in the locked directory: while the lock is held no other run has one
  // there. Only regular files of the process's user are removed. Returns
  // how many.
  std::size_t removeLeftoverCopies() const;

private:
  Handle directory_;
  int error_ = 0;
  bool waited_ = false;
};

// A copy of a regular file, made beside it as ".varnox-change-XXXXXX" with
// the original's mode and, as far as the process may, its owner: by a clone
// of its blocks where the file system shares them (FICLONE), else by
// copy_file_range, else by reading and writing. Until commit() it is removed
// when the object goes, and also by the interrupt handler.
class WorkingCopy {
public:
  explicit WorkingCopy(const std::string& original);
  WorkingCopy(const WorkingCopy&) = delete;
  WorkingCopy& operator=(const WorkingCopy&) = delete;
  ~WorkingCopy();

  // 0 when the copy was made, else the mapped error code (nothing is left).
  [[nodiscard]] int error() const { return error_; }
  // The copy's path: the original's directory joined with its name.
  [[nodiscard]] const std::string& path() const { return path_; }
  // Writes the copy to disk and renames it over the original, after giving it
  // the original's mode and owner again (a program may have replaced the
  // copy by a file of its own). 0, or the mapped error code: then the
  // original is as it was and the copy is removed with the object.
  [[nodiscard]] int commit();

private:
  std::string original_;
  std::string path_;
  std::string name_;
  Handle directory_;
  unsigned mode_ = 0;
  unsigned owner_ = 0;
  unsigned group_ = 0;
  int error_ = 0;
  bool committed_ = false;
};

// The identity of a file system entry, links not followed: absent when
// nothing has that name.
struct EntryIdentity {
  bool regular = false;
  bool ownedByUs = false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
};
[[nodiscard]] std::optional<EntryIdentity> entryIdentity(const std::string& path);

// Removes `path` when it names a regular file (never a link) that belongs to
// the process's user: true when it did.
bool removeOwnRegularFile(const std::string& path);

// The path with every symbolic link resolved, absent when it cannot be.
[[nodiscard]] std::optional<std::string> resolvedPath(const std::string& path);

} // namespace varnox::platform
