// SPDX-License-Identifier: MIT
// Commands over archives, with the probe standing in for the archivers
// (e2e_texts.h: the first bytes of an archive choose its section).
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <stdexcept>
#include <tuple>

#include "e2e/case_tables.h"
#include "e2e/e2e_texts.h"

namespace varnox::test {
namespace {

// Builds the rows that commandCases() returns for the end-to-end runner: a row sets up files,
// arguments and environment and states the expected error text, and where they matter the output,
// status, probe calls and a check on the case directory. Six builders each cover one subject, from
// the order of commands through statuses, targets, staging and names to attempts, and
// commandCases() joins their results. The helpers ahead of them change the language text for a row
// and turn probe records into comparable directories. Rows that use noCalls expect an explicitly
// empty list of calls, while some others leave the calls out.
const std::vector<std::vector<std::string>> noCalls{};

// The error text of a path whose directory does not exist.
std::string missingDirectory() { return posixPlatform() ? "No such file or directory (2)" : "Path not found (3)"; }

// caseLanguage with the line of `key` replaced by `line` (removed when empty).
std::string languageWith(std::string_view key, std::string_view line) {
  // The edit is made on a copy, so caseLanguage stays whole for the other rows.
  std::string text = caseLanguage;
  // The newline before the key and the space after it tie the match to a whole keyword at the
  // start of a line: CMD_VIEW is found neither inside a longer keyword nor in the middle of a
  // text. A key on the very first line has no newline before it and therefore counts as absent.
  const std::size_t found = text.find("\n" + std::string(key) + " ");
  // A mistyped key stops the building of the table here; otherwise the row would run with the
  // unchanged language text and test something else than its name says.
  if (found == std::string::npos)
    throw std::logic_error("caseLanguage has no " + std::string(key));
  // The match begins at the newline that ends the previous line, which has to stay, so the
  // replaced part starts one character later.
  const std::size_t start = found + 1;
  // The length takes in the line's own newline, so an empty replacement removes the line without
  // leaving a blank one. In "A 1\nB 2\nC 3\n" the key B is found at 3, start is 4 and the next
  // newline is at 7, which gives 7 + 1 - 4 = 4 characters, "B 2\n". A last line without a newline
  // works too: npos + 1 wraps to 0, and the huge length that results is cut at the end of the
  // text.
  text.replace(start, text.find('\n', start) + 1 - start, line.empty() ? "" : std::string(line) + "\n");
  return text;
}

// The current directory of each probe run, relative to the case directory,
// with an extraction's staging directory written as "<staging>".
std::vector<std::string> runDirectories(const CaseDir& where) {
  // The six characters at the end differ from run to run, so the name is replaced before it is
  // compared. The pattern may match anywhere in the path: "out/.varnox-staging-Ab12Cd" becomes
  // "out/<staging>". With a longer ending the rest would stay in the text and the comparison would
  // fail. The object is static, so the expression is compiled once.
  static const std::regex staging(R"(\.varnox-staging-[A-Za-z0-9]{6})");
  std::vector<std::string> directories;
  // lexically_relative works on the text of the paths alone, so it still gives an answer for a
  // staging directory that is gone by the time of the check. It follows no links, which means that
  // both paths have to spell the case directory in the same way. A run in the case directory
  // itself gives ".", and generic_string writes forward slashes on Windows too.
  for (const ProbeRecord& run : where.probeRuns())
    directories.push_back(std::regex_replace(
        std::filesystem::path(run.cwd).lexically_relative(where.dir()).generic_string(), staging, "<staging>"));
  return directories;
}

// Command words are recognised after the archive as well as before it, and the remaining arguments
// go to each command: "t one.prb m1 v" gives t with m1, then v with m1. With several archives the
// archive changes slowest: "v t *.prb" gives v and t on a.prb, then both on b.prb, then both on
// c.prb. The directory dir.prb fits the pattern as well but gets no run.
std::vector<E2ECase> orderCases() {
  // A t that is supported adds one empty line to the error stream after the child's own output,
  // which is why many expected texts end in two newlines; a skipped t adds none. A skipped command
  // gives status 2 but does not keep the other commands from running. In the row for the break
  // signal, whenExists repeats the path given in PROBE_STARTED, so the two have to be changed
  // together.
  return {
      {.name = "ArchiveWithoutCommandWordIsOnlyIdentified",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"one.prb"}),
       .err = banner + "{dir}/one.prb: PROBE\n",
       .calls = noCalls},
      {.name = "CommandsRunInCommandLineOrder",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"t", "one.prb", "m1", "v"}),
       .err = banner + "{dir}/one.prb: PROBE\n\n",
       .calls = {{{"t", "{dir}/one.prb", "m1"}, {"v", "{dir}/one.prb", "m1"}}}},
      {.name = "EveryCommandRunsOnOneArchiveBeforeTheNextInNameOrder",
       .files = probeFiles({{"b.prb", "data"}, {"a.prb", "data"}, {"c.prb", "data"}, {"dir.prb/", ""}}),
       .args = withConfig({"v", "t", "*.prb"}),
       .err = banner + "{dir}/a.prb: PROBE\n\n{dir}/b.prb: PROBE\n\n{dir}/c.prb: PROBE\n\n",
       .calls = {{{"v", "{dir}/a.prb"},
                  {"t", "{dir}/a.prb"},
                  {"v", "{dir}/b.prb"},
                  {"t", "{dir}/b.prb"},
                  {"v", "{dir}/c.prb"},
                  {"t", "{dir}/c.prb"}}}},
      // Windows hides a file by its attribute, not by a leading dot.
      {.name = "WildcardPassesOverNamesWithALeadingDot",
       .files = probeFiles({{"a.prb", "data"}, {".hidden.prb", "data"}}),
       .args = withConfig({"v", "*.prb"}),
       .err = banner + "{dir}/a.prb: PROBE\n",
       .calls = {{{"v", "{dir}/a.prb"}}},
       .posixOnly = true},
      {.name = "SameCommandWordTwiceRunsTwice",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"v", "one.prb", "v"}),
       .err = banner + "{dir}/one.prb: PROBE\n",
       .calls = {{{"v", "{dir}/one.prb"}, {"v", "{dir}/one.prb"}}}},
      {.name = "WildcardWithoutMatchRunsNothing",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"v", "*.zzz"}),
       .err = banner + "No archive matches *.zzz: nothing was done.\n",
       .status = 2,
       .calls = noCalls},
      {.name = "UnsupportedCommandIsSkippedWithFixedLine",
       .files = probeFiles({{"sp.prb", "SPARSE"}}),
       .args = withConfig({"v", "t", "sp.prb"}),
       .err = banner + "{dir}/sp.prb: SPARSE\n`SPARSE' does not support `v'  Skipped.\n\n",
       .status = 2,
       .calls = {{{"t", "{dir}/sp.prb"}}}},
      {.name = "ListFileReachesTemplateWithPrefixAndLastOneCounts",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"a", "@first.lst", "one.prb", "@names.lst", "m1"}),
       .err = banner + "{dir}/one.prb: PROBE\n",
       .calls = {{{"a", "{dir}/one.prb", "m1", "-l{dir}/names.lst"}}}},
      {.name = "ChildOutputKeepsItsPlaceInBothStreams",
       .files = probeFiles({{"one.prb", "data"}, {"sp.prb", "SP"}}),
       .args = withConfig({"t", "v", "*.prb"}),
       .env = {{"PROBE_STDOUT", "[out]\n"}, {"PROBE_STDERR", "[err]\n"}},
       .out = "[out]\n[out]\n[out]\n",
       .err = banner + "{dir}/one.prb: PROBE\n[err]\n\n[err]\n" +
              "{dir}/sp.prb: SPARSE\n[err]\n\n`SPARSE' does not support `v'  Skipped.\n",
       .status = 2},
      {.name = "UnsupportedTestCommandWritesNoExtraLineEnd",
       .files = probeFiles({{"red.prb", "RED"}}),
       .args = withConfig({"t", "x", "red.prb"}),
       .err = banner + "{dir}/red.prb: REDIRECT\n`REDIRECT' does not support `t'  Skipped.\n" +
              "`REDIRECT' does not support `x'  Skipped.\n",
       .status = 2,
       .calls = noCalls},
      {.name = "ConsumedOptionAfterArchiveGivesNoFileArgument",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = {"v", "one.prb", "--c", "case.cfg", "m1", "--c", "case.cfg"},
       .err = banner + "{dir}/one.prb: PROBE\n",
       .calls = {{{"v", "{dir}/one.prb", "m1"}}}},
      {.name = "EmptyCommandWordNeverMatchesConsumedArguments",
       .files = {{"case.cfg", probeConfig()},
                 {"case.lng", languageWith("CMD_DELETE", "CMD_DELETE")},
                 {"one.prb", "data"}},
       .args = withConfig({"v", "one.prb", "", "m1"}),
       .err = banner + "{dir}/one.prb: PROBE\n",
       .calls = {{{"v", "{dir}/one.prb", "m1"}}}},
      {.name = "WordOfTwoCommandsRunsTheFirstInTableOrder",
       .files = {{"case.cfg", probeConfig()},
                 {"case.lng", "CMD_TEST go\n" + languageWith("CMD_VIEW", "CMD_VIEW go")},
                 {"one.prb", "data"}},
       .args = withConfig({"go", "one.prb"}),
       .err = banner + "{dir}/one.prb: PROBE\n",
       .calls = {{{"v", "{dir}/one.prb"}}}},
      {.name = "MissingIdentificationMessageGivesEmptyLine",
       .files = {{"case.cfg", probeConfig()}, {"case.lng", languageWith("ARCDETECTED", "")}, {"one.prb", "data"}},
       .args = withConfig({"v", "one.prb"}),
       .err = banner + "\n",
       .calls = {{{"v", "{dir}/one.prb"}}}},
      {.name = "WithoutArchiversEveryCommandIsUnsupported",
       .files = {{"case.cfg", systemSection("LANGUAGEFILE case.lng\n")},
                 {"case.lng", caseLanguage},
                 {"one.prb", "data"}},
       .args = withConfig({"v", "t", "one.prb"}),
       .err = banner + "{dir}/one.prb: \n`' does not support `v'  Skipped.\n`' does not support `t'  Skipped.\n",
       .status = 2},
      {.name = "BreakSignalEndsRunWithStatusOne",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"v", "t", "one.prb"}),
       .env = {{"PROBE_SLEEP_MS", "20000"}, {"PROBE_STARTED", "{dir}/started"}},
       .err = banner + "{dir}/one.prb: PROBE\n\nBreak signal received.  Aborted.\n",
       .status = 1,
       .calls = noCalls,
       .signal = SignalPlan{.signal = SIGINT, .whenExists = "{dir}/started", .toGroup = true},
       .posixOnly = true},
  };
}

