// SPDX-License-Identifier: MIT
#include "support/child_process.h"
#include "support/probe_record.h"
#include "support/temp_dir.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace varnox::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Tests the test helpers themselves: the probe program, the parser of its log, the child process
// runner and the temporary directory. The ProbeTest cases start the probe with settings in its
// environment, then usually read its log back and compare it with what was asked for. The
// ChildProcess cases mostly use small shell commands whose output or exit status shows what the
// child received. Some tests change state of the whole test process, such as its environment,
// descriptor 0 or signal handling, and put it back so that later tests do not inherit it.
const fs::path PROBE = VARNOX_PROBE_PATH;

// A probe run in `work/` of a fresh directory, logging to `probe.log` beside it.
class ProbeTest : public ::testing::Test {
protected:
  // The directory has to exist before a child can start in it. The log stays outside, so it does
  // not turn up in the probe's own listing.
  ProbeTest() { fs::create_directory(dir / "work"); }

  ChildResult runProbe(std::vector<std::string> argv, EnvChanges env) {
    // The probe appends to its log, so several runs within one test leave their records in one
    // file, in the order of the runs.
    env.emplace_back("PROBE_LOG", log.string());
    return runChild(argv, PROBE, dir / "work", env);
  }

  TempDir dir;
  // Initialized from dir, so it must stay declared after it.
  fs::path log = dir / "probe.log";
};

TEST_F(ProbeTest, RecordsAwkwardArgumentsAndEnvironmentExactly) {
  // Each value could upset a line-based log: empty and blank texts, control and non-ASCII bytes,
  // and words that look like log lines ("end", "arg x"). "\\x41" is a backslash followed by x41
  // and must come back as those four characters, not as "A".
  const std::vector<std::string> awkward = {"varnox",      "",      " ",    "two words", "back\\slash", "\\x41",
                                            "line\nbreak", "\r\t",  "\x01", "\x7f",      "\xff",        "\xc3\xa9",
                                            "end",         "arg x", "-"};
  ::setenv("VARNOX_SUPPORT_PRESENT", "in the test", 1);
  // VARNOX_SUPPORT_PRESENT is set in the test process and given here as nullopt, so the child sees
  // it as unset only if the runner really removes it. NEVER_SET is named but given no value at
  // all.
  EnvChanges env = {{"PROBE_ENV", "AWKWARD,EMPTY,VARNOX_SUPPORT_PRESENT,NEVER_SET"},
                    {"AWKWARD", "a=b \\ \n\xff"},
                    {"EMPTY", ""},
                    {"VARNOX_SUPPORT_PRESENT", std::nullopt}};
  EXPECT_EQ(runProbe(awkward, env).status, 0);
  // A second run shows that the log is appended to and not overwritten.
  EXPECT_EQ(runProbe({"second"}, env).status, 0);
  ::unsetenv("VARNOX_SUPPORT_PRESENT");

  auto records = readProbeLog(log);
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0].args, awkward);
  EXPECT_EQ(records[0].cwd, (dir / "work").string());
  std::map<std::string, std::optional<std::string>> expected = {{"AWKWARD", "a=b \\ \n\xff"},
                                                                {"EMPTY", ""},
                                                                {"VARNOX_SUPPORT_PRESENT", std::nullopt},
                                                                {"NEVER_SET", std::nullopt}};
  // EMPTY must stay an empty string, distinct from the two variables that are unset.
  EXPECT_EQ(records[0].env, expected);
  EXPECT_EQ(records[1].args, std::vector<std::string>{"second"});
  EXPECT_TRUE(records[0].listing.empty());
}

