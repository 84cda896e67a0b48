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
#include "platform/staging.h"

namespace varnox {
namespace {

int reportingFailure(const platform::SpawnResult& result, const std::string& program, bool quiet) {
  if (result.status < 0 && !quiet)
    reportError(result.errorCode, program);
  return result.status;
}

// The mapped error code for a value that the shell cannot take safely.
constexpr int invalidArgument = 19;

AbandonedTemporaryNotice& abandonedNotice() {
  static AbandonedTemporaryNotice notice;
  return notice;
}

// The children's private temporary directory, held open from its making, so
// that removing what it holds stays in that very directory whatever a child
// renamed meanwhile, and locked as long as it exists, so that the next run
// can tell it from one that a run which died left. The first one a run makes
// removes such leftovers first.
class PrivateTemporaryDirectory {
public:
  PrivateTemporaryDirectory() : made_(platform::makeTemporaryDirectory(!leftoversRemoved)) {
    leftoversRemoved = true;
    if (made_.abandonedRemoved != 0 && abandonedNotice())
      abandonedNotice()(made_.abandonedRemoved, made_.error == 0 ? platform::directoryPart(made_.path) : made_.path);
    if (made_.error == 0) {
      open_.emplace(made_.path);
      platform::registerTemporaryDirectory(made_.path);
    }
  }
  PrivateTemporaryDirectory(const PrivateTemporaryDirectory&) = delete;
  PrivateTemporaryDirectory& operator=(const PrivateTemporaryDirectory&) = delete;
  ~PrivateTemporaryDirectory() {
    if (made_.error != 0)
      return;
    platform::registerTemporaryDirectory({});
    if (open_->error() == 0)
      (void)open_->removeEntriesExcept({});
    platform::removeDirectory(made_.path);
  }

  [[nodiscard]] int error() const { return made_.error; }
  [[nodiscard]] const std::string& path() const { return made_.path; }
  // Empties the directory for the next child; false when something stayed.
  [[nodiscard]] bool emptied() const { return open_->error() == 0 && open_->removeEntriesExcept({}) == 0; }
  // Whether its path still names this private directory: a child may have
  // replaced it, or opened it to others.
  [[nodiscard]] bool intact() const { return open_->isPrivateAt(made_.path); }

private:
  static inline bool leftoversRemoved = false;
  platform::TemporaryDirectory made_;
  std::optional<platform::OpenDirectory> open_;
};

// The one temporary directory of the run's children, made for the first that
// needs one and emptied after each, so that no child meets what another
// left; one that cannot be emptied, or that a child changed, is removed and
// the next child gets a new one. It goes with endTemporaryDirectory, at the
// latest when the program ends, or with the interrupt that ends the run.
// (Making and removing a directory for every child cost a tenth of a short
// listing.)
std::optional<PrivateTemporaryDirectory>& runTemporaryDirectory() {
  static std::optional<PrivateTemporaryDirectory> directory;
  return directory;
}

} // namespace

void endTemporaryDirectory() { runTemporaryDirectory().reset(); }

void setAbandonedTemporaryNotice(AbandonedTemporaryNotice notice) { abandonedNotice() = std::move(notice); }

int runCommandLine(std::string_view /*swapDirectory*/, std::string_view driveList, const CommandLine& line,
                   const ChildLimits& limits) {
  const bool throughShell = line.redirects();
  std::optional<platform::ShellLine> shell;
  std::vector<std::string> args;
  if (throughShell) {
    shell = line.shellLine();
    if (!shell->refusedValue.empty()) {
      if (!limits.quiet)
        reportError(invalidArgument, shell->refusedValue);
      return -1;
    }
  } else {
    args = line.words();
    if (args.empty())
      return -1;
  }

  platform::SpawnLimits spawnLimits;
  std::optional<PrivateTemporaryDirectory>& temporary = runTemporaryDirectory();
  const bool withTemporary = limits.confine || limits.privateTemporary;
  if (withTemporary) {
    if (temporary && !temporary->intact())
      temporary.reset();
    if (!temporary)
      temporary.emplace();
    if (temporary->error() != 0) {
      if (!limits.quiet)
        reportError(temporary->error(), temporary->path());
      temporary.reset();
      return -1;
    }
    spawnLimits.confine = limits.confine;
    spawnLimits.writable = limits.writable;
    spawnLimits.writable.push_back(temporary->path());
    spawnLimits.environment.push_back("TMPDIR=" + temporary->path());
  }
  spawnLimits.discardErrors = limits.quiet;
  if (limits.space != nullptr) {
    spawnLimits.watchSpaceOf = limits.space->directory;
    spawnLimits.reserveBytes = limits.space->reserveBytes;
    limits.space->stopped = false;
  }

  driveDirectories(saveDriveDirectories, driveList);
  const platform::SpawnResult spawned = throughShell ? platform::spawnShellAndWait(shell->text, spawnLimits)
                                                     : platform::spawnAndWait(args.front(), args, spawnLimits);
  const int result = reportingFailure(spawned, throughShell ? platform::shellProgram() : args.front(), limits.quiet);
  if (limits.space != nullptr)
    limits.space->stopped = spawned.stoppedForSpace;
  driveDirectories(restoreDriveDirectories, driveList);
  if (withTemporary && !temporary->emptied())
    temporary.reset();
  return result;
}

} // namespace varnox
