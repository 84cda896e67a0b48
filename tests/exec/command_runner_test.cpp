// SPDX-License-Identifier: MIT
#include "exec/command_runner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "exec/drive_table.h"
#include "exec/process_guards.h"
#include "platform/platform.h"
#include "support/probe_record.h"
#include "support/temp_dir.h"

namespace varnox {
namespace {

namespace fs = std::filesystem;
using test::EnvironmentGuard;
using Words = std::vector<std::string>;

// Each test builds a CommandLine, passes it to runCommandLine through the fixture's run(), and
// checks the returned status against what the probe program wrote to its log. The probe is steered
// through PROBE_ variables, which run() sets in the test process so that the child inherits them.
// The log grows across the runs of one test, so the number of records tells how many probes really
// started. Lines that cannot be started are checked by the result -1 and the captured error stream
// instead.
const std::string probe = VARNOX_PROBE_PATH;

// The arguments are glued straight to the probe's path, so a non-empty string has to begin with a
// space: " a > out.txt" gives the words after the program, while "a" would change the program's
// name. The text is template text, so its ">" and "<" count as redirections.
CommandLine probeLine(std::string_view arguments = {}) { return CommandLine::fromText(probe + std::string(arguments)); }

// Runs lines in-process from `work/` of a fresh directory; the probe logs to
// `probe.log` beside it.
class CommandRunner : public ::testing::Test {
protected:
  CommandRunner() {
    // The members are built before this body runs, so the directory guard exists before the
    // current directory moves.
    fs::create_directory(work);
    fs::current_path(work);
  }

  int run(const CommandLine& line, const EnvironmentGuard::Changes& changes = {}, std::string_view drives = {}) {
    EnvironmentGuard::Changes all = changes;
    // Added to a copy, so the caller's list stays as it was and a case need not name the log
    // itself.
    all.emplace_back("PROBE_LOG", log.string());
    // A named local, because the changes have to last until runCommandLine has returned; a
    // temporary would end before the child starts.
    const EnvironmentGuard environment(all);
    return runCommandLine("", drives, line);
  }

  // Reads the log afresh on each call and returns the records of all runs so far in the test, not
  // just the last.
  std::vector<test::ProbeRecord> records() const { return test::readProbeLog(log); }