// The status of a run is that of its last failure, and a success never resets it. On an archive of
// the FAILING section v ends with 3, d with 5 and t succeeds. So "v t" gives 3, "v d" gives 5 and
// "d v" gives 3 again, which rules out both the first failure and the largest number. The rule
// carries over from one archive to the next.
std::vector<E2ECase> statusCases() {
  // Not only archivers give a failure status: a skipped command counts as 2, a program that cannot
  // be started as 255, and a child ended by signal 15 as 128 + 15 = 143. A failed start does not
  // end the run. In the row with miss.prb and one.prb, v cannot start on the first archive, the
  // three runs after it succeed, and the final status is still 255.
  return {
      {.name = "SuccessAfterFailureKeepsFailureStatus",
       .files = probeFiles({{"fail.prb", "FAIL"}}),
       .args = withConfig({"v", "t", "fail.prb"}),
       .err = banner + "{dir}/fail.prb: FAILING\n\n",
       .status = 3,
       .calls = {{{"v", "{dir}/fail.prb"}, {"t", "{dir}/fail.prb"}}}},
      {.name = "LaterFailureReplacesStatus",
       .files = probeFiles({{"fail.prb", "FAIL"}}),
       .args = withConfig({"v", "d", "fail.prb"}),
       .err = banner + "{dir}/fail.prb: FAILING\n",
       .status = 5},
      {.name = "LastFailureDecidesStatusNotTheLargest",
       .files = probeFiles({{"fail.prb", "FAIL"}}),
       .args = withConfig({"d", "v", "fail.prb"}),
       .err = banner + "{dir}/fail.prb: FAILING\n",
       .status = 3},
      {.name = "FailedArchiveIsNotHiddenByLaterCleanArchive",
       .files = probeFiles({{"fail.prb", "FAIL"}, {"ok.prb", "data"}}),
       .args = withConfig({"t", "v", "*.prb"}),
       .err = banner + "{dir}/fail.prb: FAILING\n\n{dir}/ok.prb: PROBE\n\n",
       .status = 3,
       .calls = {{{"t", "{dir}/fail.prb"}, {"v", "{dir}/fail.prb"}, {"t", "{dir}/ok.prb"}, {"v", "{dir}/ok.prb"}}}},
      {.name = "UnsupportedCommandIsTheLastFailure",
       .files = probeFiles({{"fail.prb", "FAIL"}, {"sp.prb", "SP"}}),
       .args = withConfig({"v", "*.prb"}),
       .err = banner + "{dir}/fail.prb: FAILING\n{dir}/sp.prb: SPARSE\n`SPARSE' does not support `v'  Skipped.\n",
       .status = 2,
       .calls = {{{"v", "{dir}/fail.prb"}}}},
      {.name = "ChildEndedBySignalGivesStatus128PlusSignal",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"v", "one.prb"}),
       .env = {{"PROBE_SIGNAL", "15"}},
       .err = banner + "{dir}/one.prb: PROBE\n",
       .status = 128 + 15,
       .calls = {{{"v", "{dir}/one.prb"}}},
       .posixOnly = true},
      {.name = "ProgramThatCannotStartIsReportedAndNextArchiveWorkedOn",
       .files = probeFiles({{"miss.prb", "MISS"}, {"one.prb", "data"}}),
       .args = withConfig({"v", "t", "*.prb"}),
       .err = banner + "{dir}/miss.prb: MISSING\nvarnox: nosuchprog -- No such file or directory (2)\n\n" +
              "{dir}/one.prb: PROBE\n\n",
       .status = 255,
       .calls = {{{"t", "{dir}/miss.prb"}, {"v", "{dir}/one.prb"}, {"t", "{dir}/one.prb"}}}},
      {.name = "ProgramWithoutExecutePermissionIsReported",
       .files = probeFiles({{"miss.prb", "MISS"}, {"not-executable", "#!/bin/sh\n"}}),
       .args = withConfig({"d", "miss.prb"}),
       .err = banner + "{dir}/miss.prb: MISSING\nvarnox: {dir}/not-executable -- Permission denied (5)\n",
       .status = 255,
       .posixOnly = true},
  };
}

