// SPDX-License-Identifier: MIT
// Runs one command line as a child process and waits for it.
#pragma once

#include <string_view>

#include "exec/command_line.h"

namespace varnox {

// The shell that runs a line which redirects input or output.
inline constexpr std::string_view shellPath = "/bin/sh";

// Saves the listed drives' directories, starts the line (through the shell
// when it redirects, otherwise directly with its words), waits and restores.
// Returns the child's exit code, 128 + N for a child ended by signal N, or -1
// when nothing could be started: a line without words starts nothing and says
// nothing; a program that cannot be started gets an error line naming it.
[[nodiscard]] int runCommandLine(std::string_view swapDirectory, std::string_view driveList, const CommandLine& line);

} // namespace varnox