TEST_F(ProbeTest, CreatesEntriesThenListsDirectoryWithoutFollowingLinks) {
  // The file inside realdir would be listed a second time, beneath dirlink, if the listing
  // followed links.
  dir.write("work/realdir/inner", "");
  fs::create_directory_symlink("realdir", dir / "work/dirlink");
  fs::create_symlink("no/such target", dir / "work/dangling");
  // The empty part between the two bars is dropped when the probe splits the list, so it creates
  // nothing.
  auto result = runProbe({"probe"}, {{"PROBE_CREATE", "a.txt|sub/|deep/er/file||odd name"}, {"PROBE_LIST", "1"}});
  EXPECT_EQ(result.status, 0) << result.err;

  auto records = readProbeLog(log);
  ASSERT_EQ(records.size(), 1U);
  // The order is that of a plain string sort over whole entries, in which "deep/" comes before
  // "deep/er/". No entry lies beneath dirlink, and the dangling link is listed with its target
  // text.
  std::vector<std::string> expected = {"a.txt",         "dangling -> no/such target",
                                       "deep/",         "deep/er/",
                                       "deep/er/file",  "dirlink -> realdir",
                                       "odd name",      "realdir/",
                                       "realdir/inner", "sub/"};
  EXPECT_EQ(records[0].listing, expected);
  // A created file holds its entry as given, including the directories, and not just its own name.
  EXPECT_EQ(dir.read("work/deep/er/file"), "deep/er/file");
  EXPECT_EQ(dir.read("work/odd name"), "odd name");
}

TEST_F(ProbeTest, EndsWithRequestedStatusOrSignalAfterWritingItsRecord) {
  struct Case {
    EnvChanges env;
    int status;
  };
  // A child ended by a signal is reported as 128 plus the signal number, so signal 15 gives 143.
  // In the last case both settings are present: the probe raises its signal before it looks at
  // PROBE_EXIT, so the 4 has no effect.
  const Case cases[] = {{{}, 0},
                        {{{"PROBE_EXIT", "3"}}, 3},
                        {{{"PROBE_EXIT", "255"}}, 255},
                        {{{"PROBE_SIGNAL", "15"}}, 128 + SIGTERM},
                        {{{"PROBE_SIGNAL", "9"}, {"PROBE_EXIT", "4"}}, 128 + SIGKILL}};
  for (const auto& testCase : cases)
    EXPECT_EQ(runProbe({"probe"}, testCase.env).status, testCase.status);
  // All five runs share one log. A full count shows that even the run ended by SIGKILL had written
  // its record first.
  EXPECT_EQ(readProbeLog(log).size(), std::size(cases));
}

TEST_F(ProbeTest, RestoresDefaultActionOfAnInheritedIgnoredSignal) {
  // A shell passes an ignored signal on through exec.
  auto result = runChild({"sh", "-c", "trap '' TERM; exec \"$0\"", PROBE.string()}, "/bin/sh", dir.path(),
                         {{"PROBE_SIGNAL", "15"}, {"PROBE_LOG", log.string()}});
  // If the probe left the signal ignored, raise() would return and the probe would exit with 125.
  EXPECT_EQ(result.status, 128 + SIGTERM);
  EXPECT_EQ(readProbeLog(log).size(), 1U);
}

TEST_F(ProbeTest, WritesRequestedStreamText) {
  // The second text has no line feed, so one added on the way would show.
  auto result = runProbe({"probe"}, {{"PROBE_STDOUT", "to out\n"}, {"PROBE_STDERR", "to err"}});
  EXPECT_EQ(result.out, "to out\n");
  EXPECT_EQ(result.err, "to err");
}

TEST(ProbeLog, RejectsMalformedText) {
  const char* const malformed[] = {
      "record\nargc 1\narg x\n",          // cut off before "end"
      "record\nargc 1\narg x\nend",       // no final line end
      "record\nargc 2\narg x\nend\n",     // argc disagrees
      "record\nargc 1\narg a b\nend\n",   // unescaped space
      "record\nargc 1\narg \\x4\nend\n",  // short escape
      "record\nargc 1\narg \\q\nend\n",   // unknown escape
      "record\nargc 1\narg \\xzz\nend\n", // not hex
      "record\nargc x\nend\n",            // bad count
      "argc 0\nend\n",                    // no "record"
      "record\nargc 0\nenv NAME\nend\n",  // env without value
      "record\nargc 0\nmystery 1\nend\n", // unknown line
  };
  // The text is printed with a failure, since the loop alone would not tell which sample was
  // accepted.
  for (const char* text : malformed)
    EXPECT_THROW((void)parseProbeLog(text), std::runtime_error) << text;
}

TEST(ProbeLog, MissingLogHasNoRecords) {
  TempDir dir;
  EXPECT_TRUE(readProbeLog(dir / "never-written.log").empty());
}

