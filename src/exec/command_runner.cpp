// SPDX-License-Identifier: MIT
#include "exec/command_runner.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exec/drive_table.h"
#include "platform/console.h"
#include "platform/directory_tree.h"
#include "platform/platform.h"

namespace varnox {
namespace {

int spawnReporting(const std::string& program, const std::vector<std::string>& args,
                   const platform::SpawnLimits& limits) {
  const platform::SpawnResult result = platform::spawnAndWait(program, args, limits);
  // A negative status means the child never started, and only then is an error line written. A
  // child's own nonzero exit code is passed on silently.
  if (result.status < 0)
    reportError(result.errorCode, program);
  return result.status;
}

// A child's private temporary directory, held open from its making, so that
// removing what it holds stays in that very directory whatever the child
// renamed meanwhile.
class PrivateTemporaryDirectory {
public:
  explicit PrivateTemporaryDirectory(platform::TemporaryDirectory made) : made_(std::move(made)) {
    // `open_` is filled exactly when the directory was made, so the destructor may dereference it
    // once past its check of `made_.error`.
    if (made_.error == 0)
      open_.emplace(made_.path);
  }
  PrivateTemporaryDirectory(const PrivateTemporaryDirectory&) = delete;
  PrivateTemporaryDirectory& operator=(const PrivateTemporaryDirectory&) = delete;
  ~PrivateTemporaryDirectory() {
    if (made_.error != 0)
      return;
    // The contents go first because `removeDirectory` removes only an empty directory.
    if (open_->error() == 0)
      (void)open_->removeEntriesExcept({});
    platform::removeDirectory(made_.path);
  }

  [[nodiscard]] int error() const { return made_.error; }
  [[nodiscard]] const std::string& path() const { return made_.path; }

private:
  platform::TemporaryDirectory made_;
  std::optional<platform::OpenDirectory> open_;
};

} // namespace

int runCommandLine(std::string_view /*swapDirectory*/, std::string_view driveList, const CommandLine& line,
                   const ChildLimits& limits) {
  std::string program;
  std::vector<std::string> args;
  // Only configuration text decides this, so a value holding ">" stays an ordinary argument. Text
  // "sort <" followed by the value "a b" reaches the shell as: sort <'a b'.
  if (line.redirects()) {
    program = shellPath;
    args = {program, "-c", line.shellText()};
  } else {
    args = line.words();
    // A line with segments can still have no words, for example text made only of spaces;
    // `front()` needs at least one.
    if (args.empty())
      return -1;
    program = args.front();
  }

  platform::SpawnLimits spawnLimits;
  // Declared outside the block below so that the directory outlives the child and is removed on
  // return.
  std::optional<PrivateTemporaryDirectory> temporary;
  if (limits.confine) {
    temporary.emplace(platform::makeTemporaryDirectory());
    if (temporary->error() != 0) {
      reportError(temporary->error(), temporary->path());
      return -1;
    }
    spawnLimits.confine = true;
    spawnLimits.writable = limits.writable;
    spawnLimits.writable.push_back(temporary->path());
    spawnLimits.environment.push_back("TMPDIR=" + temporary->path());
  }

  // The early returns above come before this save, so they leave nothing to restore. A failed
  // start comes back as a status, so the restore still runs.
  driveDirectories(saveDriveDirectories, driveList);
  const int result = spawnReporting(program, args, spawnLimits);
  driveDirectories(restoreDriveDirectories, driveList);
  return result;
}

} // namespace varnox
