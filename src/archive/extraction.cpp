// SPDX-License-Identifier: MIT
// Extraction through a private staging directory: the archiver writes only
// there, and Varnox moves what it made into the target itself, so no archive
// and no archiver can replace a file, change the target directory or leave
// a device, a FIFO or a link that leads out.
#include <string>

#include "archive/archive_handler.h"
#include "archive/own_messages.h"
#include "config/text_routines.h"
#include "exec/command_runner.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/staging.h"

namespace varnox {
namespace {

// "x.tar.gz" gives "x", "notes.zip" "notes", ".zip" ".zip".
std::string baseNameOf(std::string_view path) {
  std::string name(path.substr(platform::fileNameStart(path)));
  for (int round = 0; round < 2; ++round) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
      break;
    const bool tar = equalsIgnoringCase(std::string_view(name).substr(dot), ".tar");
    if (round == 1 && !tar)
      break;
    name.resize(dot);
  }
  return name;
}

std::string joined(const std::string& directory, std::string_view name) {
  if (directory.empty() || directory == ".")
    return std::string(name);
  std::string path = directory;
  if (!platform::isSeparator(path.back()))
    path += '/';
  return path + std::string(name);
}

} // namespace

void ArchiveHandler::runExtraction(const CommandLine& command) {
  const std::string target = platform::withoutTrailingSeparator(targetDirectory);
  if (!target.empty() && createMissingDirectory(target, targetDirectory) != 0)
    return reportOwnFailure(targetDirectoryKey, {archiveName, targetDirectory});
  const std::string where = target.empty() ? std::string(".") : target;
  if (!extractInto(command, where, target.empty() ? std::string() : targetDirectory, true))
    reportOwnFailure(targetDirectoryKey, {archiveName, targetDirectory});
}

bool ArchiveHandler::extractInto(const CommandLine& command, const std::string& destination, const std::string& shown,
                                 bool forUser) {
  platform::StagingDirectory staging(destination);
  if (staging.error() != 0) {
    reportError(staging.error(), shown.empty() ? destination : shown);
    return false;
  }
  if (runInDirectory(command, staging.path()) == 0)
    moveStaged(staging, destination, shown, forUser);
  if (const int error = staging.remove(); error != 0) {
    reportError(error, staging.path());
    reportOwnFailure(stagingLeftKey, {staging.path()});
  }
  return true;
}

void ArchiveHandler::moveStaged(platform::StagingDirectory& staging, const std::string& target,
                                const std::string& shownTarget, bool forUser) {
  std::string destination = target;
  std::string shown = shownTarget;
  // Several entries at the top go into a directory of their own, named after
  // the archive, when the configuration asks for it.
  if (forUser && settingIs("SYSTEM.EXTRACTSUBDIRECTORY", "AUTO") && staging.topLevelCount() > 1) {
    const std::string base = baseNameOf(archiveName);
    std::string name = base;
    for (int n = 1; platform::fileKind(joined(target, name)) != platform::FileKind::Missing && n < 1000; ++n)
      name = base + "-" + std::to_string(n);
    destination = joined(target, name);
    if (const int error = platform::makeDirectory(destination); error != 0) {
      reportError(error, destination);
      return reportOwnFailure(targetDirectoryKey, {archiveName, destination});
    }
    shown = joined(shownTarget, name) + "/";
  }
  const platform::MoveReport report =
      staging.moveInto(destination, {.replaceExisting = settingIs("SYSTEM.EXTRACTOVERWRITE", "YES")});
  for (const std::string& path : report.notReplaced)
    reportOwnFailure(notReplacedKey, {joined(shown, path)});
  if (forUser)
    for (const std::string& path : report.dropped)
      reportOwnFailure(droppedKey, {joined(shown, path)});
  if (report.error != 0) {
    reportError(report.error, destination);
    reportOwnFailure(targetDirectoryKey, {archiveName, shown.empty() ? std::string(".") : shown});
  }
}

} // namespace varnox
