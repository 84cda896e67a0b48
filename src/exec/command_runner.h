// SPDX-License-Identifier: MIT
// Runs one command line as a child process and waits for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exec/command_line.h"

namespace varnox {

// A file system watched while a child runs, owned by the caller.
struct SpaceWatch {
  // An absolute directory on the file system to watch.
  std::string directory;
  // The child's tree is ended when less than this is free there.
  std::uint64_t reserveBytes = 0;
  // Set by runCommandLine when it ended the child for want of space.
  bool stopped = false;
};

// What the child of a command line may change.
struct ChildLimits {
  // False: the child runs as it always did, with our environment, writing
  // wherever its user may.
  bool confine = false;
  // Absolute directories beneath which a confined child may create, write,
  // rename and remove.
  std::vector<std::string> writable;
  // A private TMPDIR even when not confined, so that what a template keeps
  // there is never in a directory others can write to.
  bool privateTemporary = false;
  // A quiet attempt: the child's standard error is discarded, and a line that
  // cannot run says nothing (the result is -1 all the same).
  bool quiet = false;
  // Watched while the child runs, when given.
  SpaceWatch* space = nullptr;
};

// Saves the listed drives' directories, starts the line (through the
// platform's shell, platform::shellProgram, when it redirects, otherwise
// directly with its words), waits and restores. A line for the shell that
// holds a value the shell cannot take safely gets an error line naming the
// value, and -1: nothing runs.
// Returns the child's exit code, 128 + N for a child ended by signal N, or -1
// when nothing could be started: a line without words starts nothing and says
// nothing; a program that cannot be started gets an error line naming it.
//
// With `limits.confine` or `limits.privateTemporary` the child gets a private
// temporary directory (mode 0700) as TMPDIR: one for all children of the run,
// emptied after each child, replaced by a new one when it cannot be emptied
// or a child changed it, and removed with all it holds by
// endTemporaryDirectory; the first one of a run removes what runs that died
// left (see platform::makeTemporaryDirectory and setAbandonedTemporaryNotice); with `limits.confine`, where the kernel
// offers Landlock (platform::confinementState) it may write only beneath that directory and `limits.writable`, plus
// /dev/null and the terminal; reading stays allowed everywhere. A temporary directory that cannot be made gets an error
// line naming where it was to be, and -1.
[[nodiscard]] int runCommandLine(std::string_view swapDirectory, std::string_view driveList, const CommandLine& line,
                                 const ChildLimits& limits = {});

// Removes the children's temporary directory with all it holds; the next
// child that needs one gets a new one. The end of the run calls it.
void endTemporaryDirectory();

// Told once a run, when the making of its first temporary directory removed
// directories that runs which died had left: how many, and where.
using AbandonedTemporaryNotice = std::function<void(std::size_t count, const std::string& where)>;
// Sets (or, empty, withdraws) what is told.
void setAbandonedTemporaryNotice(AbandonedTemporaryNotice notice);

} // namespace varnox