// The last argument that ends in a slash is the target directory; it is used for extraction and
// does not appear among the arguments of the archiver. The probe does not run in the target itself
// but in a staging directory inside it, or inside the start directory when no target is given. The
// other commands stay in the start directory.
std::vector<E2ECase> targetDirectoryCases() {
  // Only the last level of a target is created. For "a/b/" with a missing, x is skipped with
  // status 2, while v before it and t after it still run. That row also shows the order of
  // statuses: v fails with 3, the skipped x replaces this with 2, and the successful t leaves the
  // 2 alone. A plain file in the place of the target has the same effect as a missing parent.
  return {
      {.name = "ExtractionCreatesTargetDirectoryAndComesBack",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"x", "v", "one.prb", "out/"}),
       .err = banner + "{dir}/one.prb: PROBE\n",
       .calls = {{{"x", "{dir}/one.prb"}, {"v", "{dir}/one.prb"}}},
       .check =
           [](const CaseDir& where) {
             // The second entry belongs to v, which runs after x and has to be back in the start
             // directory. The row does not look for out afterwards, because a target that was made
             // for an extraction is removed again when nothing was extracted.
             EXPECT_EQ(runDirectories(where), (std::vector<std::string>{"out/<staging>", "."}));
           }},
      {.name = "ExtractionUsesExistingTargetDirectory",
       .files = probeFiles({{"one.prb", "data"}, {"out/keep.txt", "kept"}}),
       .args = withConfig({"x", "one.prb", "out/", "m1", "m 2"}),
       .err = banner + "{dir}/one.prb: PROBE\n",
       .calls = {{{"x", "{dir}/one.prb", "m1", "m 2"}}},
       .check =
           [](const CaseDir& where) {
             // The staging directory lies inside the existing target, not beside it.
             EXPECT_EQ(runDirectories(where), std::vector<std::string>{"out/<staging>"});
             EXPECT_EQ(where.read("out/keep.txt"), "kept");
           }},
      {.name = "ExtractionWithoutTargetRunsInStartDirectory",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"x", "one.prb", "m1"}),
       .err = banner + "{dir}/one.prb: PROBE\n",
       .calls = {{{"x", "{dir}/one.prb", "m1"}}},
       .check = [](const CaseDir& where) { EXPECT_EQ(runDirectories(where), std::vector<std::string>{"<staging>"}); }},
      {.name = "OnlyLastTargetDirectoryCountsEarlierOnesAreMembers",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"x", "one.prb", "first/", "second/"}),
       .err = banner + "{dir}/one.prb: PROBE\n",
       .calls = {{{"x", "{dir}/one.prb", "first/"}}},
       .check =
           [](const CaseDir& where) {
             // Both arguments end in a slash, but only the later one takes the role of the target.
             // The earlier one is passed to the probe as a member, with its slash, as the expected
             // call shows.
             EXPECT_EQ(runDirectories(where), std::vector<std::string>{"second/<staging>"});
             // A member is only a name for the archiver, so no directory may be made for it.
             EXPECT_FALSE(where.exists("first"));
           }},
      {.name = "TargetDirectoryWithMissingParentSkipsExtraction",
       .files = probeFiles({{"fail.prb", "FAIL"}}),
       .args = withConfig({"v", "x", "t", "fail.prb", "a/b/"}),
       .err = banner + "{dir}/fail.prb: FAILING\nvarnox: a/b/ -- " + missingDirectory() + "\n" +
              "Nothing was extracted from {dir}/fail.prb: the target directory a/b/ cannot be made or entered.\n\n",
       .status = 2,
       .calls = {{{"v", "{dir}/fail.prb"}, {"t", "{dir}/fail.prb"}}},
       .check = [](const CaseDir& where) { EXPECT_FALSE(where.exists("a")); }},
      {.name = "TargetDirectoryThatIsAFileIsReported",
       .files = probeFiles({{"one.prb", "data"}, {"out", "a file"}}),
       .args = withConfig({"x", "one.prb", "out/"}),
       .err = banner + "{dir}/one.prb: PROBE\nvarnox: out/ -- File already exists (35)\n" +
              "Nothing was extracted from {dir}/one.prb: the target directory out/ cannot be made or entered.\n",
       .status = 2,
       .calls = noCalls},
      {.name = "TargetDirectoryNeverReachesPlainCommands",
       .files = probeFiles({{"a.prb", "data"}, {"b.prb", "data"}}),
       .args = withConfig({"v", "d", "t", "x", "*.prb", "out/", "m1"}),
       .err = banner + "{dir}/a.prb: PROBE\n\n{dir}/b.prb: PROBE\n\n",
       .calls = {{{"v", "{dir}/a.prb", "m1"},
                  {"d", "{dir}/a.prb", "m1"},
                  {"t", "{dir}/a.prb", "m1"},
                  {"x", "{dir}/a.prb", "m1"},
                  {"v", "{dir}/b.prb", "m1"},
                  {"d", "{dir}/b.prb", "m1"},
                  {"t", "{dir}/b.prb", "m1"},
                  {"x", "{dir}/b.prb", "m1"}}},
       .check =
           [](const CaseDir& where) {
             // There are four commands on each of two archives, in the order v, d, t, x, so only
             // the fourth and the eighth run belong in a staging directory. The "." in fifth place
             // shows that the extraction from a.prb does not change where the commands on b.prb
             // run.
             EXPECT_EQ(runDirectories(where),
                       (std::vector<std::string>{".", ".", ".", "out/<staging>", ".", ".", ".", "out/<staging>"}));
           }},
  };
}

