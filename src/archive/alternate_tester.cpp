// SPDX-License-Identifier: MIT
// The alternate test: after an archive's own test command, the archive is
// extracted into a temporary directory and a second checker runs over it.
// Afterwards only what was not in the directory before is removed.
#include "archive/archive_handler.h"

#include <set>
#include <string>

#include "archive/archive_selection.h"
#include "archive/own_messages.h"
#include "config/message_format.h"
#include "exec/command_runner.h"
#include "exec/drive_table.h"
#include "platform/console.h"
#include "platform/directory_tree.h"
#include "platform/platform.h"
#include "platform/staging.h"

namespace varnox {
namespace {

void writeMessage(std::string_view text) {
  platform::writeError(text);
  platform::flushStreams();
}

enum class Outcome { Done, NotRun, NotCleaned };

// Runs `work` inside the directory, then removes every entry not in `keep`.
// NotRun when the directory could not be made current or opened: then nothing
// has run and nothing has been removed. NotCleaned when what was added could
// not all be removed: the next archive would be checked with it.
template <typename Work>
Outcome workInside(const std::string& path, std::string_view shown, const std::set<std::string>& keep, Work work) {
  const DirectoryScope scope(path);
  if (scope.error() != 0) {
    reportError(scope.error(), shown);
    return Outcome::NotRun;
  }
  // Opened once the directory is current, so the removal works on the very
  // directory the tester ran in, whatever its path names by then.
  const platform::OpenDirectory current(".");
  if (current.error() != 0) {
    reportError(current.error(), shown);
    return Outcome::NotRun;
  }
  work();
  if (const int error = current.removeEntriesExcept(keep); error != 0) {
    reportError(error, shown);
    return Outcome::NotCleaned;
  }
  return Outcome::Done;
}

// The tester's directory as the interrupt's clean-up knows it, for the
// scope of one test; recorded again when an archiver made it anew.
class InterruptCleanup {
public:
  InterruptCleanup(const std::string& path, const std::set<std::string>& keep) : path_(path), keep_(keep) {}
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;
  ~InterruptCleanup() { platform::registerTesterDirectory({}, {}); }
  void record() const { platform::registerTesterDirectory(path_, keep_); }

private:
  const std::string& path_;
  const std::set<std::string>& keep_;
};

} // namespace

void ArchiveHandler::runAlternateTest() {
  const auto command = setting("SYSTEM.ALTERNATETESTERCOMMAND");
  if (!command || command->empty())
    return;
  const auto directory = setting("SYSTEM.ALTERNATETESTERTEMPORARYDIRECTORY");
  // A tester that is configured but cannot run is a check not done, and the
  // run does not end as a success.
  if (!directory || directory->empty()) {
    writeMessage(formatMessage(message("ERR_ALTTESTERDIR")));
    recordResult(ownFailure);
    return;
  }
  writeMessage(formatMessage(message("TESTINGWITHALTTESTER"), {archiveName}));
  const std::string path = platform::withoutTrailingSeparator(*directory);
  // Without knowing what the directory holds nothing could be cleaned up
  // safely, so nothing is extracted into it.
  const platform::DirectorySnapshot before = platform::snapshotDirectory(path);
  if (before.error != 0) {
    reportError(before.error, *directory);
    reportOwnFailure(testerNotRunKey, {archiveName});
    return;
  }
  // The archive is extracted through a staging directory, as for e, so that
  // neither the directory itself nor a device, a FIFO or a link out for the
  // tester to open comes from the archive; such entries hold no data to
  // check, so leaving them out is no failure. An archiver that removes the directory gets it
  // made again for the tester.
  // The extraction goes into the directory itself, beside what may be the
  // user's own files: an interrupt removes what is not among the names it
  // held before, as the end of the tester does.
  const InterruptCleanup cleanup(path, before.names);
  bool ready = createMissingDirectory(path, *directory) == 0;
  if (ready) {
    cleanup.record();
    ready = extractInto(buildCommand(selected.extractCommand), path, std::string(*directory), false) &&
            createMissingDirectory(path, *directory) == 0;
    cleanup.record();
  }
  const Outcome outcome =
      ready ? workInside(path, *directory, before.names, [&] { runTester(*command); }) : Outcome::NotRun;
  if (outcome == Outcome::Done)
    (void)platform::removeDirectory(path);
  else if (outcome == Outcome::NotCleaned)
    reportOwnFailure(testerLeftoversKey, {*directory});
  else
    reportOwnFailure(testerNotRunKey, {archiveName});
}

void ArchiveHandler::runTester(std::string_view command) {
  // It runs inside the tester's directory and may write only there.
  const int result =
      runCommandLine(swapDirectory, savedDrives, CommandLine::fromText(command), childLimits({fullPath(".")}));
  recordResult(result);
  errorLineEnd();
  // Only 0 is a pass: a finding, a crash and a tester that never started all warn.
  if (result == 0)
    writeMessage(formatMessage(message("FILEPASSEDALTTEST"), {archiveName}));
  else
    writeMessage(message("WARN_ALTTESTERERROR").value_or(""));
}

} // namespace varnox
