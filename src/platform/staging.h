// SPDX-License-Identifier: MIT
// A private directory that an archiver extracts into, and the move of what it
// made there into the real target under rules the archiver cannot bend. All
// the work is done by descriptor and never follows a symbolic link, so
// neither a link nor an entry renamed meanwhile can send it out of the two
// trees.
#pragma once

#include <cstddef>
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
};

class StagingDirectory {
public:
  // Makes "<parent>/.varnox-staging-XXXXXX" with mode 0700; error() tells
  // whether that worked.
  explicit StagingDirectory(const std::string& parent);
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
  [[nodiscard]] MoveReport moveInto(const std::string& target, const MoveOptions& options);

  // Removes the directory and all it holds, links never followed, immutable
  // and append-only flags cleared where the process may. Returns 0 (also when
  // nothing was made, or it is gone already), or the mapped error code of
  // what stayed.
  [[nodiscard]] int remove();

private:
  std::string path_;
  std::string name_;
  Handle parent_;
  Handle directory_;
  int error_ = 0;
};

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

// Removes the staging directory, the temporary directory in use and what
// the run put into the tester's directory, with all they hold, when an
// interrupt ends the run: called from the interrupt
// handler once the archiver has ended. Async-signal-safe; nothing happens for
// one not in use.
void removeOwnDirectoriesAfterInterrupt() noexcept;

} // namespace varnox::platform
