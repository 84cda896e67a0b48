// SPDX-License-Identifier: MIT
// Running command lines on Windows: words reach the child exactly through
// CreateProcessW, bare names are found in PATH with PATHEXT and never in the
// current directory, lines that redirect and batch files go through cmd with
// every value quoted for it, and no exit code wraps to success.
#include "exec/command_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exec/process_guards.h"
#include "platform/platform.h"
#include "support/probe_record.h"
#include "support/temp_dir.h"

namespace varnox {
namespace {

namespace fs = std::filesystem;

// Each test runs lines through the fixture's run(), which points the probe at a log and captures
// the error stream, and then compares the logged arguments with the values put in. The log sits
// beside work/ and grows over the runs of a test, so an unchanged count shows that a refused line
// started no probe. Files such as canary.txt would appear in work/ if cmd took part of a value for
// syntax. Environment changes made by a test must be in place before it calls run().
const std::string probe = VARNOX_PROBE_PATH;

// u8string() yields char8_t, which does not convert to std::string, so the bytes are copied over.
// path.string() would go through the ANSI code page and could not carry every letter.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A directory to run in, with the probe's log in it.
class Win32Runner : public ::testing::Test {
protected:
  Win32Runner() {
    fs::create_directory(dir / "work");
    fs::current_path(dir / "work");
  }

  [[nodiscard]] std::vector<test::ProbeRecord> runs() const { return test::readProbeLog(dir / "probe.log"); }

  // Runs `line` with the probe's log set and the error stream captured.
  int run(const CommandLine& line, std::string* err = nullptr) {
    // Lives until the function returns, so the child inherits the log's path; guards set by the
    // test around this call stay in force.
    const test::EnvironmentGuard env({{"PROBE_LOG", utf8(dir / "probe.log")}});
    // GoogleTest allows one capture of a stream at a time, so it is ended below before returning,
    // whether or not the caller wants the text.
    testing::internal::CaptureStderr();
    const int result = runCommandLine("", "", line);
    const std::string captured = testing::internal::GetCapturedStderr();
    if (err != nullptr)
      *err = captured;
    return result;
  }

