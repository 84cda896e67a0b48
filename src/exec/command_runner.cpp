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

int reportingFailure(const platform::SpawnResult& result, const std::string& program, bool quiet) {
  if (result.status < 0 && !quiet)
    reportError(result.errorCode, program);
  return result.status;
}

// The mapped error code for a value that the shell cannot take safely.
constexpr int invalidArgument = 19;

// A child's private temporary directory, held open from its making, so that
// removing what it holds stays in that very directory whatever the child
// renamed meanwhile.
class PrivateTemporaryDirectory {
public:
  explicit PrivateTemporaryDirectory(platform::TemporaryDirectory made) : made_(std::move(made)) {
    if (made_.error == 0)
      open_.emplace(made_.path);
  }
  PrivateTemporaryDirectory(const PrivateTemporaryDirectory&) = delete;
  PrivateTemporaryDirectory& operator=(const PrivateTemporaryDirectory&) = delete;
  ~PrivateTemporaryDirectory() {
    if (made_.error != 0)
      return;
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
  std::optional<PrivateTemporaryDirectory> temporary;
  if (limits.confine || limits.privateTemporary) {
    temporary.emplace(platform::makeTemporaryDirectory());
    if (temporary->error() != 0) {
      if (!limits.quiet)
        reportError(temporary->error(), temporary->path());
      return -1;
    }
    spawnLimits.confine = limits.confine;
    spawnLimits.writable = limits.writable;
    spawnLimits.writable.push_back(temporary->path());
    spawnLimits.environment.push_back("TMPDIR=" + temporary->path());
  }
  spawnLimits.discardErrors = limits.quiet;

  driveDirectories(saveDriveDirectories, driveList);
  const int result =
      throughShell ? reportingFailure(platform::spawnShellAndWait(shell->text, spawnLimits), platform::shellProgram(),
                                      limits.quiet)
                   : reportingFailure(platform::spawnAndWait(args.front(), args, spawnLimits), args.front(), limits.quiet);
  driveDirectories(restoreDriveDirectories, driveList);
  return result;
}

} // namespace varnox