// What the archiver extracts lands in a staging directory first; Varnox
// moves it into the target and never replaces what is there.
std::vector<E2ECase> stagingCases() {
  // The checks below run after this function has returned, from the rows it hands out. They
  // therefore take this lambda by copy, with [=]; a capture by reference would refer to a local
  // that no longer exists.
  const auto noStagingLeft = [](const CaseDir& where) {
    // The walk covers the whole case directory, so a leftover is found in the target, in the start
    // directory or in tmp alike. Only the file name of each entry is searched, and only for the
    // fixed part of the name, so a leftover is noticed whatever characters follow it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(where.dir()))
      EXPECT_EQ(entry.path().filename().string().find(".varnox-staging-"), std::string::npos) << entry.path();
  };
  // The status tells apart what went wrong with an extraction. A file that exists already gives 2
  // although the archiver succeeded, and the other files are still moved in. A failing archiver
  // gives its own result, so PROBE_EXIT 4 is expected as status 4, and EXTRACTPARTIAL YES changes
  // what is moved but not that status. The settings are passed through probeConfig, which the rows
  // without a special setting get by way of probeFiles.
  return {
      // What an archiver keeps in TMPDIR lies in a directory of its own,
      // emptied after the command and removed at the end, confined or not.
      {.name = "EveryCommandGetsAPrivateTemporaryDirectory",
       .files = {{"case.cfg", probeConfig("CONFINEMENT OFF\n")},
                 {"case.lng", caseLanguage},
                 {"one.prb", "data"},
                 {"tmp/", ""}},
       .args = withConfig({"v", "one.prb"}),
       .env = {{"TMPDIR", "{dir}/tmp"}, {"PROBE_TMP_CREATE", "scratch/work.tmp"}},
       .err = banner + "{dir}/one.prb: PROBE\n",
       .calls = {{{"v", "{dir}/one.prb"}}},
       .check = [](const CaseDir& where) { EXPECT_TRUE(std::filesystem::is_empty(where / "tmp")); }},
      {.name = "ExtractedFilesAreMovedIntoTheTarget",
       .files = probeFiles({{"one.prb", "data"}, {"out/sub/old.txt", "old"}}),
       .args = withConfig({"x", "one.prb", "out/"}),
       .env = {{"PROBE_CREATE", "a.txt|sub/|sub/b.txt|new/|new/c.txt"}},
       .err = banner + "{dir}/one.prb: PROBE\n",
       .calls = {{{"x", "{dir}/one.prb"}}},
       .check =
           [=](const CaseDir& where) {
             // The three files cover the three places a staged file can go: the target itself, a
             // directory that exists there already, and one that comes with the extraction.
             EXPECT_TRUE(where.exists("out/a.txt"));
             EXPECT_TRUE(where.exists("out/sub/b.txt"));
             EXPECT_TRUE(where.exists("out/new/c.txt"));
             // Staged directories are merged with existing ones. If sub were put in place as a
             // whole, old.txt would be lost.
             EXPECT_EQ(where.read("out/sub/old.txt"), "old");
             noStagingLeft(where);
           }},
      {.name = "ExistingFileIsNeitherReplacedNorLost",
       .files = probeFiles({{"one.prb", "data"}, {"out/a.txt", "original\n"}}),
       .args = withConfig({"x", "one.prb", "out/"}),
       .env = {{"PROBE_CREATE", "a.txt|b.txt"}},
       .err = banner + "{dir}/one.prb: PROBE\nout/a.txt exists already and was not replaced.\n",
       .status = 2,
       .check =
           [=](const CaseDir& where) {
             // The probe did make an a.txt of its own, but in staging, so the text from before the
             // run has to be there unchanged.
             EXPECT_EQ(where.read("out/a.txt"), "original\n");
             // One refused file does not hold back the rest: b.txt has no counterpart in the
             // target and is moved, although the run ends with status 2.
             EXPECT_TRUE(where.exists("out/b.txt"));
             noStagingLeft(where);
           }},
      {.name = "ExistingFileInTheCurrentDirectoryIsKept",
       .files = probeFiles({{"one.prb", "data"}, {"a.txt", "original\n"}}),
       .args = withConfig({"x", "one.prb"}),
       .env = {{"PROBE_CREATE", "a.txt"}},
       .err = banner + "{dir}/one.prb: PROBE\na.txt exists already and was not replaced.\n",
       .status = 2,
       .check = [](const CaseDir& where) { EXPECT_EQ(where.read("a.txt"), "original\n"); }},
      {.name = "OverwriteSettingReplacesExistingFiles",
       .files = {{"case.cfg", probeConfig("EXTRACTOVERWRITE yes\n")},
                 {"case.lng", caseLanguage},
                 {"one.prb", "data"},
                 {"out/a.txt", "original\n"}},
       .args = withConfig({"x", "one.prb", "out/"}),
       .env = {{"PROBE_CREATE", "a.txt"}},
       .err = banner + "{dir}/one.prb: PROBE\n",
       .check = [](const CaseDir& where) { EXPECT_NE(where.read("out/a.txt"), "original\n"); }},
      {.name = "SubdirectorySettingGathersSeveralTopEntries",
       .files = {{"case.cfg", probeConfig("EXTRACTSUBDIRECTORY AUTO\n")},
                 {"case.lng", caseLanguage},
                 {"many.tar.prb", "data"},
                 {"one.prb", "data"},
                 {"out/many/", ""}},
       .args = withConfig({"x", "*.prb", "out/"}),
       .env = {{"PROBE_CREATE", "a.txt|b.txt"}},
       .err = banner + "{dir}/many.tar.prb: PROBE\n{dir}/one.prb: PROBE\n",
       .check =
           [](const CaseDir& where) {
             // The name drops ".tar.prb"; "many" exists already, so the next free name is taken.
             EXPECT_TRUE(where.exists("out/many-1/a.txt"));
             // Both files have to end up in the same new directory; a free name is chosen once for
             // the archive, not once for each entry.
             EXPECT_TRUE(where.exists("out/many-1/b.txt"));
             // No "one" exists in the target, so this archive gets its name without a number. Each
             // archive of the wildcard has a subdirectory of its own, even though both bring files
             // with the same names.
             EXPECT_TRUE(where.exists("out/one/a.txt"));
           }},
      {.name = "SubdirectorySettingLeavesASingleTopEntryWhereItIs",
       .files = {{"case.cfg", probeConfig("EXTRACTSUBDIRECTORY AUTO\n")},
                 {"case.lng", caseLanguage},
                 {"one.prb", "data"}},
       .args = withConfig({"x", "one.prb", "out/"}),
       .env = {{"PROBE_CREATE", "top/|top/a.txt"}},
       .err = banner + "{dir}/one.prb: PROBE\n",
       .check = [](const CaseDir& where) { EXPECT_TRUE(where.exists("out/top/a.txt")); }},
      {.name = "InterruptedExtractionLeavesNoStagingNorTemporaryDirectoryAndNothingInTheTarget",
       .files = probeFiles({{"one.prb", "data"}, {"out/", ""}, {"tmp/", ""}}),
       .args = withConfig({"x", "one.prb", "out/"}),
       .env = {{"PROBE_CREATE", "a.txt|deep/|deep/er/|deep/er/b.txt"},
               {"PROBE_TMP_CREATE", "scratch/|scratch/work.tmp"},
               {"TMPDIR", "{dir}/tmp"},
               {"PROBE_SLEEP_MS", "20000"},
               {"PROBE_STARTED", "{dir}/started"}},
       .err = banner + "{dir}/one.prb: PROBE\n\nBreak signal received.  Aborted.\n",
       .status = 1,
       .calls = noCalls,
       .signal = SignalPlan{.signal = SIGINT, .whenExists = "{dir}/started", .toGroup = false},
       .check =
           [=](const CaseDir& where) {
             // The probe has made files and nested directories before it goes to sleep, so the
             // staging directory is not empty when the signal arrives and has to be removed with
             // all it holds.
             noStagingLeft(where);
             // is_empty throws when the path does not exist, so this also checks that out is still
             // there. It existed before the run and must not be removed, unlike a target made for
             // the extraction.
             EXPECT_TRUE(std::filesystem::is_empty(where / "out"));
             // The same holds for tmp, which the case provides through TMPDIR: the directory
             // stays, and the scratch files made below it are gone.
             EXPECT_TRUE(std::filesystem::is_empty(where / "tmp"));
           },
       .posixOnly = true},
      // All or nothing: what a failing archiver made is not moved in, and
      // the target it was to go to, made for it, is removed again.
      {.name = "FailedArchiverMovesNothingInAndLeavesNoStagingDirectory",
       .files = probeFiles({{"fail.prb", "FAIL"}}),
       .args = withConfig({"x", "fail.prb", "out/"}),
       .env = {{"PROBE_CREATE", "part.txt"}, {"PROBE_EXIT", "4"}},
       .err = banner + "{dir}/fail.prb: FAILING\nNothing was extracted from {dir}/fail.prb: the archiver failed "
                       "(result 4), and the target directory out/ was left as it was.\n",
       .status = 4,
       .check =
           [=](const CaseDir& where) {
             EXPECT_FALSE(where.exists("out")) << "the target made for the extraction was not removed";
             noStagingLeft(where);
           }},
      {.name = "FailedArchiverLeavesAnExistingTargetAsItWas",
       .files = probeFiles({{"fail.prb", "FAIL"}, {"out/old.txt", "old"}}),
       .args = withConfig({"x", "fail.prb", "out/"}),
       .env = {{"PROBE_CREATE", "part.txt|sub/more.txt"}, {"PROBE_EXIT", "1"}},
       .err = banner + "{dir}/fail.prb: FAILING\nNothing was extracted from {dir}/fail.prb: the archiver failed "
                       "(result 1), and the target directory out/ was left as it was.\n",
       .status = 1,
       .check =
           [=](const CaseDir& where) {
             // Here out existed before the run, so it has to survive the failure together with its
             // contents. The result 1 counts as a failure just like the 4 in the row above.
             EXPECT_EQ(where.read("out/old.txt"), "old");
             EXPECT_FALSE(where.exists("out/part.txt"));
             // Both a file at the top and a directory were staged, so the two checks together show
             // that neither kind was moved in.
             EXPECT_FALSE(where.exists("out/sub"));
             noStagingLeft(where);
           }},
      {.name = "FailedArchiverIntoTheCurrentDirectoryMovesNothingIn",
       .files = probeFiles({{"fail.prb", "FAIL"}}),
       .args = withConfig({"x", "fail.prb"}),
       .env = {{"PROBE_CREATE", "part.txt"}, {"PROBE_EXIT", "2"}},
       .err = banner + "{dir}/fail.prb: FAILING\nNothing was extracted from {dir}/fail.prb: the archiver failed "
                       "(result 2), and the target directory . was left as it was.\n",
       .status = 2,
       .check =
           [=](const CaseDir& where) {
             // Without a target argument the message names the target as ".", and the rule is the
             // same as for a named one. The status 2 of this row is the result set with
             // PROBE_EXIT, not the 2 of a skipped command.
             EXPECT_FALSE(where.exists("part.txt"));
             noStagingLeft(where);
           }},
      // Salvaging a damaged archive: what was staged is moved in, and the
      // status stays the archiver's failure.
      {.name = "PartialSettingMovesInWhatAFailedArchiverMade",
       .files = {{"case.cfg", probeConfig("EXTRACTPARTIAL YES\n")}, {"case.lng", caseLanguage}, {"fail.prb", "FAIL"}},
       .args = withConfig({"x", "fail.prb", "out/"}),
       .env = {{"PROBE_CREATE", "part.txt"}, {"PROBE_EXIT", "4"}},
       .err = banner + "{dir}/fail.prb: FAILING\nThe archiver failed on {dir}/fail.prb (result 4): what it extracted "
                       "was moved into out/ all the same (EXTRACTPARTIAL YES) and may be incomplete or damaged.\n",
       .status = 4,
       .check =
           [=](const CaseDir& where) {
             // The files made and the result 4 are the same as in the first row with a failing
             // archiver; only the EXTRACTPARTIAL line differs. The target was made for this
             // extraction here too, but it stays because it now holds a file.
             EXPECT_TRUE(where.exists("out/part.txt"));
             noStagingLeft(where);
           }},
      {.name = "TargetMadeForAnArchiveThatHoldsNothingIsRemovedAgain",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"x", "one.prb", "out/"}),
       .err = banner + "{dir}/one.prb: PROBE\n",
       .check = [=](const CaseDir& where) { EXPECT_FALSE(where.exists("out")); }},
  };
}

