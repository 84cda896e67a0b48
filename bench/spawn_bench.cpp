// SPDX-License-Identifier: MIT
// Starts a program COUNT times through runCommandLine, COUNT times through it
// confined (a private temporary directory and, where the kernel offers it,
// Landlock) and COUNT times through a bare posix_spawn and waitpid loop, and
// prints the totals and the ratios.
//
//   varnox_spawn_bench [PROGRAM [COUNT]]
//
// PROGRAM defaults to the probe program of the tests, COUNT to 1000. The
// ways run in alternating rounds, so a busy machine weighs on all alike.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <string>

#include "exec/command_runner.h"
#include "platform/console.h"
#include "platform/platform.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int roundSize = 100;
constexpr double target = 1.10;

#ifdef VARNOX_PROBE_PATH
const char* const defaultProgram = VARNOX_PROBE_PATH;
#else
const char* const defaultProgram = nullptr;
#endif

int spawnDirect(const std::string& program) {
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0)
    return -1;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR)
      return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `start` `count` times; the time taken, or nothing when a start failed.
template <typename Start> bool timeRuns(int count, Start start, Clock::duration& total) {
  const Clock::time_point begin = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (start() != 0)
      return false;
  }
  total += Clock::now() - begin;
  return true;
}

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

void printLine(const char* label, Clock::duration total, int count) {
  std::cout << std::left << std::setw(24) << label << std::right << std::setw(10) << milliseconds(total) << " ms  ("
            << std::setw(7) << milliseconds(total) * 1000.0 / count << " us a run)\n";
}

} // namespace

int main(int argc, char** argv) {
  const char* program = argc > 1 ? argv[1] : defaultProgram;
  const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
  if (program == nullptr || count <= 0) {
    std::cerr << "usage: varnox_spawn_bench PROGRAM [COUNT]\n";
    return 2;
  }
  varnox::setProgramPath("varnox_spawn_bench");
  varnox::CommandLine line;
  line.appendValue(program);
  const auto throughRunner = [&line] { return varnox::runCommandLine("", "", line); };
  const varnox::ChildLimits confined{.confine = true, .writable = {}};
  const auto throughRunnerConfined = [&line, &confined] { return varnox::runCommandLine("", "", line, confined); };
  const std::string path = program;
  const auto direct = [&path] { return spawnDirect(path); };

  Clock::duration runnerTotal{};
  Clock::duration confinedTotal{};
  Clock::duration directTotal{};
  Clock::duration warmUp{};
  if (!timeRuns(10, throughRunner, warmUp) || !timeRuns(10, throughRunnerConfined, warmUp) ||
      !timeRuns(10, direct, warmUp)) {
    std::cerr << "varnox_spawn_bench: " << program << " does not run and exit with 0\n";
    return 1;
  }
  for (int done = 0; done < count; done += roundSize) {
    const int size = std::min(roundSize, count - done);
    if (!timeRuns(size, throughRunner, runnerTotal) || !timeRuns(size, throughRunnerConfined, confinedTotal) ||
        !timeRuns(size, direct, directTotal)) {
      std::cerr << "varnox_spawn_bench: a start of " << program << " failed\n";
      return 1;
    }
  }
  const double ratio = milliseconds(runnerTotal) / milliseconds(directTotal);
  std::cout << std::fixed << std::setprecision(1) << program << ", " << count << " starts each\n";
  printLine("runCommandLine", runnerTotal, count);
  printLine("runCommandLine, confined", confinedTotal, count);
  printLine("posix_spawn + waitpid", directTotal, count);
  std::cout << std::left << std::setw(24) << "ratio" << std::right << std::setw(10) << std::setprecision(3) << ratio
            << "     (target <= " << std::setprecision(2) << target << ": " << (ratio <= target ? "met" : "missed")
            << ")\n";
  std::cout << std::left << std::setw(24) << "ratio, confined" << std::right << std::setw(10)
            << milliseconds(confinedTotal) / milliseconds(directTotal) << "     ("
            << varnox::platform::confinementState() << ")\n";
  return 0;
}
