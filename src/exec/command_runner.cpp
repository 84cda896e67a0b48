// SPDX-License-Identifier: MIT
#include "exec/command_runner.h"

#include <string>
#include <vector>

#include "exec/drive_table.h"
#include "platform/console.h"
#include "platform/platform.h"

namespace varnox {
namespace {

int spawnReporting(const std::string& program, const std::vector<std::string>& args) {
  const platform::SpawnResult result = platform::spawnAndWait(program, args);
  if (result.status < 0)
    reportError(result.errorCode, program);
  return result.status;
}

} // namespace

int runCommandLine(std::string_view /*swapDirectory*/, std::string_view driveList, const CommandLine& line) {
  driveDirectories(saveDriveDirectories, driveList);
  int result = -1;
  if (line.redirects()) {
    const std::string shell(shellPath);
    result = spawnReporting(shell, {shell, "-c", line.shellText()});
  } else {
    std::vector<std::string> words = line.words();
    if (words.empty())
      return -1;
    result = spawnReporting(words.front(), words);
  }
  driveDirectories(restoreDriveDirectories, driveList);
  return result;
}

} // namespace varnox