TEST(ChildProcess, CapturesBothStreamsAndExitStatus) {
  TempDir dir;
  // With no operand after the command string, the shell's $0 is its argv[0], so printing it to
  // stderr shows that the given name reached the child, although the program run is /bin/sh.
  auto result =
      runChild({"custom-name", "-c", "printf 'out\\n'; printf '%s' \"$0\" >&2; exit 7"}, "/bin/sh", dir.path());
  EXPECT_EQ(result.out, "out\n");
  EXPECT_EQ(result.err, "custom-name");
  EXPECT_EQ(result.status, 7);
}

TEST(ChildProcess, RunsRelativeProgramInGivenDirectoryWithGivenArgv0) {
  TempDir dir;
  // The path is relative to the test's own directory, while the child runs in another one. The
  // probe can be found only if the path is resolved against the test's directory.
  fs::path relativeProbe = fs::relative(PROBE);
  ASSERT_TRUE(relativeProbe.is_relative());
  auto result = runChild({"varnox", "x"}, relativeProbe, dir.path(), {{"PROBE_LOG", (dir / "log").string()}});
  EXPECT_EQ(result.status, 0);
  auto records = readProbeLog(dir / "log");
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].args, (std::vector<std::string>{"varnox", "x"}));
  EXPECT_EQ(records[0].cwd, dir.path().string());
}

TEST(ChildProcess, FeedsStdinTextAndThenEndOfFile) {
  TempDir dir;
  // The explicit length keeps the zero byte and what follows it, as a view built from the literal
  // alone would end at "a". With the empty text, cat still ends only when its stdin reaches end of
  // file.
  for (std::string_view text : {std::string_view(), std::string_view("x"), std::string_view("a\0b\n", 4)})
    EXPECT_EQ(runChild({"cat"}, "/bin/cat", dir.path(), {}, text).out, text);
}

TEST(ChildProcess, FeedsStdinWhenTestRunsWithoutStdin) {
  // With fd 0 closed, the next pipe takes it: the child must still get
  // that pipe as stdin, not a stream closed during its setup.
  TempDir dir;
  // Keeps the original stdin open under another number so that it can be put back after the run.
  int saved = ::dup(STDIN_FILENO);
  ::close(STDIN_FILENO);
  auto result = runChild({"cat"}, "/bin/cat", dir.path(), {}, "through");
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_EQ(result.out, "through");
  EXPECT_EQ(result.status, 0);
}

TEST(ChildProcess, MovesLargeStreamsAllWaysAtOnce) {
  // The child fills stderr before reading stdin: a runner that does one
  // stream at a time blocks forever.
  TempDir dir;
  // 1 << 20 is 1048576 bytes, the same amount that head sends to stderr, and far more than a pipe
  // holds by default on Linux.
  std::string input(1 << 20, 'i');
  auto result =
      runChild({"sh", "-c", "head -c 1048576 /dev/zero | tr '\\0' e >&2; cat"}, "/bin/sh", dir.path(), {}, input);
  EXPECT_EQ(result.err, std::string(1 << 20, 'e'));
  // Compared with EXPECT_TRUE so that a failure prints a size instead of two texts of a megabyte
  // each.
  EXPECT_TRUE(result.out == input) << "stdout has " << result.out.size() << " bytes";
  EXPECT_EQ(result.status, 0);
}

// Ignores SIGTERM and blocks SIGUSR1 in the test while it lives.
class AlteredSignals {
public:
  // An ignored signal and a blocked one both survive fork and exec, so a child would inherit the
  // two changes unless the runner undoes them.
  AlteredSignals() {
    previousTerm_ = ::signal(SIGTERM, SIG_IGN);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &usr1, &previousMask_);
  }
  // Restoring in the destructor covers every way out of the test's scope.
  ~AlteredSignals() {
    ::signal(SIGTERM, previousTerm_);
    ::sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
  }

private:
  void (*previousTerm_)(int);
  sigset_t previousMask_;
};

TEST(ChildProcess, StartsChildWithDefaultSignalHandling) {
  TempDir dir;
  AlteredSignals altered;
  // The shell signals itself. If SIGTERM were still ignored, it would carry on to "exit 0" and the
  // status would be 0.
  EXPECT_EQ(runChild({"sh", "-c", "kill -TERM $$; exit 0"}, "/bin/sh", dir.path()).status, 128 + SIGTERM);
  // A signal that is still blocked would merely stay pending, and the shell would again exit with
  // 0.
  EXPECT_EQ(runChild({"sh", "-c", "kill -USR1 $$; exit 0"}, "/bin/sh", dir.path()).status, 128 + SIGUSR1);
}

