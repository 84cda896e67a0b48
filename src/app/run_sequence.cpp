// SPDX-License-Identifier: MIT
#include "app/run_sequence.h"

#include "app/handlers.h"
#include "archive/archive_handler.h"
#include "exec/command_runner.h"
#include "exec/drive_table.h"
#include "platform/console.h"
#include "platform/platform.h"

namespace varnox {

std::string takeConfigOption(std::vector<std::string>& args) {
  std::string name;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--c")
      continue;
    args[i].clear();
    if (i + 1 < args.size()) {
      name = args[++i];
      args[i].clear();
    }
  }
  return name;
}

int runProgram(int argc, const char* const* argv) {
  platform::prepareProcess();
  installHandlers();
  setProgramPath(argc > 0 && argv[0] != nullptr ? argv[0] : "varnox");
  driveDirectories(allocateDriveTable);
  std::vector<std::string> args(argv, argv + argc);
  if (args.empty())
    args.emplace_back(programPath());
  const std::string configName = takeConfigOption(args);

  int status = 0;
  {
    ArchiveHandler handler(configName);
    handler.initialise();
    handler.printBanner();
    handler.processCommandLine(std::move(args));
    // What the archivers kept in their temporary directory goes now.
    endTemporaryDirectory();
    driveDirectories(freeDriveTable);
    status = handler.exitStatus();
  }
  // A result that cannot be an exit status (a child that was never started)
  // must still report failure, never wrap to success.
  return status >= 0 && status <= 255 ? status : 255;
}

} // namespace varnox