  // Members are destroyed in reverse order, so the directory guard declared below ends before the
  // temporary directory does.
  test::TempDir dir;
  const fs::path work = dir / "work";
  const fs::path log = dir / "probe.log";
  test::CurrentDirectoryGuard cwd;
  // This name is the prefix the tests expect on error lines, as in "varnox: x -- ...".
  test::ProgramPathGuard programPathGuard{"varnox"};
};

TEST_F(CommandRunner, PassesTheWordsAsTheExactArgumentVector) {
  CommandLine line = probeLine("  a  b\tc ");
  line.appendValue("my file");
  // Without the break the two values would join into one word, my filex'y"z.
  line.appendBreak();
  line.appendValue("x'y\"z");
  // With no redirection in the line, no shell sees the quotes: 'q r' arrives as the two words 'q
  // and r'.
  line.appendText(" 'q r' ");
  ASSERT_EQ(run(line), 0);
  ASSERT_EQ(run(probeLine()), 0);
  const auto logged = records();
  ASSERT_EQ(logged.size(), 2U);
  EXPECT_EQ(logged[0].args, (Words{probe, "a", "b\tc", "my file", "x'y\"z", "'q", "r'"}));
  EXPECT_EQ(logged[1].args, Words{probe});
}

TEST_F(CommandRunner, ReturnsTheExitCodeOr128PlusTheSignal) {
  const std::pair<EnvironmentGuard::Changes, int> cases[] = {
      {{{"PROBE_EXIT", "0"}}, 0},
      {{{"PROBE_EXIT", "7"}}, 7},
      {{{"PROBE_EXIT", "255"}}, 255},
      {{{"PROBE_SIGNAL", std::to_string(SIGTERM)}}, 128 + SIGTERM},
      {{{"PROBE_SIGNAL", std::to_string(SIGKILL)}}, 128 + SIGKILL},
      {{{"PROBE_SIGNAL", std::to_string(SIGUSR1)}}, 128 + SIGUSR1},
  };
  // Every case has exactly one change with a value set, which the message relies on when it reads
  // the first entry. A probe ended by SIGTERM (15) must give 143, not 15.
  for (const auto& [changes, expected] : cases)
    EXPECT_EQ(run(probeLine(), changes), expected) << changes[0].first << "=" << *changes[0].second;
  // The probes that die by a signal are counted too, so they must log before they raise it.
  EXPECT_EQ(records().size(), std::size(cases));
}

// Puts the test process's disposition or mask of one signal back afterwards.
class SignalStateGuard {
public:
  // A null new action and a null new mask make both calls read the current state without changing
  // it.
  explicit SignalStateGuard(int signal) : signal_(signal) {
    ::sigaction(signal_, nullptr, &action_);
    ::sigprocmask(SIG_SETMASK, nullptr, &mask_);
  }
  ~SignalStateGuard() {
    ::sigaction(signal_, &action_, nullptr);
    ::sigprocmask(SIG_SETMASK, &mask_, nullptr);
  }
  SignalStateGuard(const SignalStateGuard&) = delete;
  SignalStateGuard& operator=(const SignalStateGuard&) = delete;

private:
  int signal_;
  // The struct keyword is needed because sigaction is also the name of a function.
  struct sigaction action_ {};
  sigset_t mask_{};
};

TEST_F(CommandRunner, StartsTheChildWithDefaultSignalHandlingAndNothingBlocked) {
  // A shell cannot undo an ignored signal it inherited, and a blocked one
  // stays pending: either way it would survive its own kill.
  const fs::path script = dir.write("kill-self", "#!/bin/sh\nkill -$SIGNAL $$\nexit 0\n");
  fs::permissions(script, fs::perms::owner_all);
  struct Case {
    int signal;
    bool block;
  };
  for (const Case c : {Case{SIGTERM, false}, Case{SIGTERM, true}, Case{SIGINT, false}, Case{SIGHUP, true}}) {
    // Made anew in each round, so one case's ignored or blocked signal is undone before the next
    // case begins.
    const SignalStateGuard guard(c.signal);
    if (c.block) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, c.signal);
      ::sigprocmask(SIG_BLOCK, &set, nullptr);
    } else {
      std::signal(c.signal, SIG_IGN);
    }
    // The script reaches its "exit 0" if the signal does not end it, so a leaked disposition or
    // mask shows as 0 where SIGTERM should give 143.
    EXPECT_EQ(run(CommandLine::fromText(script.string()), {{"SIGNAL", std::to_string(c.signal)}}), 128 + c.signal)
        << "signal " << c.signal << (c.block ? " blocked" : " ignored") << " in the parent";
  }
}

TEST_F(CommandRunner, WaitsForTheChildWhenStartedWithSigchldIgnored) {
  // An ignored SIGCHLD is inherited from whoever started the program; the
  // kernel would then reap the child before it could be waited for.
  const SignalStateGuard guard(SIGCHLD);
  std::signal(SIGCHLD, SIG_IGN);
  testing::internal::CaptureStderr();
  const int first = run(probeLine(), {{"PROBE_EXIT", "7"}});
  // A second run with a different code shows that the first left waiting in working order and that
  // no status is carried over.
  const int second = run(probeLine(), {{"PROBE_EXIT", "0"}});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(first, 7);
  EXPECT_EQ(second, 0);
}

struct StartFailureCase {
  std::string program;
  std::string errorText;
};

TEST_F(CommandRunner, ReportsAProgramThatCannotBeStartedInOneErrorLine) {
  const fs::path plain = dir.write("plain.txt", "not a program\n");
  // The execute permission set below gets this file past the permission check, so the failure
  // comes from its content; plain.txt is left without that permission.
  const fs::path garbage = dir.write("garbage", "\x01\x02\x03 not a program\n");
  fs::permissions(garbage, fs::perms::owner_all);
  // The numbers belong to the program's own messages and are not errno values: Linux has 13 for a
  // denied permission, here it is 5. A path that runs through a regular file, plain.txt/below, is
  // told apart from a missing name.
  const StartFailureCase cases[] = {
      {"varnox-no-such-program", "No such file or directory (2)"},
      {(dir / "missing").string(), "No such file or directory (2)"},
      {(dir / "plain.txt/below").string(), "Path not found (3)"},
      {dir.path().string(), "Permission denied (5)"},
      {plain.string(), "Permission denied (5)"},
      {garbage.string(), "Exec format error (21)"},
  };
  for (const StartFailureCase& c : cases) {
    // The text is split at spaces, so the program paths must hold none. The added word must not
    // show up in the error line, which names the program alone.
    CommandLine line = CommandLine::fromText(c.program + " arg");
    testing::internal::CaptureStderr();
    const int result = run(line);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, -1) << c.program;
    EXPECT_EQ(err, "varnox: " + c.program + " -- " + c.errorText + "\n");
  }
}

