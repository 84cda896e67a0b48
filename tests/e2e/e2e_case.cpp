// SPDX-License-Identifier: MIT
#include "e2e/e2e_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/probe_record.h"
#include "support/temp_dir.h"

namespace varnox::test {
namespace fs = std::filesystem;
namespace {

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// matched again. With "\n" to "\r\n", a match at 0 continues at 2; resuming at 0 or 1 would find
// the same "\n" forever. The pattern must not be empty, as that matches everywhere and the loop
// would not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The order of the list is the rule here: defaults first, then the cleared probe variables, then
// the log, then the row's own entries, so a row can override any of them. HOME points beside the
// case directory, to a place runCase itself does not create.
EnvChanges environmentFor(const E2ECase& testCase, const CaseDir& where) {
  // A home of the case's own, so no user's configuration is found.
  EnvChanges env = {{"SWAPDIR", std::nullopt},
                    {"TEMP", std::nullopt},
                    {"TMP", std::nullopt},
                    {"LC_ALL", "C"},
                    {"XDG_CONFIG_HOME", std::nullopt},
                    {"HOME", where.dir().parent_path().string() + "/home"}};
  // Clears probe settings that the shell running the tests may have exported; otherwise a stray
  // PROBE_EXIT would change the status of every row that does not set it.
  for (const char* name : {"PROBE_ENV", "PROBE_EXIT", "PROBE_SIGNAL", "PROBE_SLEEP_MS", "PROBE_CREATE", "PROBE_LIST",
                           "PROBE_STARTED", "PROBE_STDOUT", "PROBE_STDERR"})
    env.emplace_back(name, std::nullopt);
  env.emplace_back("PROBE_LOG", where.log().string());
  for (const auto& [name, value] : testCase.env) {
    // An entry without a value stays without one, so a row can unset a variable, as the rows that
    // run without HOME do.
    std::optional<std::string> expanded = value ? std::optional(where.expand(*value)) : std::nullopt;
    // What the probe writes stands for an archiver's output: on Windows its
    // lines end the Windows way too.
    if (expanded && (name == "PROBE_STDOUT" || name == "PROBE_STDERR"))
      expanded = platformLineEnds(*expanded);
    env.emplace_back(name, expanded);
  }
  return env;
}

// The program to run: the built varnox, or a copy of it inside the case
// directory, whose default files then are the case's own.
fs::path programFor(const E2ECase& testCase, const CaseDir& where) {
  if (!testCase.ownBinary)
    return VARNOX_BINARY_PATH;
  const fs::path copy = where / "varnox";
  // copy_file without options fails when the target exists, so a row with ownBinary must not list
  // a file named varnox. runCase calls this after the row's files and setup are in place.
  fs::copy_file(VARNOX_BINARY_PATH, copy);
  return copy;
}

std::vector<std::vector<std::string>> probeArguments(const CaseDir& where) {
  std::vector<std::vector<std::string>> calls;
  // Drops the probe's argv[0]. A record without arguments starts at offset 0 instead of 1, as
  // begin() + 1 would lie past the end of an empty vector.
  for (const ProbeRecord& record : where.probeRuns())
    calls.emplace_back(record.args.begin() + (record.args.empty() ? 0 : 1), record.args.end());
  return calls;
}

void expectCalls(const E2ECase& testCase, const CaseDir& where) {
  if (!testCase.calls)
    return;
  std::vector<std::vector<std::string>> expected;
  for (const auto& call : *testCase.calls) {
    auto& words = expected.emplace_back();
    for (const std::string& word : call)
      words.push_back(where.expandPath(word));
  }
  EXPECT_EQ(probeArguments(where), expected) << "probe runs";
}

} // namespace

std::vector<E2ECase> forThisPlatform(std::vector<E2ECase> cases) {
  if (!posixPlatform())
    std::erase_if(cases, [](const E2ECase& c) { return c.posixOnly; });
  return cases;
}

std::string platformLineEnds(std::string text) {
  return posixPlatform() ? text : replaceAll(std::move(text), "\n", "\r\n");
}

std::string caseName(const ::testing::TestParamInfo<E2ECase>& info) { return info.param.name; }

std::string CaseDir::expandPath(std::string_view text) const {
  std::string expanded = expand(text);
  if (posixPlatform())
    return expanded;
  // Scans the template and not the expanded text, where the placeholder can no longer be told from
  // the path. In "{dir}/one.prb: PROBE\n" the placeholder is at 0 and the path ends at 13, before
  // ": ". An end mark that is not found gives npos, which min() ignores.
  for (std::size_t at = text.find("{dir}"); at != std::string_view::npos; at = text.find("{dir}", at + 5)) {
    std::size_t end = text.size();
    for (const std::string_view stop : {"\n", ": ", " -- "})
      end = std::min(end, text.find(stop, at));
    // The path stands in `expanded` where it stands in `text`, shifted by
    // what the placeholders before it grew.
    const std::size_t shift = expand(text.substr(0, at)).size() - at;
    const std::size_t from = at + shift;
    const std::size_t to = expand(text.substr(0, end)).size();
    // Swapping one character for another keeps the length, so the offsets worked out for later
    // placeholders still fit.
    std::replace(expanded.begin() + static_cast<std::ptrdiff_t>(from),
                 expanded.begin() + static_cast<std::ptrdiff_t>(to), '/', '\\');
  }
  return expanded;
}

std::string CaseDir::expand(std::string_view text) const {
  return replaceAll(replaceAll(std::string(text), "{probe}", VARNOX_PROBE_PATH), "{dir}", dir_.string());
}

void CaseDir::write(const std::string& relative, std::string_view content) const {
  const fs::path path = dir_ / relative;
  // The slash is what tells a directory from a file: "varnox.CFG/" makes a directory of that name,
  // which a row can use as a file that exists but cannot be read.
  if (relative.ends_with('/')) {
    fs::create_directories(path);
    return;
  }
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "cannot create " << path;
  const std::string text = expand(content);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffer, so a write that fails only then is still caught by the check that
  // follows.
  file.close();
  ASSERT_TRUE(file) << "cannot write " << path;
}

// A failed read is recorded as a test failure and gives an empty string. ADD_FAILURE is used
// because the ASSERT macros return without a value, which this return type does not allow.
std::string CaseDir::read(const fs::path& relative) const {
  std::ifstream file(dir_ / relative, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "cannot read " << dir_ / relative;
    return {};
  }
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool CaseDir::exists(const fs::path& relative) const {
  std::error_code ignored;
  // Links are not followed, so a dangling link counts as existing. So does a path whose status
  // cannot be read: a check for absence passes only when the file system reports not_found.
  return fs::symlink_status(dir_ / relative, ignored).type() != fs::file_type::not_found;
}

void runCase(const E2ECase& testCase) {
  for (const std::string& tool : testCase.tools)
    if (!findTool(tool))
      GTEST_SKIP() << tool << " is not installed";
  const TempDir root;
  const CaseDir where(root / "case", root / "probe.log");
  // Template text is split at spaces, so these paths cannot hold one.
  for (const std::string& path : {std::string(VARNOX_PROBE_PATH), where.dir().string()})
    ASSERT_EQ(path.find(' '), std::string::npos) << "a path for templates holds a space: " << path;
  fs::create_directory(where.dir());
  for (const auto& [name, content] : testCase.files)
    where.write(name, content);
  if (testCase.setup)
    testCase.setup(where);
  // A failed ASSERT inside write() or the setup leaves only that function. This stops the case
  // before the program runs on incomplete files.
  if (::testing::Test::HasFatalFailure())
    return;

  std::vector<std::string> argv = {testCase.argv0};
  for (const std::string& arg : testCase.args)
    argv.push_back(where.expand(arg));
  ChildOptions options{.cwd = where.dir(), .envChanges = environmentFor(testCase, where)};
  if (testCase.signal) {
    options.signalAfter = *testCase.signal;
    options.signalAfter->whenExists = where.expand(testCase.signal->whenExists.string());
  }
  const InheritedProbeTargets probeTargets(options.envChanges);
  const ChildResult result = runChild(argv, programFor(testCase, where), options);

  // These checks are not fatal, so one run reports differences in output, errors, status and probe
  // calls together, and the row's own check still runs.
  EXPECT_EQ(result.out, platformLineEnds(where.expandPath(testCase.out))) << "standard output";
  EXPECT_EQ(result.err, platformLineEnds(where.expandPath(testCase.err))) << "standard error";
  EXPECT_EQ(result.status, testCase.status) << "exit status";
  expectCalls(testCase, where);
  if (testCase.check)
    testCase.check(where);
}

std::string toolOutput(std::string_view tool, const std::vector<std::string>& args, const fs::path& cwd) {
  const auto program = findTool(tool);
  if (!program) {
    ADD_FAILURE() << tool << " is not installed";
    return {};
  }
  std::vector<std::string> argv = {std::string(tool)};
  argv.insert(argv.end(), args.begin(), args.end());
  const ChildResult result = runChild(argv, *program, cwd, {{"LC_ALL", "C"}});
  // A failing tool marks the test as failed but does not stop it; the caller still gets whatever
  // the tool printed.
  EXPECT_EQ(result.status, 0) << tool << " failed: " << result.err;
  return result.out;
}

void runTool(std::string_view tool, const std::vector<std::string>& args, const fs::path& cwd) {
  (void)toolOutput(tool, args, cwd);
}

} // namespace varnox::test
