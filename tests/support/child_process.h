// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnox::test {

// What a finished child left: everything it wrote to its standard output and
// error streams, and its exit code 0..255, or 128 + N when signal N ended it.
struct ChildResult {
  std::string out{};
  std::string err{};
  int status = -1;
};

// A variable to set (a value) or to remove (nullopt) in the child's
// environment; the rest of the test's environment is passed on unchanged.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A signal sent to the running child: `after` this long from the start, or,
// when `whenExists` is given, `after` this long once that file holds
// something (use with the probe's PROBE_STARTED). `toGroup` sends it to the child's whole
// process group, as a terminal's Ctrl-C does, so grandchildren get it too.
struct SignalPlan {
  int signal = 0;
  std::chrono::milliseconds after{0};
  std::filesystem::path whenExists{};
  bool toGroup = false;
};

struct ChildOptions {
  std::filesystem::path cwd{}; // empty: the test's own directory
  EnvChanges envChanges{};
  std::string stdinText{}; // fed to the child, then closed; empty gives an empty stdin
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  std::optional<SignalPlan> signalAfter{};
};

// A real child process running `program` (a path, never searched in PATH)
// with exactly `argv`, so argv[0] may differ from the program. The child is
// the leader of its own process group and starts with default signal
// dispositions and an empty signal mask. Output beyond the pipe's buffer
// waits until finish() collects it.
class ChildProcess {
public:
  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& program, ChildOptions options);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child that was not finished is killed with its group and reaped.
  ~ChildProcess();

  [[nodiscard]] pid_t pid() const { return pid_; }
  void sendSignal(int signal, bool toGroup = false) const;

  // Feeds stdin, collects both streams until they close and waits for the
  // child. Past the timeout (counted from the start) the child's group is
  // killed with SIGKILL and the test fails. Call once.
  [[nodiscard]] ChildResult finish();

private:
  void reportStart(int reportFd, const std::string& programPath);

  pid_t pid_ = -1;
  int fds_[3] = {-1, -1, -1}; // our ends of the child's stdin, stdout, stderr
  // Windows: the process, its job and our ends of its pipes (unused on POSIX).
  struct WindowsChild;
  WindowsChild* windows_ = nullptr;
  ChildOptions options_;
  std::chrono::steady_clock::time_point started_;
};

// Runs a child to its end; see ChildProcess. A child that cannot be started
// fails the test and gives status -1.
[[nodiscard]] ChildResult runChild(const std::vector<std::string>& argv, const std::filesystem::path& program,
                                   ChildOptions options);

[[nodiscard]] ChildResult runChild(const std::vector<std::string>& argv, const std::filesystem::path& program,
                                   const std::filesystem::path& cwd, const EnvChanges& envChanges = {},
                                   std::string_view stdinText = {},
                                   std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Waits until `path` exists; false (without failing the test) when it still
// does not after `timeout`.
[[nodiscard]] bool waitForFile(const std::filesystem::path& path,
                               std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace varnox::test
