// SPDX-License-Identifier: MIT
#include "archive/archive_handler.h"

#include <algorithm>

#include "archive/archive_selection.h"
#include "archive/classification.h"
#include "archive/formats_overview.h"
#include "archive/notices.h"
#include "archive/own_messages.h"
#include "archive/template_expansion.h"
#include "config/message_format.h"
#include "config/text_routines.h"
#include "config/try_line.h"
#include "exec/command_runner.h"
#include "exec/drive_table.h"
#include "platform/console.h"
#include "platform/platform.h"

namespace varnox {

ArchiveHandler::ArchiveHandler(std::string_view configName, EnvironmentLookup environment)
    : ConfigFile(configName, std::move(environment)) {}

ArchiveHandler::~ArchiveHandler() { setAbandonedTemporaryNotice({}); }

int ArchiveHandler::setFile(std::string_view name) {
  std::string copy(name);
  archiveName = std::move(copy);
  identify();
  return 0;
}

int ArchiveHandler::initialise() {
  const int configResult = ConfigFile::read();
  // Without its configuration or language file the run can only fail to do
  // what was asked; it goes on, but never ends as a success.
  if (configResult != 0 || !languageRead())
    recordResult(ownFailure);
  applyFixedTextOverrides(*this);
  savedDrives = toUpperAscii(setting("SYSTEM.SAVEDIRECTORIES").value_or(""));
  setAbandonedTemporaryNotice([this](std::size_t count, const std::string& where) {
    printMessage(abandonedTemporaryKey, {where, std::to_string(count)});
  });
  return 0;
}

void ArchiveHandler::identify() {
  // A section's IDENTTEST runs as any archiver does, confined unless the
  // configuration says otherwise, writing nowhere but its TMPDIR.
  if (!identifier_)
    identifier_ = std::make_unique<Identifier>(archivers, [this](const CommandLine& line) {
      return runCommandLine(swapDirectory, savedDrives, line, childLimits({}));
    });
  const Identification found = identifier_->identifyFully(archiveName);
  selected = found.index ? ArchiverView::of(archivers[*found.index]) : ArchiverView{};
  untestedSection_ = found.untested;
  untestedResult_ = found.testResult;
}

int ArchiveHandler::processCommandLine(std::vector<std::string> args) {
  argValues = std::move(args);
  argCount = argValues.size();
  reportSwapSettings();
  archiveName.clear();
  const Classification classified = classifyArguments(argValues, [this](std::string_view key) { return message(key); });
  switch (classified.option) {
  case FixedOption::None: break;
  // The notice and the version are built in: they are shown whatever the
  // files held, and the version says which files were read. The usage text
  // comes from the language file.
  case FixedOption::Licence:
    printWarrantyNotice();
    exitStatus_ = 0;
    return 0;
  case FixedOption::Version:
    printVersion();
    printFilesRead(*this);
    printConfinement(settingIs("SYSTEM.CONFINEMENT", "OFF"));
    exitStatus_ = 0;
    return 0;
  case FixedOption::Help: printUsage(); return 0;
  // The check after editing the configuration: 2 for any problem in it.
  case FixedOption::Formats:
    if (!printFormatsOverview(*this))
      recordResult(ownFailure);
    return 0;
  }
  fileList = classified.fileList;
  fileArguments = classified.fileArguments;
  // Absolute, so it names the same file from inside the target directory.
  listFileName = classified.listFileName.empty() ? std::string() : fullPath(classified.listFileName);
  targetDirectory = classified.targetDirectory;
  if (classified.archiveArgument.empty()) {
    printUsage();
    return -1;
  }
  std::deque<std::string> archiveQueue = selectArchives(classified.archiveArgument);
  if (archiveQueue.empty())
    reportOwnFailure(noArchiveMatchesKey, {classified.archiveArgument});
  for (; !archiveQueue.empty(); archiveQueue.pop_front())
    processArchive(archiveQueue.front());
  return 0;
}

void ArchiveHandler::processArchive(const std::string& queuedName) {
  const MessageLookup lookup = [this](std::string_view key) { return message(key); };
  const bool anyCommand = std::any_of(argValues.begin() + 1, argValues.end(),
                                      [&](const std::string& arg) { return findCommand(arg, lookup) != nullptr; });
  // Without a command word only an archive that exists can be shown; a name
  // that is neither is most often a mistyped command word.
  if (!anyCommand && !isExistingFile(queuedName)) {
    reportOwnFailure(noCommandKey, {queuedName});
    return;
  }
  archiveName = queuedName;
  setFile(archiveName);
  if (reportedUntested())
    return;
  platform::writeError(formatMessage(message("ARCDETECTED"), {archiveName, selected.name}));
  errorLineEnd();
  // The same match as classification, so a consumed (emptied) argument never
  // runs a command, not even one whose word the language file left empty.
  for (std::size_t i = 1; i < argCount; ++i) {
    if (const CommandRow* row = findCommand(argValues[i], lookup))
      runCommand(*row, argValues[i]);
  }
}

void ArchiveHandler::runCommand(const CommandRow& row, std::string_view word) {
  const CommandLine command = buildCommand(selected.*row.commandTemplate);
  if (command.text().empty())
    return reportOwnFailure(notSupportedKey, {selected.name, word});
  if (row.needs == Needs::Names && fileArguments.empty() && listFileName.empty())
    return reportOwnFailure(noFilesKey, {archiveName});
  if (row.needs == Needs::OneFile && fileArguments.size() != 1)
    return reportOwnFailure(commentFileKey, {archiveName});
  switch (row.kind) {
  case RunKind::Show:
    if (!doneByAttempt(row))
      recordResult(runCommandLine(swapDirectory, savedDrives, command, childLimits({})));
    break;
  case RunKind::Change: runChange(row); break;
  case RunKind::Extract: runExtraction(command); break;
  case RunKind::Test:
    if (!doneByAttempt(row))
      recordResult(runCommandLine(swapDirectory, savedDrives, command, childLimits({})));
    errorLineEnd();
    runAlternateTest();
    break;
  }
}

CommandLine ArchiveHandler::buildCommand(std::string_view commandTemplate) const {
  return expandTemplate(commandTemplate, {archiveName, fileArguments, selected.listPrefix, listFileName});
}

bool ArchiveHandler::doneByAttempt(const CommandRow& row) {
  if (!fileArguments.empty() || !listFileName.empty())
    return false;
  const std::optional<TryLine> attempt = parseTryLine(selected.tryCommand);
  if (!attempt)
    return false;
  const auto command =
      equalsIgnoringCase(attempt->command, "VIEW") ? &ArchiverView::viewCommand : &ArchiverView::testCommand;
  if (row.commandTemplate != command)
    return false;
  ChildLimits limits = childLimits({});
  limits.quiet = true;
  return attempt->accepts(runCommandLine(swapDirectory, savedDrives, buildCommand(attempt->commandTemplate), limits));
}

void ArchiveHandler::reportOwnFailure(std::string_view key, std::initializer_list<std::string_view> values) {
  printMessage(key, values);
  recordResult(ownFailure);
}

void ArchiveHandler::printMessage(std::string_view key, std::initializer_list<std::string_view> values) {
  platform::writeError(formatMessage(messageOrBuiltIn(*this, key), values));
  platform::flushStreams();
}

bool ArchiveHandler::settingIs(std::string_view key, std::string_view word) const {
  const std::optional<std::string_view> value = setting(key);
  return value && equalsIgnoringCase(*value, word);
}

ChildLimits ArchiveHandler::childLimits(std::vector<std::string> writable) const {
  return {
      .confine = !settingIs("SYSTEM.CONFINEMENT", "OFF"), .writable = std::move(writable), .privateTemporary = true};
}

std::string ArchiveHandler::archiveDirectory() const { return platform::directoryPart(fullPath(archiveName)); }

int ArchiveHandler::createMissingDirectory(const std::string& path, std::string_view shown) {
  if (platform::fileKind(path) == platform::FileKind::Directory)
    return 0;
  const int error = platform::makeDirectory(path);
  if (error != 0)
    reportError(error, shown);
  return error;
}

bool ArchiveHandler::isExistingFile(const std::string& path) {
  const platform::FileKind kind = platform::fileKind(path);
  return kind == platform::FileKind::Regular || kind == platform::FileKind::Other;
}

void ArchiveHandler::recordResult(int result) {
  if (result != 0)
    exitStatus_ = result;
}

} // namespace varnox
