// SPDX-License-Identifier: MIT
#include "archive/archive_handler.h"

#include "archive/archive_selection.h"
#include "archive/classification.h"
#include "archive/notices.h"
#include "archive/template_expansion.h"
#include "config/message_format.h"
#include "config/text_routines.h"
#include "exec/command_runner.h"
#include "exec/drive_table.h"
#include "platform/console.h"
#include "platform/platform.h"

namespace varnox {

ArchiveHandler::ArchiveHandler(std::string_view configName, EnvironmentLookup environment)
    : ConfigFile(configName, std::move(environment)) {}

ArchiveHandler::~ArchiveHandler() = default;

int ArchiveHandler::setFile(std::string_view name) {
  std::string copy(name);
  archiveName = std::move(copy);
  identify();
  return 0;
}

int ArchiveHandler::initialise() {
  ConfigFile::read();
  savedDrives = toUpperAscii(setting("SYSTEM.SAVEDIRECTORIES").value_or(""));
  return 0;
}

void ArchiveHandler::identify() {
  if (!identifier_)
    identifier_ = std::make_unique<Identifier>(archivers);
  const auto index = identifier_->identify(archiveName);
  selected = index ? ArchiverView::of(archivers[*index]) : ArchiverView{};
}

int ArchiveHandler::processCommandLine(std::vector<std::string> args) {
  argValues = std::move(args);
  argCount = argValues.size();
  reportSwapSettings();
  archiveName.clear();
  const Classification classified = classifyArguments(argValues, [this](std::string_view key) { return message(key); });
  if (classified.licenceRequested) {
    printWarrantyNotice();
    return 0;
  }
  fileList = classified.fileList;
  fileArguments = classified.fileArguments;
  listFileName = classified.listFileName;
  targetDirectory = classified.targetDirectory;
  if (classified.archiveArgument.empty()) {
    printUsage();
    return -1;
  }
  std::deque<std::string> archiveQueue = selectArchives(classified.archiveArgument);
  for (; !archiveQueue.empty(); archiveQueue.pop_front())
    processArchive(archiveQueue.front());
  return 0;
}

void ArchiveHandler::processArchive(const std::string& queuedName) {
  archiveName = queuedName;
  setFile(archiveName);
  platform::writeError(formatMessage(message("ARCDETECTED"), {archiveName, selected.name}));
  errorLineEnd();
  const MessageLookup lookup = [this](std::string_view key) { return message(key); };
  // The same match as classification, so a consumed (emptied) argument never
  // runs a command, not even one whose word the language file left empty.
  for (std::size_t i = 1; i < argCount; ++i) {
    if (const CommandRow* row = findCommand(argValues[i], lookup))
      runCommand(*row, argValues[i]);
  }
}

void ArchiveHandler::runCommand(const CommandRow& row, std::string_view word) {
  const CommandLine command = buildCommand(selected.*row.commandTemplate, row.kind == RunKind::Plain);
  if (command.text().empty()) {
    for (const std::string_view part : {std::string_view("`"), selected.name, std::string_view("' does not support `"),
                                        word, std::string_view("'  Skipped.")})
      platform::writeError(part);
    errorLineEnd();
    return;
  }
  switch (row.kind) {
  case RunKind::Plain: recordResult(runCommandLine(swapDirectory, savedDrives, command)); break;
  case RunKind::Extract: (void)runInDirectory(command, targetDirectory); break;
  case RunKind::Test:
    recordResult(runCommandLine(swapDirectory, savedDrives, command));
    errorLineEnd();
    runAlternateTest();
    break;
  }
}

CommandLine ArchiveHandler::buildCommand(std::string_view commandTemplate, bool withTargetDirectory) const {
  std::vector<std::string> files = fileArguments;
  if (withTargetDirectory && !targetDirectory.empty())
    files.push_back(targetDirectory);
  return expandTemplate(commandTemplate, {archiveName, files, selected.listPrefix, listFileName});
}

int ArchiveHandler::runInDirectory(const CommandLine& command, std::string_view directory) {
  const std::string path = platform::withoutTrailingSeparator(directory);
  if (!path.empty()) {
    if (const int error = createMissingDirectory(path, directory); error != 0)
      return error;
  }
  const DirectoryScope scope(path);
  if (scope.error() != 0) {
    reportError(scope.error(), directory);
    return scope.error();
  }
  recordResult(runCommandLine(swapDirectory, savedDrives, command));
  return 0;
}

int ArchiveHandler::createMissingDirectory(const std::string& path, std::string_view shown) {
  if (platform::fileKind(path) == platform::FileKind::Directory)
    return 0;
  const int error = platform::makeDirectory(path);
  if (error != 0)
    reportError(error, shown);
  return error;
}

void ArchiveHandler::recordResult(int result) {
  if (result != 0)
    exitStatus_ = result;
}

} // namespace varnox
