// SPDX-License-Identifier: MIT
// One end-to-end case: the built varnox run as a real child process in a
// fresh directory holding the files the case needs, with its standard output,
// standard error and exit status compared exactly. e2e_test.cpp says how to
// add a case.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/probe_record.h"
#include "support/test_files.h"

namespace varnox::test {

// The banner every run writes to the error stream: the system and the
// project's version, as the build sets them.
inline const std::string banner =
    "\nVarnox for " VARNOX_SYSTEM_NAME " Version " VARNOX_VERSION " - Archiver Standardization Utility\n\n";

// The directories of one case. dir() is the child's current directory and
// holds the case's files; the probe log lies beside it, so no archive
// wildcard of a case ever finds the log.
class CaseDir {
public:
  CaseDir(std::filesystem::path dir, std::filesystem::path log) : dir_(std::move(dir)), log_(std::move(log)) {}

  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
  [[nodiscard]] const std::filesystem::path& log() const { return log_; }
  [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& relative) const { return dir_ / relative; }

  // Replaces {probe} with the probe's path and {dir} with dir().
  [[nodiscard]] std::string expand(std::string_view text) const;
  // expand() for a text Varnox writes: on Windows the path that follows
  // {dir} (up to a line end, ": " or " -- ") has Windows separators, as
  // Varnox builds every path under dir() with them.
  [[nodiscard]] std::string expandPath(std::string_view text) const;
  // Creates `relative` with `content` (placeholders expanded); a name ending
  // in "/" creates a directory.
  void write(const std::string& relative, std::string_view content) const;
  [[nodiscard]] std::string read(const std::filesystem::path& relative) const;
  [[nodiscard]] bool exists(const std::filesystem::path& relative) const;
  // Every probe run of the case so far, oldest first.
  [[nodiscard]] std::vector<ProbeRecord> probeRuns() const { return readProbeLog(log_); }

private:
  std::filesystem::path dir_;
  std::filesystem::path log_;
};

// A row of the table. Every text (file contents, arguments, environment
// values, expectations) may hold the placeholders {probe} and {dir}.
struct E2ECase {
  // The test's name: letters and digits only, saying the behaviour.
  std::string name;
  // Files made in the case directory before the run: name to content. A name
  // ending in "/" makes a directory (its content is ignored).
  std::map<std::string, std::string> files{};
  // The arguments after argv[0].
  std::vector<std::string> args{};
  // Changes on top of the defaults (SWAPDIR, TEMP, TMP and PROBE_* unset,
  // PROBE_LOG set, LC_ALL=C); a later entry wins.
  EnvChanges env{};
  // Expected standard output, standard error and exit status, exactly.
  std::string out{};
  std::string err{};
  int status = 0;
  // When given, the probe runs expected, in order: each the probe's
  // arguments after its argv[0]. An empty list means the probe never ran.
  std::optional<std::vector<std::vector<std::string>>> calls{};
  // Programs that must be found in PATH; the case is skipped without them.
  std::vector<std::string> tools{};
  // argv[0] of the run: the program path of error lines and usage.
  std::string argv0 = "varnox";
  // Runs a copy of varnox placed in the case directory, so the default
  // files varnox.CFG and varnox.LNG are the case's own.
  bool ownBinary = false;
  // A signal sent to the run; whenExists may hold placeholders.
  std::optional<SignalPlan> signal{};
  // Extra work before the run and extra checks after it.
  std::function<void(const CaseDir&)> setup{};
  std::function<void(const CaseDir&)> check{};
  // The row needs what only POSIX has (signals, file modes, hiding by a
  // leading dot, POSIX's user and system directories); the Windows suite
  // leaves it out.
  bool posixOnly = false;
};

// Whether the suite runs on POSIX rather than Windows.
[[nodiscard]] inline bool posixPlatform() { return std::filesystem::path::preferred_separator == '/'; }

// `cases` without the POSIX-only rows where the suite does not run on POSIX.
[[nodiscard]] std::vector<E2ECase> forThisPlatform(std::vector<E2ECase> cases);

// The fixture of every table; e2e_test.cpp defines its test, and each table
// is instantiated where it is compiled.
class EndToEnd : public ::testing::TestWithParam<E2ECase> {};

// gtest names a case by its row's name.
[[nodiscard]] std::string caseName(const ::testing::TestParamInfo<E2ECase>& info);

// On Windows "\r\n" for every "\n", as the console streams write them; on
// POSIX `text` as it is.
[[nodiscard]] std::string platformLineEnds(std::string text);

// Runs one case and reports every difference as a test failure.
void runCase(const E2ECase& testCase);

// Runs `tool` (found in PATH) with `args` inside `cwd`; fails the test when it
// does not exit with 0. For building and inspecting archives around a case.
void runTool(std::string_view tool, const std::vector<std::string>& args, const std::filesystem::path& cwd);
// The standard output of such a run.
[[nodiscard]] std::string toolOutput(std::string_view tool, const std::vector<std::string>& args,
                                     const std::filesystem::path& cwd);

// gtest prints a case by its name.
inline void PrintTo(const E2ECase& testCase, std::ostream* os) { *os << testCase.name; }

} // namespace varnox::test
