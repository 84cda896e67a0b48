// SPDX-License-Identifier: MIT
// A private directory that an archiver extracts into, and the move of what it
// made there into the real target under rules the archiver cannot bend. All
// the work is done by descriptor and never follows a symbolic link, so
// neither a link nor an entry renamed meanwhile can send it out of the two
// trees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/handle.h"

namespace varnox::platform {

struct MoveOptions {
  // A staged regular file or link replaces a regular file or link of the
  // target. A directory never replaces anything else, nor is replaced.
  bool replaceExisting = false;
};

// The directory an extraction goes into, held open from the start: a link
// the user named is followed once, when it is opened, and whatever its path
// names later, everything made, entered and moved goes into this directory.
class TargetDirectory {
public:
  // Opens `path` (empty: the current directory). With `makeMissing` a
  // missing last level is made first (mode 0777 less the umask), and
  // madeHere() says so.
  explicit TargetDirectory(const std::string& path, bool makeMissing = false);
  TargetDirectory(TargetDirectory&&) noexcept = default;
  TargetDirectory& operator=(TargetDirectory&&) = delete;
  TargetDirectory(const TargetDirectory&) = delete;
  TargetDirectory& operator=(const TargetDirectory&) = delete;
  ~TargetDirectory();

  // 0 when the directory is open, otherwise the mapped error code.
  [[nodiscard]] int error() const { return error_; }
  // The path it was opened by.
  [[nodiscard]] const std::string& path() const { return path_; }
  // True when this object made the directory.
  [[nodiscard]] bool madeHere() const { return made_; }
  // Whether the directory holds an entry `name` (of any kind; a link is not followed).
  [[nodiscard]] bool holds(const std::string& name) const;
  // Makes the directory `name` inside this one and opens it without following
  // a link: the new directory (madeHere() true), or one whose error() says
  // why not.
  [[nodiscard]] TargetDirectory makeSubdirectory(const std::string& name) const;
  // Removes the directory again when this object made it, it is still empty
  // and its name still names it. True when it was removed.
  bool removeIfMadeAndEmpty();

  // The native handle (a descriptor on POSIX), for the platform's own use.
  [[nodiscard]] const Handle& handle() const { return directory_; }

private:
  TargetDirectory() = default;
  std::string path_;
  Handle directory_;
  // The directory that holds it and its name there, kept when it was made here.
  Handle parent_;
  std::string name_;
  bool made_ = false;
  int error_ = 0;
};

// What a file system has room for, in bytes; known false when it cannot be asked.
struct FileSystemSpace {
  bool known = false;
  std::uint64_t available = 0;
  std::uint64_t total = 0;
};

struct MoveReport {
  // Paths relative to the target ("sub/file.txt") whose name the target held
  // already: what the target has is kept, the staged copy was removed.
  std::vector<std::string> notReplaced;
  // Paths relative to the target that were removed instead of moved: device
  // nodes, FIFOs, sockets, links that lead out of the tree, and files with
  // hard links outside the staged tree.
  std::vector<std::string> dropped;
  // 0, or the mapped error code (mapErrorCode) of the first entry that could
  // be neither moved nor set aside; it stays in the staging directory.
  int error = 0;
  // The path relative to the target of that entry (empty when the failure
  // was not one entry's).
  std::string failedEntry;
  // Files, links and other entries that are not directories: how many the
  // staged tree held, and how many of them were moved in (directories made
  // or merged are not counted).
  std::size_t staged = 0;
  std::size_t moved = 0;
};

class StagingDirectory {
public:
  // Makes "<parent>/.varnox-staging-XXXXXX" with mode 0700; error() tells
  // whether that worked.
  explicit StagingDirectory(const std::string& parent);
  // Makes it inside the held directory `parent`. For the life of the object
  // the directory is locked (a lock on its descriptor, so it ends with the
  // process whatever way that ends): a later run can tell a staging
  // directory abandoned by a run that ended from one in use.
  explicit StagingDirectory(const TargetDirectory& parent);
  StagingDirectory(const StagingDirectory&) = delete;
  StagingDirectory& operator=(const StagingDirectory&) = delete;
  // Removes the directory with all it holds unless remove() did (best effort).
  ~StagingDirectory();