TEST_F(CommandRunner, ALineWithoutWordsStartsNothingAndSaysNothing) {
  // Empty values and spaces around a break still add up to no word at all.
  CommandLine emptyValues;
  emptyValues.appendValue("");
  emptyValues.appendBreak();
  emptyValues.appendText("  ");
  emptyValues.appendValue("");
  for (const CommandLine& line : {CommandLine(), CommandLine::fromText("     "), emptyValues}) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = run(line);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    // The result equals that of a failed start; the silence on both streams is what sets this case
    // apart.
    EXPECT_EQ(result, -1) << '"' << line.text() << '"';
    EXPECT_EQ(err + out, "");
  }
}

struct ShellCase {
  std::string arguments;
  EnvironmentGuard::Changes changes;
  int expected;
};

TEST_F(CommandRunner, ALineThatRedirectsReturnsTheShellsStatus) {
  dir.write("work/in.txt", "input\n");
  const ShellCase cases[] = {
      {" a > out.txt", {}, 0},
      {" a > out.txt", {{"PROBE_EXIT", "3"}}, 3},
      {" a > out.txt", {{"PROBE_SIGNAL", std::to_string(SIGTERM)}}, 128 + SIGTERM},
      {" < in.txt", {}, 0},
      {" < missing.txt", {}, 2}, // the shell's own failure
      {" > no/such/dir/out.txt", {}, 2},
  };
  for (const ShellCase& c : cases) {
    testing::internal::CaptureStderr();
    const int result = run(probeLine(c.arguments), c.changes);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.expected) << c.arguments << ": " << err;
  }
  // Six lines run but four probes log: when a redirection fails, the shell gives up before it
  // starts the program.
  EXPECT_EQ(records().size(), 4U);
  EXPECT_TRUE(fs::exists(work / "out.txt"));
}

TEST_F(CommandRunner, SearchesBareNamesInTheAbsoluteEntriesOfPathOnly) {
  // A program of the template's name in the current directory, which during
  // an extraction holds whatever the archive put there.
  fs::create_directory(dir / "bin");
  fs::create_symlink(probe, dir / "bin/varnox-test-tool");
  // The trap: if the current directory were searched, this link would run and the result would be
  // 0 instead of -1.
  fs::create_symlink(probe, work / "varnox-test-tool");
  // An empty entry, as in ":/usr/bin", traditionally means the current directory. "../bin" seen
  // from work/ is the very directory that holds the tool, so its -1 shows that relative entries
  // are skipped even when they would match.
  const std::pair<std::optional<std::string>, int> cases[] = {
      {"/usr/bin:/bin", -1}, {".:/usr/bin:/bin", -1},
      {":/usr/bin", -1},     {"/usr/bin:", -1},
      {"../bin", -1},        {"", -1},
      {std::nullopt, -1},    {"/usr/bin:" + (dir / "bin").string(), 0},
  };
  for (const auto& [path, expected] : cases) {
    testing::internal::CaptureStderr();
    const int result = run(CommandLine::fromText("varnox-test-tool x"), {{"PATH", path}});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, expected) << "PATH=" << path.value_or("(unset)");
    EXPECT_EQ(err, expected == 0 ? "" : "varnox: varnox-test-tool -- No such file or directory (2)\n");
  }
  const auto logged = records();
  ASSERT_EQ(logged.size(), 1U);
  // The child's first argument is the name as written in the line, not the path where it was
  // found.
  EXPECT_EQ(logged[0].args, (Words{"varnox-test-tool", "x"}));
}