TEST_F(ProbeTest, SendsPlannedSignalOnceProbeHasStarted) {
  // The probe creates "started" before it sleeps, so the file's appearance means that the program
  // itself is running. The 30 seconds of sleep leave ample time for the signal to arrive before
  // the record is written.
  ChildOptions options{.cwd = dir / "work",
                       .envChanges = {{"PROBE_STARTED", (dir / "started").string()},
                                      {"PROBE_SLEEP_MS", "30000"},
                                      {"PROBE_LOG", log.string()}},
                       .signalAfter = SignalPlan{.signal = SIGINT, .whenExists = dir / "started"}};
  EXPECT_EQ(runChild({"probe"}, PROBE, options).status, 128 + SIGINT);
  EXPECT_TRUE(readProbeLog(log).empty()); // ended while asleep, before its record
}

TEST_F(ProbeTest, SignalsRunningChildByHand) {
  ChildProcess child({"probe"}, PROBE,
                     {.cwd = dir / "work",
                      .envChanges = {{"PROBE_STARTED", (dir / "started").string()}, {"PROBE_SLEEP_MS", "30000"}}});
  // Without this wait the signal could come before the probe has started. ASSERT ends the test
  // here if the file never appears.
  ASSERT_TRUE(waitForFile(dir / "started"));
  child.sendSignal(SIGTERM);
  EXPECT_EQ(child.finish().status, 128 + SIGTERM);
}

TEST_F(ProbeTest, GroupSignalReachesGrandchildrenHoldingTheStreams) {
  // Only the grandchild would survive a signal to the shell alone, keeping
  // the output open until it wakes; the short timeout would then fail.
  ChildOptions options{.cwd = dir / "work",
                       .envChanges = {{"PROBE_STARTED", (dir / "started").string()},
                                      {"PROBE_SLEEP_MS", "30000"},
                                      {"PROBE_LOG", log.string()}},
                       .timeout = milliseconds(10000),
                       .signalAfter = SignalPlan{.signal = SIGTERM, .whenExists = dir / "started", .toGroup = true}};
  // The shell puts the probe in the background and waits for it, so the probe is the grandchild
  // and shares the shell's stdout and stderr.
  auto result = runChild({"sh", "-c", "\"$0\" & wait", PROBE.string()}, "/bin/sh", options);
  EXPECT_EQ(result.status, 128 + SIGTERM);
  // No record means that the grandchild was ended in its sleep too, and not only the shell.
  EXPECT_TRUE(readProbeLog(log).empty());
}

// True once `pid` has ended: gone, or a zombie nobody reaps yet.
bool processEnded(pid_t pid) {
  // Signal 0 delivers nothing and only checks the process. A zombie still passes this check, hence
  // the look at its state below.
  if (::kill(pid, 0) != 0)
    return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The program name stands in parentheses and may itself contain spaces or ")", so the search
  // starts from the end. In "42 (sh) Z 1" the last ")" is at index 6 and the state letter at 8.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(ChildProcess, KillsChildAndItsGroupPastTimeoutAndFailsTest) {
  TempDir dir;
  ChildResult result;
  ChildOptions options{.cwd = dir.path(), .envChanges = {{"PROBE_SLEEP_MS", "30000"}}, .timeout = milliseconds(300)};
  // EXPECT_NONFATAL_FAILURE passes only if the statement reports one failure containing this text,
  // so the runner's timeout failure is expected here. The shell prints the probe's pid, which is
  // read from result.out below.
  EXPECT_NONFATAL_FAILURE(result = runChild({"sh", "-c", "\"$0\" & echo $!; wait", PROBE.string()}, "/bin/sh", options),
                          "did not finish within 300 ms");
  EXPECT_EQ(result.status, 128 + SIGKILL);

  // SIGKILL cannot be caught, so the grandchild is already on its way out.
  auto grandchild = static_cast<pid_t>(std::stol(result.out));
  // Ten seconds is well below the probe's sleep of 30, so a grandchild that was not killed would
  // still be running at the deadline.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!processEnded(grandchild) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(5));
  EXPECT_TRUE(processEnded(grandchild)) << "grandchild " << grandchild << " survived the timeout";
}

