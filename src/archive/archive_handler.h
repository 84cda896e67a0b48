// SPDX-License-Identifier: MIT
// The application object: the archive being worked on, the archiver chosen
// for it and the state of the command line, on top of the configuration.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/command_table.h"
#include "archive/identification.h"
#include "config/archiver_definition.h"
#include "config/config_file.h"
#include "exec/command_line.h"
#include "exec/command_runner.h"
#include "platform/staging.h"

namespace varnox {

class ArchiveHandler : public ConfigFile {
public:
  explicit ArchiveHandler(std::string_view configName, EnvironmentLookup environment = {});

  // Names the current archive and identifies its archiver. Always 0.
  int setFile(std::string_view name) override;
  ~ArchiveHandler() override;

  // Reads the configuration and takes the drives whose directories are kept.
  int initialise();
  // Classifies the arguments and runs the commands over every selected
  // archive. -1 when it showed the usage text, otherwise 0.
  int processCommandLine(std::vector<std::string> args);
  // Chooses `selected` for `archiveName`.
  void identify();
  // Creates `path` (one level) unless it is a directory already: 0, or the
  // error code after an error line that shows the directory as `shown`.
  static int createMissingDirectory(const std::string& path, std::string_view shown);

  void printBanner() const;
  int printUsage() const;

  // 0 when every command started succeeded, else the last failure's result.
  [[nodiscard]] int exitStatus() const { return exitStatus_; }
  [[nodiscard]] const ArchiverView& selectedArchiver() const { return selected; }
  [[nodiscard]] const std::string& currentArchive() const { return archiveName; }
  [[nodiscard]] const std::string& drivesToKeep() const { return savedDrives; }

protected:
  void processArchive(const std::string& queuedName);
  void runCommand(const CommandRow& row, std::string_view word);
  [[nodiscard]] CommandLine buildCommand(std::string_view commandTemplate) const;
  // Runs the section's TRY attempt when it is for `row`'s command and the
  // command is on the whole archive; true when it did the command.
  bool doneByAttempt(const CommandRow& row);
  void runAlternateTest();
  // Runs an extraction inside a staging directory in the target, then moves
  // what it made into the target (extraction.cpp).
  void runExtraction(const CommandLine& command);
  // Runs `command` in a new staging directory inside the existing
  // `destination` and moves the result in; names and failures are shown
  // under `shown`. `forUser` is an extraction the user asked for (e): only
  // it names what was left out and may gather several top entries in a
  // directory of their own. False when no staging directory could be made.
  // A failed extraction (the archiver failed or was stopped, or the file
  // system filled) moves nothing in for `forUser` unless EXTRACTPARTIAL is
  // YES; the alternate tester's own extraction is always moved in.
  bool extractInto(const CommandLine& command, const std::string& destination, const std::string& shown, bool forUser);
  bool extractInto(const CommandLine& command, platform::TargetDirectory& destination, const std::string& shown,
                   bool forUser);
  // Runs the archiver inside the staging directory, its file system watched
  // when `watch` has a reserve. The result, or nothing after an error line
  // when the directory could not be entered.
  std::optional<int> runStaged(const CommandLine& command, const platform::StagingDirectory& staging,
                               std::string_view shown, SpaceWatch& watch);
  void moveStaged(platform::StagingDirectory& staging, platform::TargetDirectory& target,
                  const std::string& shownTarget, bool forUser);
  // Runs a change of the archive (a d f u c) as one transaction
  // (archive_change.cpp): serialised with the changes of other runs by a lock
  // on the archive's directory; for a section that changes archives in place,
  // on a working copy that replaces the archive only on success; a new
  // archive that a failed command left is removed again.
  void runChange(const CommandRow& row);
  // When the content test of a section could not run on the archive: prints
  // why (an own failure) and returns true; the archive is not worked on.
  bool reportedUntested();
  void recordResult(int result);
  // Whether the setting `key` is `word`, in any case.
  [[nodiscard]] bool settingIs(std::string_view key, std::string_view word) const;
  // What a child may change: confined (unless the configuration turns it
  // off) to `writable`, absolute directories.
  [[nodiscard]] ChildLimits childLimits(std::vector<std::string> writable) const;
  // The absolute directory that holds the current archive, or is to hold it.
  [[nodiscard]] std::string archiveDirectory() const;
  // Prints the message of `key` (from the language file, else built in)
  // formatted with `values`, and counts it as a failed command.
  void reportOwnFailure(std::string_view key, std::initializer_list<std::string_view> values);
  // Prints the message of `key` as reportOwnFailure does, without counting it.
  void printMessage(std::string_view key, std::initializer_list<std::string_view> values);
  [[nodiscard]] static bool isExistingFile(const std::string& path);

  // The result of Varnox's own failures: something asked for was not done.
  static constexpr int ownFailure = 2;

  ArchiverView selected;
  std::size_t argCount = 0;
  std::vector<std::string> argValues;
  std::string savedDrives;
  std::string archiveName;
  std::string fileList;
  std::vector<std::string> fileArguments;
  std::string listFileName;
  std::string targetDirectory;

private:
  // Runs the alternate tester in the current directory and prints its verdict.
  void runTester(std::string_view command);

  std::unique_ptr<Identifier> identifier_;
  // The section whose content test could not run on the current archive.
  std::optional<std::size_t> untestedSection_;
  int untestedResult_ = 0;
  int exitStatus_ = 0;
};

} // namespace varnox