  // 0 when the directory was made, otherwise the mapped error code.
  [[nodiscard]] int error() const { return error_; }
  // The directory's path (the parent as given, joined with the new name).
  [[nodiscard]] const std::string& path() const { return path_; }

  // How many entries the directory holds at its top (0 when it cannot be
  // listed).
  [[nodiscard]] std::size_t topLevelCount() const;

  // Moves what the directory holds into the existing directory `target`
  // (a link naming the target itself is followed, as for any path a user
  // gives; none below it is):
  // - A name the target lacks is renamed in without ever replacing anything.
  //   A directory whose name is a directory of the target is merged into it;
  //   that directory keeps its own mode and owner. Any other name the target
  //   holds is reported in notReplaced (see MoveOptions for the exception).
  // - Only regular files, directories and links that stay inside the tree
  //   are moved: an absolute link target, or one that climbs above the top
  //   or climbs after descending (an earlier part may itself be a link), is
  //   not. What is not moved is reported in dropped.
  // - Moved entries lose their set-user-ID, set-group-ID and world-write
  //   bits, their "security." extended attributes, and their immutable and
  //   append-only flags; as root they are given to user and group 0.
  //   Directories keep the times the archiver gave them.
  // - The target itself is never changed but for the entries put in it.
  // - A file or link whose rename is refused because the target is on
  //   another file system (a mount inside the target) is copied in: a new
  //   file made exclusively, the same data, the safe mode and its times; a
  //   directory there is made and merged into. The staged copy is removed.
  [[nodiscard]] MoveReport moveInto(const std::string& target, const MoveOptions& options);
  // The same into a held directory.
  [[nodiscard]] MoveReport moveInto(const TargetDirectory& target, const MoveOptions& options);

  // The room on the file system that holds the directory.
  [[nodiscard]] FileSystemSpace space() const;

  // Removes the directory and all it holds, links never followed, immutable
  // and append-only flags cleared where the process may. Returns 0 (also when
  // nothing was made, or it is gone already), or the mapped error code of
  // what stayed.
  [[nodiscard]] int remove();

private:
  friend class StagingScope;
  std::string path_;
  std::string name_;
  Handle parent_;
  Handle directory_;
  int error_ = 0;
};

// Makes the staging directory the current directory for the life of the
// object (by its handle, so no path is looked up again), and puts back the
// directory that was current on every path out.
class StagingScope {
public:
  explicit StagingScope(const StagingDirectory& staging);
  StagingScope(const StagingScope&) = delete;
  StagingScope& operator=(const StagingScope&) = delete;
  ~StagingScope();
  // 0 when the staging directory is current, otherwise the mapped error code.
  [[nodiscard]] int error() const { return error_; }

private:
  Handle saved_;
  std::string savedPath_;
  int error_ = 0;
};

// Removes the staging directories that runs which ended left in `target`:
// entries named ".varnox-staging-" and six letters or digits that are
// directories (not links) owned by this user and not locked by a live run.
// Descriptor-relative, links never followed. The names removed.
[[nodiscard]] std::vector<std::string> removeAbandonedStaging(const TargetDirectory& target);

// Records `path`, a directory made by makeTemporaryDirectory, as the
// children's temporary directory in use, replacing an earlier record; an
// empty path withdraws it.
void registerTemporaryDirectory(const std::string& path);

// Records the alternate tester's directory `path` while the run extracts
// into it and the tester works there, replacing an earlier record; an empty
// path withdraws it. An interrupt removes every entry at its top whose name
// is not in `keep` (what it held before the run), and the directory itself
// when that leaves it empty.
void registerTesterDirectory(const std::string& path, const std::set<std::string>& keep);

// Removes the staging directory, the temporary directory in use, what the
// run put into the tester's directory and the working copy of an archive
// being changed (files.h), with all they hold, when an interrupt ends the run: called from the interrupt
// handler once the archiver has ended. Async-signal-safe; nothing happens for
// one not in use.
void removeOwnDirectoriesAfterInterrupt() noexcept;

} // namespace varnox::platform