  // Destroyed last of the three members, after the directory guard: Windows does not remove a
  // directory that is a process's current one.
  test::TempDir dir;
  test::CurrentDirectoryGuard cwd;
  test::ProgramPathGuard programPath{"varnox"};
};

// What a hostile name or argument may hold: cmd's operators, its escape
// and delayed-expansion characters, backslashes in every position, letters
// outside the ANSI code page.
const std::vector<std::string> hostileValues = {
    "with space",
    "x & echo pwned > canary.txt",
    "a|b",
    "^caret^",
    "!bang!",
    "!PATH!",
    "<in> >out",
    "trailing\\",
    "trailing space\\\\",
    "\xCE\xA9mega \xD0\x96 \xE4\xB8\xAD",
    "tab\there",
    "(paren)",
};

TEST_F(Win32Runner, EveryWordReachesTheChildExactlyAndNothingElseRuns) {
  // The copy gains quotes and percent signs, which a line without redirection can carry because no
  // cmd reads it; the cmd tests use the shorter list.
  std::vector<std::string> values = hostileValues;
  values.push_back("50%PATH%");
  values.push_back("%");
  values.push_back("quote\"inside");
  // Windows programs usually read backslashes before a quote in pairs, so the two characters \"
  // have to be written as \\\" to arrive unchanged.
  values.push_back("\\\"backslash quote\\\"");
  values.push_back("\"");
  CommandLine line = CommandLine::fromText(probe + " v ");
  for (const std::string& value : values) {
    line.appendValue(value);
    // The break after the last value must not add an empty word; the exact comparison below would
    // show it.
    line.appendBreak();
  }
  ASSERT_EQ(run(line), 0);
  const auto records = runs();
  ASSERT_EQ(records.size(), 1u);
  std::vector<std::string> expected = {probe, "v"};
  expected.insert(expected.end(), values.begin(), values.end());
  EXPECT_EQ(records[0].args, expected);
  EXPECT_FALSE(fs::exists(dir / "work" / "canary.txt"));
}

TEST_F(Win32Runner, BareNamesAreFoundInPathComBeforeExeAndNeverInTheCurrentDirectory) {
  fs::create_directory(dir / "bin");
  fs::copy_file(probe, dir / "bin" / "tool.com");
  // Not runnable on purpose: the first run can return 0 only if tool.com was chosen.
  dir.write("bin/tool.exe", "not a program");
  fs::copy_file(probe, dir / "work" / "here.exe");
  fs::copy_file(probe, dir / "work" / "tool.com");
  // Both relative entries are bait: from work/, "." leads to here.exe and to the second tool.com.
  const test::EnvironmentGuard path({{"PATH", ".;bin;" + utf8(dir / "bin")}, {"PATHEXT", ".COM;.EXE;.BAT;.CMD"}});

  ASSERT_EQ(run(CommandLine::fromText("tool first")), 0) << "tool.com comes before tool.exe";
  ASSERT_EQ(runs().size(), 1u);
  EXPECT_EQ(runs()[0].args, (std::vector<std::string>{"tool", "first"}));

  std::string err;
  EXPECT_EQ(run(CommandLine::fromText("here"), &err), -1);
  EXPECT_EQ(err, "varnox: here -- No such file or directory (2)\n");
  EXPECT_EQ(runs().size(), 1u) << "the program in the current directory ran";

  // Now tool.exe is the match left in the absolute entry, and it fails to start. The search must
  // not fall back to the copy in work/, and the test leaves the reason in the message open.
  fs::remove(dir / "bin" / "tool.com");
  EXPECT_EQ(run(CommandLine::fromText("tool"), &err), -1);
  EXPECT_NE(err.find("varnox: tool -- "), std::string::npos) << err;
  EXPECT_EQ(runs().size(), 1u) << "the current directory's tool.com ran";
}

TEST_F(Win32Runner, ARedirectingLineRunsThroughCmdWithEveryValueWhole) {
  std::vector<std::string> values = hostileValues;
  CommandLine line = CommandLine::fromText(probe + " v ");
  for (const std::string& value : values) {
    line.appendValue(value);
    // Template spaces part the values here, so each is still a word of its own.
    line.appendText(" ");
  }
  line.appendText(">out.txt");
  // The ">" that counts is the one in the template; the same sign inside the value "<in> >out"
  // does not.
  ASSERT_TRUE(line.redirects());
  // With COMSPEC unset, the shell has to be found without it.
  const test::EnvironmentGuard env({{"PROBE_STDOUT", "through cmd"}, {"COMSPEC", std::nullopt}});
  ASSERT_EQ(run(line), 0);
  const auto records = runs();
  ASSERT_EQ(records.size(), 1u);
  std::vector<std::string> expected = {probe, "v"};
  expected.insert(expected.end(), values.begin(), values.end());
  EXPECT_EQ(records[0].args, expected);
  EXPECT_EQ(dir.read("work/out.txt"), "through cmd");
  EXPECT_FALSE(fs::exists(dir / "work" / "canary.txt"));
  // A file named out would come from the value "<in> >out" being read as a redirection.
  EXPECT_FALSE(fs::exists(dir / "work" / "out"));
}

TEST_F(Win32Runner, TheShellIsComspecStartedWithoutAutoRunOrDelayedExpansion) {
  const fs::path shell = dir / "shell.exe";
  // A copy of the probe plays the shell and logs the switches it is given. The archiver named in
  // the line is never run, so it need not exist.
  fs::copy_file(probe, shell);
  const test::EnvironmentGuard env({{"COMSPEC", utf8(shell)}});
  EXPECT_EQ(platform::shellProgram(), utf8(shell));
  CommandLine line = CommandLine::fromText("archiver ");
  line.appendValue("my file");
  line.appendText(" >list.txt");
  ASSERT_EQ(run(line), 0);
  const auto records = runs();
  ASSERT_EQ(records.size(), 1u);
  // Keeps the range up to the fifth argument below within bounds.
  ASSERT_GE(records[0].args.size(), 5u);
  // /d skips AutoRun commands, /v:off keeps !PATH! literal, /s fixes how the outer quotes are
  // stripped, and /c runs the line and exits. The words after these are not compared.
  EXPECT_EQ(std::vector<std::string>(records[0].args.begin() + 1, records[0].args.begin() + 5),
            (std::vector<std::string>{"/d", "/v:off", "/s", "/c"}));
  EXPECT_EQ(line.shellText(), "archiver \"my file\" >list.txt");
}

TEST_F(Win32Runner, AValueCmdCannotTakeSafelyIsRefusedAndNothingRuns) {
  for (const std::string value : {"a\"b", "line\nbreak", "carriage\rreturn", "50%PATH%", "%"}) {
    CommandLine line = CommandLine::fromText(probe + " v ");
    line.appendValue(value);
    // This redirection is what brings cmd in. Without it, values like "%" are passed on directly,
    // as in the first test.
    line.appendText(" >out.txt");
    std::string err;
    EXPECT_EQ(run(line, &err), -1);
    // The message names the value that was refused, not the program.
    EXPECT_EQ(err, "varnox: " + value + " -- Invalid argument (19)\n");
  }
  EXPECT_TRUE(runs().empty());
  EXPECT_FALSE(fs::exists(dir / "work" / "out.txt"));
}

TEST_F(Win32Runner, ABatchFileRunsThroughCmdWithItsArgumentsWhole) {
  fs::create_directory(dir / "bin");
  {
    std::ofstream batch(dir / "bin" / "tool.bat", std::ios::binary);
    // Binary mode keeps the written \r\n as it is; text mode would turn it into \r\r\n. The batch
    // hands all its arguments on to the probe through %*.
    batch << "@echo off\r\n\"" << probe << "\" %*\r\n";
  }
  const test::EnvironmentGuard path({{"PATH", utf8(dir / "bin") + ";" + platform::environment("PATH").value_or("")}});
  const std::vector<std::string> values = {"a b", "x & echo pwned > canary.txt", "!PATH!", "^", "dir\\"};
  CommandLine line = CommandLine::fromText("tool ");
  for (const std::string& value : values) {
    line.appendValue(value);
    line.appendBreak();
  }
  ASSERT_EQ(run(line), 0);
  const auto records = runs();
  ASSERT_EQ(records.size(), 1u);
  // The first argument is skipped because it is the probe's path from the batch file, not "tool".
  EXPECT_EQ(std::vector<std::string>(records[0].args.begin() + 1, records[0].args.end()), values);
  EXPECT_FALSE(fs::exists(dir / "work" / "canary.txt"));

  // These lines hold no redirection; they are refused because the name leads to a batch file. Here
  // the message names the program instead of the value.
  for (const std::string value : {"a\"b", "50%PATH%"}) {
    CommandLine refused = CommandLine::fromText("tool ");
    refused.appendValue(value);
    std::string err;
    EXPECT_EQ(run(refused, &err), -1);
    EXPECT_EQ(err, "varnox: tool -- Invalid argument (19)\n");
  }
  EXPECT_EQ(runs().size(), 1u);
}

TEST_F(Win32Runner, NoExitCodeWrapsToSuccess) {
  // Cut to eight bits, 256 and 65536 would both become 0. As a signed 32-bit number 4294967295 is
  // -1, the result that stands for a line that did not start, so it must become 255 as well.
  const std::pair<std::string, int> cases[] = {
      {"0", 0}, {"3", 3}, {"255", 255}, {"256", 255}, {"65536", 255}, {"3221225477", 255}, {"4294967295", 255},
  };
  for (const auto& [code, expected] : cases) {
    const test::EnvironmentGuard env({{"PROBE_EXIT", code}});
    EXPECT_EQ(run(CommandLine::fromText(probe)), expected) << code;
  }
}

TEST_F(Win32Runner, ALineTooLongForWindowsIsRefusedNotCut) {
  CommandLine line = CommandLine::fromText(probe + " ");
  // CreateProcessW takes at most 32767 characters for a command line, so this one value is already
  // beyond it.
  line.appendValue(std::string(40000, 'x'));
  std::string err;
  EXPECT_EQ(run(line, &err), -1);
  EXPECT_EQ(err, "varnox: " + probe + " -- Arg list too big (20)\n");
  EXPECT_TRUE(runs().empty());
}

} // namespace
} // namespace varnox