// A name has to reach the archiver as one unchanged argument, and the message has to show it as it
// is. "50%s %d%%.prb" would come out differently if it were ever used as a format or a template.
// The long archive name has 250 + 4 = 254 characters and has to exist as a file, which common file
// systems allow up to 255; the 300 characters of the member are only an argument, so no such limit
// applies.
std::vector<E2ECase> nameCases() {
  // An archive that exists is passed by its absolute path with "." and ".." resolved; one that
  // does not exist yet, as with a new archive for a, is passed as typed. A leading dash is the
  // exception: the archiver gets "./-new.prb", which it cannot take for an option, while the
  // message keeps "-new.prb". In the rows with shell characters a file named pwned would appear if
  // a shell ever expanded the archive name.
  return {
      {.name = "ArchiveNameWithPercentSignsIsPrintedAsIs",
       .files = probeFiles({{"50%s %d%%.prb", "data"}}),
       .args = withConfig({"v", "50%s %d%%.prb"}),
       .err = banner + "{dir}/50%s %d%%.prb: PROBE\n",
       .calls = {{{"v", "{dir}/50%s %d%%.prb"}}}},
      {.name = "LongArchiveNameIsNeitherCutNorRefused",
       .files = probeFiles({{std::string(250, 'n') + ".prb", "data"}}),
       .args = withConfig({"v", "n*.prb", std::string(300, 'f')}),
       .err = banner + "{dir}/" + std::string(250, 'n') + ".prb: PROBE\n",
       .calls = {{{"v", "{dir}/" + std::string(250, 'n') + ".prb", std::string(300, 'f')}}}},
      {.name = "ArchivePathIsMadeAbsoluteAndResolved",
       .files = probeFiles({{"sub/one.prb", "data"}}),
       .args = withConfig({"v", "./sub/../sub/one.prb"}),
       .err = banner + "{dir}/sub/one.prb: PROBE\n",
       .calls = {{{"v", "{dir}/sub/one.prb"}}}},
      {.name = "ArchiveThatDoesNotExistIsPassedAsTyped",
       .files = probeFiles({}),
       .args = withConfig({"a", "new.prb", "m1"}),
       .err = banner + "new.prb: PROBE\n",
       .calls = {{{"a", "new.prb", "m1"}}}},
      {.name = "ArchiveNameBeginningWithDashIsPassedAsPath",
       .files = probeFiles({}),
       .args = withConfig({"a", "-new.prb", "-r", "m1"}),
       .err = banner + "-new.prb: PROBE\n",
       .calls = {{{"a", "./-new.prb", "-r", "m1"}}}},
      {.name = "NamesWithSpacesAndShellCharactersReachArchiverWhole",
       .files = probeFiles({{"my arc;$(touch pwned) 'q' `x`.prb", "data"}}),
       .args = withConfig({"v", "my arc;$(touch pwned) 'q' `x`.prb", "a file.txt", "semi;colon|pipe"}),
       .err = banner + "{dir}/my arc;$(touch pwned) 'q' `x`.prb: PROBE\n",
       .calls = {{{"v", "{dir}/my arc;$(touch pwned) 'q' `x`.prb", "a file.txt", "semi;colon|pipe"}}},
       .check = [](const CaseDir& where) { EXPECT_FALSE(where.exists("pwned")); }},
      {.name = "RedirectingTemplateQuotesEveryValueForShell",
       .files = probeFiles({{"red $(touch pwned);'x'.prb", "RED"}}),
       .args = withConfig({"v", "red $(touch pwned);'x'.prb", "a b", "$HOME", "*"}),
       .env = {{"PROBE_STDOUT", "listed\n"}},
       .out = "listed\n",
       .err = banner + "{dir}/red $(touch pwned);'x'.prb: REDIRECT\n",
       .calls = {{{"v", "{dir}/red $(touch pwned);'x'.prb", "a b", "$HOME", "*"}}},
       .check = [](const CaseDir& where) { EXPECT_FALSE(where.exists("pwned")); }},
  };
}

} // namespace