TEST_F(CommandRunner, TheChildInheritsTheEnvironmentAndTheCurrentDirectory) {
  const fs::path inner = work / "a dir";
  fs::create_directory(inner);
  fs::current_path(inner);
  ::setenv("VARNOX_REMOVED", "x", 1);
  // The last entry removes a variable set just above, so the child must report it as unset, which
  // differs from the empty VARNOX_EMPTY.
  const EnvironmentGuard::Changes changes = {{"PROBE_ENV", "VARNOX_INHERITED,VARNOX_EMPTY,VARNOX_REMOVED"},
                                             {"VARNOX_INHERITED", "a b=c\n\xff"},
                                             {"VARNOX_EMPTY", ""},
                                             {"VARNOX_REMOVED", std::nullopt}};
  ASSERT_EQ(run(probeLine(), changes), 0);
  ::unsetenv("VARNOX_REMOVED");
  const auto logged = records();
  ASSERT_EQ(logged.size(), 1U);
  EXPECT_EQ(logged[0].cwd, inner.string());
  const std::map<std::string, std::optional<std::string>> expected = {
      {"VARNOX_INHERITED", "a b=c\n\xff"}, {"VARNOX_EMPTY", ""}, {"VARNOX_REMOVED", std::nullopt}};
  EXPECT_EQ(logged[0].env, expected);
}

TEST_F(CommandRunner, ListedDrivesNeverChangeTheCurrentDirectory) {
  // On POSIX there are no drives: "C:\" is an ordinary name.
  fs::create_directory(work / "C:\\");
  fs::create_directory(work / "C:");
  driveDirectories(allocateDriveTable);
  const int result = run(probeLine(), {}, "CD");
  // Freed before the assertions, since a failing ASSERT leaves the test at once.
  driveDirectories(freeDriveTable);
  ASSERT_EQ(result, 0);
  const auto logged = records();
  ASSERT_EQ(logged.size(), 1U);
  EXPECT_EQ(logged[0].cwd, work.string());
  EXPECT_EQ(fs::current_path(), work);
}

TEST_F(CommandRunner, OutputWrittenBeforeTheChildComesFirst) {
  // No line end: a line-buffered or fully buffered stream still holds the
  // text unless it is flushed before the child starts.
  testing::internal::CaptureStdout();
  platform::writeOutput("before;");
  // If the parent's text were still buffered when the child starts, the result would be
  // "child;before;after".
  const int outResult = run(probeLine(), {{"PROBE_STDOUT", "child;"}});
  platform::writeOutput("after");
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStderr();
  platform::writeError("before;");
  const int errResult = run(probeLine(), {{"PROBE_STDERR", "child;"}});
  platform::writeError("after");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(outResult, 0);
  EXPECT_EQ(errResult, 0);
  EXPECT_EQ(out, "before;child;after");
  EXPECT_EQ(err, "before;child;after");
}

TEST_F(CommandRunner, RefusesALineTooLongForThePlatformInsteadOfCuttingIt) {
  // One argument beyond the kernel's limit for a single string, and many
  // arguments beyond the limit for all of them together.
  const std::string huge(3 << 20, 'x');
  CommandLine direct = probeLine(" ");
  direct.appendValue(huge);
  CommandLine shell = probeLine(" ");
  shell.appendValue(huge);
  // The redirection sends this line through the shell, where the whole line is a single argument;
  // the error therefore names the shell and not the probe.
  shell.appendText(" > out.txt");
  CommandLine many = probeLine(" ");
  // No single word is long here: 200000 words of 40 characters plus a terminator make 8.2 million
  // bytes together.
  for (int i = 0; i < 200000; ++i) {
    many.appendValue(std::string(40, 'y'));
    many.appendBreak();
  }
  const std::pair<const CommandLine*, std::string> cases[] = {
      {&direct, probe}, {&shell, platform::shellProgram()}, {&many, probe}};
  for (const auto& [line, program] : cases) {
    testing::internal::CaptureStderr();
    const int result = run(*line, {{"PROBE_STARTED", (dir / "started").string()}});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, -1) << program;
    EXPECT_EQ(err, "varnox: " + program + " -- Arg list too big (20)\n");
  }
  // Neither file may exist: no probe started, and no shell got as far as opening its output.
  EXPECT_FALSE(fs::exists(dir / "started"));
  EXPECT_FALSE(fs::exists(work / "out.txt"));
}

} // namespace
} // namespace varnox
