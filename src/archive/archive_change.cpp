// SPDX-License-Identifier: MIT
// A change of an archive (a d f u c) as one transaction: one run at a time
// per directory, the old archive or the new one afterwards and never a
// damaged one, and no new archive left by a command that failed.
#include <string>

#include "archive/archive_handler.h"
#include "archive/archive_selection.h"
#include "archive/own_messages.h"
#include "archive/template_expansion.h"
#include "config/text_routines.h"
#include "exec/command_runner.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace varnox {

void ArchiveHandler::runChange(const CommandRow& row) {
  // Where the archive really is: a link to it is followed, so that the lock
  // and a working copy are beside the file that changes.
  const std::string named = fullPath(archiveName);
  std::string archive = platform::resolvedPath(named).value_or("");
  if (archive.empty()) {
    const std::string directory = archiveDirectory();
    archive = platform::joinPath(platform::resolvedPath(directory).value_or(directory),
                                 std::string_view(named).substr(platform::fileNameStart(named)));
  }
  const std::string directory = platform::directoryPart(archive);

  // The lock is on the directory, not on the archive: zip and 7z replace the
  // archive by a new file, and a new archive does not exist yet, so only the
  // directory names the same thing to every run. A directory that cannot be
  // locked (a file system without locks) leaves the change as it always was.
  const platform::DirectoryLock lock(directory, [&] { printMessage(changeWaitingKey, {archiveName}); });
  // Another run may have made or replaced the archive meanwhile.
  if (lock.waited())
    identify();

  std::vector<std::string> writable = {archiveDirectory()};
  if (directory != writable.front())
    writable.push_back(directory);
  const ChildLimits limits = childLimits(writable);
  const std::string_view commandTemplate = selected.*row.commandTemplate;
  const std::optional<platform::EntryIdentity> before = platform::entryIdentity(archive);

  if (before && before->regular && equalsIgnoringCase(selected.changesInPlace, "YES")) {
    lock.removeLeftoverCopies();
    platform::WorkingCopy copy(archive);
    if (copy.error() != 0) {
      reportError(copy.error(), archiveName);
      return reportOwnFailure(changeCopyKey, {archiveName});
    }
    const CommandLine onCopy =
        expandTemplate(commandTemplate, {copy.path(), fileArguments, selected.listPrefix, listFileName});
    const int result = runCommandLine(swapDirectory, savedDrives, onCopy, limits);
    recordResult(result);
    if (result != 0)
      return;
    if (const int error = copy.commit(); error != 0) {
      reportError(error, archiveName);
      reportOwnFailure(changeReplaceKey, {archiveName});
    }
    return;
  }

  const int result = runCommandLine(swapDirectory, savedDrives, buildCommand(commandTemplate), limits);
  recordResult(result);
  // Nothing had the name before, and this run held the lock: a regular file
  // of ours there now was made by the command that failed.
  if (result != 0 && !before) {
    const std::optional<platform::EntryIdentity> after = platform::entryIdentity(archive);
    if (after && after->regular && after->ownedByUs && platform::removeOwnRegularFile(archive))
      printMessage(newArchiveRemovedKey, {archiveName});
  }
}

bool ArchiveHandler::reportedUntested() {
  if (!untestedSection_)
    return false;
  const std::string_view section = archivers[*untestedSection_].name[0];
  const std::string_view key = untestedResult_ == identTestCannotWork   ? identTestSampleKey
                               : untestedResult_ == identTestNotStarted ? identTestNotStartedKey
                                                                        : identTestProgramKey;
  reportOwnFailure(key, {archiveName, section});
  return true;
}

} // namespace varnox