// A section "TRIED" (archives beginning with "TRY") whose VIEW ends with 5
// and whose TEST runs the probe, after the attempt `attempt`.
std::map<std::string, std::string> attemptFiles(const std::string& attempt) {
  // The section's own VIEW line always ends with 5, so a row can tell by its status whether the
  // fallback ran. The attempt is set between "TRY " and a newline, so it has to be a single line
  // made up of a command word, statuses and a template. The member in names.lst serves the row
  // that passes a list file.
  return {{"case.cfg", systemSection("LANGUAGEFILE case.lng\n") + "ARCHIVER TRIED\nIDENT 0,545259\nTRY " + attempt +
                           "\nVIEW " + exitingWith(5, "{probe} v %a %f %l") + "\nTEST {probe} t %a %f\nEND ARCHIVER\n"},
          {"case.lng", caseLanguage},
          {"x.try", "TRY"},
          {"names.lst", "m1\n"}};
}

// A quicker first attempt (TRY) at a reading command on the whole archive:
// its listed statuses do the command, anything else falls back to the
// command's own line.
std::vector<E2ECase> attemptCases() {
  // This is the whole error text of a row whose command is v, whether or not the attempt succeeds,
  // since no message tells of a fallback. Rows with t add the empty line that follows a test.
  const std::string identified = banner + "{dir}/x.try: TRIED\n";
  // With the statuses 0,4 an attempt that ends with 4 does the command: v is not called, and the 4
  // does not become a failure of the run. An attempt that ends with 3 is not listed, so v runs as
  // well and its 5 is the status. In "VIEW 0,300" the number above 255 makes the whole line
  // invalid, so even the valid 0 does not lead to an attempt. Named members or a list file rule
  // out an attempt too.
  std::vector<E2ECase> cases = {
      {.name = "AttemptEndingWithAListedStatusDoesTheView",
       .files = attemptFiles("VIEW 0,4 " + exitingWith(4, "{probe} try %a")),
       .args = withConfig({"v", "x.try"}),
       .err = identified,
       .calls = {{{"try", "{dir}/x.try"}}}},
      {.name = "AttemptEndingOtherwiseFallsBackAndTheViewCounts",
       .files = attemptFiles("VIEW 0,4 " + exitingWith(3, "{probe} try %a")),
       .args = withConfig({"v", "x.try"}),
       .err = identified,
       .status = 5,
       .calls = {{{"try", "{dir}/x.try"}, {"v", "{dir}/x.try"}}}},
      {.name = "AttemptIsNotMadeForNamedMembers",
       .files = attemptFiles("VIEW 0 {probe} try %a"),
       .args = withConfig({"v", "x.try", "m1"}),
       .err = identified,
       .status = 5,
       .calls = {{{"v", "{dir}/x.try", "m1"}}}},
      {.name = "AttemptIsNotMadeWithAListFile",
       .files = attemptFiles("VIEW 0 {probe} try %a"),
       .args = withConfig({"v", "x.try", "@names.lst"}),
       .err = identified,
       .status = 5,
       .calls = {{{"v", "{dir}/x.try", "{dir}/names.lst"}}}},
      {.name = "AttemptThatCannotStartFallsBackWithoutAWord",
       .files = attemptFiles("VIEW 0 nosuchprog-varnox %a"),
       .args = withConfig({"v", "x.try"}),
       .err = identified,
       .status = 5,
       .calls = {{{"v", "{dir}/x.try"}}}},
      {.name = "AttemptAtTestDoesTheTest",
       .files = attemptFiles("TEST 0 {probe} try %a"),
       .args = withConfig({"t", "x.try"}),
       .err = identified + "\n",
       .calls = {{{"try", "{dir}/x.try"}}}},
      {.name = "AttemptAtViewLeavesTheTestAlone",
       .files = attemptFiles("VIEW 0 {probe} try %a"),
       .args = withConfig({"t", "x.try"}),
       .err = identified + "\n",
       .calls = {{{"t", "{dir}/x.try"}}}},
      {.name = "MalformedAttemptIsNeverMade",
       .files = attemptFiles("VIEW 0,300 {probe} try %a"),
       .args = withConfig({"v", "x.try"}),
       .err = identified,
       .status = 5,
       .calls = {{{"v", "{dir}/x.try"}}}},
  };
  // The attempt's complaints are not shown; its output is, as is all of the
  // fallback's. (On Windows the probe's error stream of these lines is
  // redirected by cmd.)
  for (const auto& [name, exit, out, err, status] :
       {std::tuple{"AttemptsErrorStreamIsDiscarded", 0, "said\n", "", 0},
        std::tuple{"FallbackAfterAnAttemptShowsBothOutputsButOnlyItsErrors", 3, "said\nsaid\n", "moaned\n", 5}})
    cases.push_back({.name = name,
                     .files = attemptFiles("VIEW 0 " + exitingWith(exit, "{probe} try %a")),
                     .args = withConfig({"v", "x.try"}),
                     .env = {{"PROBE_STDOUT", "said\n"}, {"PROBE_STDERR", "moaned\n"}},
                     .out = out,
                     .err = banner + "{dir}/x.try: TRIED\n" + err,
                     .status = status,
                     .posixOnly = true});
  // The last two rows share one environment, in which each probe run writes "said" and "moaned".
  // With exit 0 only the attempt runs, so "said" appears once and "moaned" not at all. With exit 3
  // the fallback follows: "said" appears twice, but "moaned" only once, from the fallback.
  return cases;
}

// Rows keep the order of the builders named here and their order within each builder. A new
// builder has to be added to this list, or its rows are never run.
std::vector<E2ECase> commandCases() {
  std::vector<E2ECase> cases;
  // The elements of a braced list are const, so the rows are copied out of it and not moved; for a
  // table built for tests this cost does not matter.
  for (auto part : {orderCases(), statusCases(), targetDirectoryCases(), stagingCases(), nameCases(), attemptCases()})
    cases.insert(cases.end(), part.begin(), part.end());
  return cases;
}

} // namespace varnox::test