TEST(ChildProcess, ToleratesChildThatReadsNoneOfItsStdin) {
  // Feeding a closed stdin raises SIGPIPE, which must not end the test.
  TempDir dir;
  // The input is larger than a default Linux pipe, so it cannot all be buffered before the child
  // exits.
  EXPECT_EQ(runChild({"true"}, "/bin/true", dir.path(), {}, std::string(1 << 20, 'x')).status, 0);
}

TEST(ChildProcess, ReportsChildThatCannotStart) {
  TempDir dir;
  ChildResult result;
  EXPECT_NONFATAL_FAILURE(result = runChild({"x"}, dir / "missing", dir.path()), "cannot execute");
  // -1 cannot be confused with an exit status or with 128 plus a signal number.
  EXPECT_EQ(result.status, -1);
  // The program exists this time and only the directory is missing, so the message has to name the
  // other cause.
  EXPECT_NONFATAL_FAILURE(result = runChild({"x"}, PROBE, dir / "missing"), "cannot change into the directory");
  EXPECT_EQ(result.status, -1);
}

int lowestFreeFd() {
  // dup() returns the lowest free number, which is free again once closed.
  int fd = ::dup(STDERR_FILENO);
  ::close(fd);
  return fd;
}

TEST(ChildProcess, LeavesNoDescriptorOpenBehind) {
  TempDir dir;
  // A descriptor left open would take this number and push the later result up. The three runs
  // cover a child that finishes, one that cannot start, and one destroyed without finish() being
  // called.
  int before = lowestFreeFd();
  EXPECT_EQ(runChild({"cat"}, "/bin/cat", dir.path(), {}, "x").status, 0);
  EXPECT_NONFATAL_FAILURE((void)runChild({"x"}, dir / "missing", dir.path()), "cannot execute");
  { ChildProcess unfinished({"cat"}, "/bin/cat", {.cwd = dir.path()}); }
  EXPECT_EQ(lowestFreeFd(), before);
}

TEST(TempDir, RemovesTreeWithReadOnlyDirectoriesButNotLinkedTargets) {
  TempDir outer;
  outer.write("precious/file", "keep");
  // Removing the write permission makes a wrong step visible: if the cleanup of inner followed the
  // link, it would add that permission and the last check would fail.
  fs::permissions(outer / "precious", fs::perms::owner_read | fs::perms::owner_exec);
  fs::path removed;
  {
    TempDir inner;
    removed = inner.path();
    inner.write("ro/sub/file", "x");
    fs::create_directory_symlink(outer / "precious", inner / "ro/link");
    // Permissions are reduced only after the tree is complete, as a directory without write access
    // normally accepts no new entries.
    fs::permissions(inner / "ro/sub", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(inner / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  }
  // symlink_status looks at the path itself, so even a leftover link would count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(removed)));
  EXPECT_EQ(outer.read("precious/file"), "keep");
  EXPECT_EQ(fs::status(outer / "precious").permissions(), fs::perms::owner_read | fs::perms::owner_exec);
}

TEST(TempDir, KeepsTreeAndPrintsPathWhenTestFailed) {
  // Serves as TMPDIR for the death test's child. The parent cannot see the child's variables, so
  // it finds the kept directory by looking in here.
  TempDir outer;
  // The failure happens in the death test's child, so this test still passes.
  EXPECT_EXIT(
      {
        ::setenv("TMPDIR", outer.path().c_str(), 1);
        {
          TempDir kept;
          kept.write("evidence", "x");
          ADD_FAILURE() << "planned failure";
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "kept test directory: .*/varnox-test-");
  std::vector<fs::path> entries(fs::directory_iterator(outer.path()), fs::directory_iterator());
  // Stops here if nothing was kept, since entries[0] is used below.
  ASSERT_EQ(entries.size(), 1U);
  // rfind with position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(fs::path(entries[0]).filename().string().rfind("varnox-test-", 0), 0U);
  EXPECT_TRUE(fs::exists(entries[0] / "evidence"));
}

} // namespace
} // namespace varnox::test
