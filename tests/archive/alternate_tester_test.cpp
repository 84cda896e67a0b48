// SPDX-License-Identifier: MIT
// The alternate test, run through the real program: the probe stands in for
// the archiver and the tester where a test must see what they received, real
// tar, zip and clamscan where the real thing is the point.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/probe_record.h"
#include "support/temp_dir.h"

namespace varnox {
namespace {

namespace fs = std::filesystem;
using test::ChildResult;
using test::ProbeRecord;
using Names = std::vector<std::string>;

// Both paths are defined by the build, so the tests run the binaries just built and not installed
// ones.
const std::string varnox = VARNOX_BINARY_PATH;
const std::string probePath = VARNOX_PROBE_PATH;
const fs::path setpriv = "/usr/bin/setpriv";

// The probe as one command of the configuration: `arguments` start with its
// role, `settings` are PROBE_ variables for this run only ("NAME=value ...").
std::string probe(std::string_view arguments, std::string_view settings = {}) {
  // Going through env confines the variables to this one command, so the test, extraction and
  // tester of a single run can behave differently. A setting's value must not contain a space,
  // which would end the assignment; lists such as PROBE_CREATE are joined with "|" instead.
  std::string line = settings.empty() ? probePath : "/usr/bin/env " + std::string(settings) + " " + probePath;
  return line + " " + std::string(arguments);
}

// One ARCHIVER section. The member defaults let a case name just the field it changes, and the
// remaining commands still succeed.
struct Archiver {
  std::string ident{}; // empty: the section is the fallback
  // Leaves a file, an empty directory and a file in a subdirectory; a trailing slash marks a
  // directory. Without a value configure() writes no EXTRACT line at all.
  std::optional<std::string> extract = probe("extract %a", "PROBE_CREATE=a.txt|empty/|sub/b.txt");
  std::string test = probe("test %a");
};

struct Configuration {
  std::optional<std::string> tester{};
  std::optional<std::string> directory{};
  std::vector<Archiver> archivers{Archiver{}};
  // False: CONFINEMENT OFF, for a tester that must be able to act outside
  // its directory.
  bool confined = true;
};

// One run of varnox from `work/`, which holds the archives; the default
// temporary directory `scan/` and the probe log lie beside it.
class AlternateTester : public ::testing::Test {
protected:
  // Creates work/ but not scan/: many tests check that the program makes the temporary directory
  // itself and removes it again afterwards.
  AlternateTester() { fs::create_directory(work); }

  void configure(const Configuration& setup) const {
    std::string text = "SYSTEM SECTION\nLANGUAGEFILE " + (dir / "case.LNG").string() + "\n";
    if (setup.tester)
      text += "ALTERNATETESTERCOMMAND " + *setup.tester + "\n";
    if (setup.directory)
      text += "ALTERNATETESTERTEMPORARYDIRECTORY " + *setup.directory + "\n";
    if (!setup.confined)
      text += "CONFINEMENT OFF\n";
    text += "END SYSTEM SECTION\n";
    for (const Archiver& archiver : setup.archivers) {
      text += "ARCHIVER PROBE\n";
      if (!archiver.ident.empty())
        text += "IDENT " + archiver.ident + "\n";
      if (archiver.extract)
        text += "EXTRACT " + *archiver.extract + "\n";
      text += "TEST " + archiver.test + "\nEND ARCHIVER\n";
    }
    dir.write("case.CFG", text);
    dir.write("case.LNG", "CMD_TEST t\n"
                          "ARCDETECTED \"[found %s as %s]\"\n"
                          "ERR_ALTTESTERDIR \"[no directory 100%%]\\n\"\n"
                          "TESTINGWITHALTTESTER \"[testing %s]\\n\"\n"
                          "WARN_ALTTESTERERROR \"[warning %s 100%%]\\n\"\n"
                          "FILEPASSEDALTTEST \"[passed %s 100%%]\\n\"\n"
                          "ERR_ALTTESTERNOTRUN \"[not checked %s]\\n\"\n");
  }

  // Runs `varnox t PATTERN`. Unprivileged: as an ordinary user would, since
  // root ignores the permissions that some cases are about.
  ChildResult run(std::string_view pattern = "*.prb", bool unprivileged = false) const {
    std::vector<std::string> argv = {"varnox", "--c", (dir / "case.CFG").string(), "t", std::string(pattern)};
    fs::path program = varnox;
    test::EnvChanges environment = {{"PROBE_LOG", log.string()}};
    if (unprivileged && ::geteuid() == 0) {
      // setpriv finds "varnox" in PATH, so its argument 0 stays as it is.
      argv.insert(argv.begin(), {setpriv.string(), "--bounding-set", "-dac_override,-dac_read_search,-fowner"});
      program = setpriv;
      const char* path = std::getenv("PATH");
      environment.emplace_back("PATH", fs::path(varnox).parent_path().string() + ":" + (path ? path : "/usr/bin:/bin"));
    }
    const test::InheritedProbeTargets probeTargets(environment);
    return test::runChild(argv, program, work, environment);
  }

  // The records of the probe runs in one role, oldest first.
  std::vector<ProbeRecord> runs(std::string_view role) const {
    std::vector<ProbeRecord> found;
    // args[0] is the probe's path and args[1] its role, hence the size check. Moving records out
    // is fine because the vector being walked is a temporary that lives until the loop ends. Loops
    // that count runs remove the log before each case, or earlier cases would be counted too.
    for (ProbeRecord& record : test::readProbeLog(log))
      if (record.args.size() > 1 && record.args[1] == role)
        found.push_back(std::move(record));
    return found;
  }

  // What the program wrote after its banner.
  static std::string messages(const ChildResult& result) {
    // Falls back to the whole error stream when no archive was announced, so a failed comparison
    // shows what the program wrote instead.
    const std::size_t start = result.err.find("[found ");
    return start == std::string::npos ? result.err : result.err.substr(start);
  }

  // The lines up to the tester's run for `archive`.
  static std::string testing(const fs::path& archive) {
    // The blank line stands between the archive's announcement and the tester's. Once the tester
    // has run, one more newline precedes the verdict, which the tests add themselves.
    return "[found " + archive.string() + " as PROBE]\n\n[testing " + archive.string() + "]\n";
  }

  // The verdicts: the warning is written as it stands, never formatted.
  static std::string passed(const fs::path& archive) { return "[passed " + archive.string() + " 100%]\n"; }
  static std::string notChecked(const fs::path& archive) { return "[not checked " + archive.string() + "]\n"; }
  // Matches WARN_ALTTESTERERROR with "%s" and "%%" intact; just the "\n" escape of the language
  // file has become a real newline.
  inline static const std::string warning = "[warning %s 100%%]\n";

  fs::path archive(const std::string& name, std::string_view content = "archive") const {
    return dir.write("work/" + name, content);
  }

  // Must stay the first data member: the three paths below are built from it, and members are
  // initialised in the order of declaration. It is also destroyed last.
  test::TempDir dir;
  const fs::path work = dir / "work";
  const fs::path scan = dir / "scan";
  const fs::path log = dir / "probe.log";
};

// A value of nothing but spaces counts as no command. The archiver's own test returns 3, which
// shows that it still runs and that its status becomes the program's.
TEST_F(AlternateTester, DoesNothingWithoutATesterCommand) {
  for (const std::optional<std::string>& tester : {std::optional<std::string>(), std::optional<std::string>("    ")}) {
    SCOPED_TRACE(tester ? "spaces only" : "absent");
    fs::remove(log);
    configure({tester, scan.string(), {Archiver{.test = probe("test %a", "PROBE_EXIT=3")}}});
    const fs::path one = archive("one.prb");
    const ChildResult result = run();
    EXPECT_EQ(messages(result), "[found " + one.string() + " as PROBE]\n\n");
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(runs("test").size(), 1U);
    EXPECT_TRUE(runs("extract").empty());
    EXPECT_FALSE(fs::exists(scan));
  }
}

// A tester that is configured but cannot run is a check not done: the run
// fails, even after a test that passed.
TEST_F(AlternateTester, ReportsAMissingDirectoryAndFailsTheRun) {
  for (const std::optional<std::string>& directory : {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(directory ? "empty" : "absent");
    fs::remove(log);
    configure({probe("tester"), directory});
    const fs::path one = archive("one.prb");
    const ChildResult result = run();
    // There is no "[testing ...]" line: the missing setting is noticed before the tester is
    // announced. The archiver's test succeeded, so the status 2 comes from the check that was not
    // done.
    EXPECT_EQ(messages(result), "[found " + one.string() + " as PROBE]\n\n[no directory 100%]\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(runs("extract").empty());
    EXPECT_TRUE(runs("tester").empty());
  }
}

// Extraction and the archiver's test succeed in all five cases, so the final status is the
// tester's alone. A tester ended by SIGTERM gives 128 + 15 = 143, and one that cannot be started
// gives 255 after its own error line. All four failures end in the same warning, and the directory
// is removed each time.
TEST_F(AlternateTester, PassesOnlyWhenTheTesterReturnsZero) {
  struct Case {
    std::string tester;
    std::string output; // between the tester's announcement and the verdict
    bool passes;
    int status;
  };
  const std::string missing = (dir / "no-such-tester").string();
  const Case cases[] = {
      {probe("tester"), "", true, 0},
      {probe("tester", "PROBE_EXIT=1"), "", false, 1},
      {probe("tester", "PROBE_EXIT=9"), "", false, 9},
      {probe("tester", "PROBE_SIGNAL=" + std::to_string(SIGTERM)), "", false, 128 + SIGTERM},
      {missing, "varnox: " + missing + " -- No such file or directory (2)\n", false, 255},
  };
  const fs::path one = archive("one.prb");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tester);
    configure({c.tester, scan.string()});
    const ChildResult result = run();
    EXPECT_EQ(messages(result), testing(one) + c.output + "\n" + (c.passes ? passed(one) : warning));
    EXPECT_EQ(result.status, c.status);
    EXPECT_FALSE(fs::exists(scan));
  }
}

// The tester's 0 does not reset an earlier failure: 3 from the test or 4 from the extraction stays
// the final status, and a missing extraction template counts as 255. When both fail, as with 3 and
// then 5, the later status is reported.
TEST_F(AlternateTester, APassingTesterDoesNotHideAFailedTestOrExtraction) {
  struct Case {
    std::string name;
    Archiver archiver;
    std::string tester;
    int status;
  };
  const Case cases[] = {
      {"failed test", {.test = probe("test %a", "PROBE_EXIT=3")}, probe("tester"), 3},
      {"failed extraction", {.extract = probe("extract %a", "PROBE_EXIT=4")}, probe("tester"), 4},
      {"no extraction template", {.extract = std::nullopt}, probe("tester"), 255},
      {"failed test, failing tester", {.test = probe("test %a", "PROBE_EXIT=3")}, probe("tester", "PROBE_EXIT=5"), 5},
  };
  const fs::path one = archive("one.prb");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log);
    configure({c.tester, scan.string(), {c.archiver}});
    const ChildResult result = run();
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(runs("tester").size(), 1U) << "the tester runs whatever the extraction did";
  }
}

TEST_F(AlternateTester, RunsTheTesterInsideTheDirectoryOverWhatWasExtracted) {
  // Four spellings of one directory. The relative ones are resolved from work/, so "../scan" names
  // the same place as the absolute path, and a trailing slash must not change the outcome.
  for (const std::string& setting :
       {scan.string(), scan.string() + "/", std::string("../scan"), std::string("../scan/")}) {
    SCOPED_TRACE(setting);
    fs::remove(log);
    configure({probe("tester", "PROBE_LIST=1"), setting});
    const fs::path one = archive("one.prb");
    const ChildResult result = run();
    EXPECT_EQ(messages(result), testing(one) + "\n" + passed(one));
    EXPECT_EQ(result.status, 0);
    const auto extractions = runs("extract");
    const auto testers = runs("tester");
    ASSERT_EQ(extractions.size(), 1U);
    ASSERT_EQ(testers.size(), 1U);
    // The archive is passed by its full path; a relative one would not be found from the staging
    // directory, where the extraction runs.
    EXPECT_EQ(extractions[0].args, (Names{probePath, "extract", one.string()}));
    // Through a staging directory inside, as for e.
    EXPECT_EQ(fs::path(extractions[0].cwd).parent_path(), scan);
    EXPECT_TRUE(fs::path(extractions[0].cwd).filename().string().starts_with(".varnox-staging-"));
    EXPECT_EQ(testers[0].args, (Names{probePath, "tester"}));
    EXPECT_EQ(testers[0].cwd, scan.string());
    // No staging directory appears in the listing: its content has been moved up and the directory
    // removed before the tester starts.
    EXPECT_EQ(testers[0].listing, (Names{"a.txt", "empty/", "sub/", "sub/b.txt"}));
    // The archiver's own test stays in the directory the program was started from; just the
    // extraction and the tester run elsewhere.
    EXPECT_EQ(runs("test").at(0).cwd, work.string());
    EXPECT_FALSE(fs::exists(scan)) << "the emptied directory is removed";
  }
}

TEST_F(AlternateTester, GivesEveryArchiveAFreshDirectory) {
  // The IDENT values tell the two archives apart by their first bytes: "AA" is 4141 in hexadecimal
  // at offset 0 and "BB" is 4242. Each archive thus gets its own extraction with different file
  // names, and a leftover from the first would show in the second listing.
  configure({probe("tester", "PROBE_LIST=1"),
             scan.string(),
             {{.ident = "0,4141", .extract = probe("extract %a", "PROBE_CREATE=from-a.txt|a-dir/inner.txt")},
              {.ident = "0,4242", .extract = probe("extract %a", "PROBE_CREATE=from-b.txt")}}});
  const fs::path first = archive("1.prb", "AA");
  const fs::path second = archive("2.prb", "BB");
  const ChildResult result = run();
  EXPECT_EQ(messages(result), testing(first) + "\n" + passed(first) + testing(second) + "\n" + passed(second));
  const auto testers = runs("tester");
  ASSERT_EQ(testers.size(), 2U);
  EXPECT_EQ(testers[0].listing, (Names{"a-dir/", "a-dir/inner.txt", "from-a.txt"}));
  EXPECT_EQ(testers[1].listing, (Names{"from-b.txt"}));
  EXPECT_FALSE(fs::exists(scan));
}

// The extraction runs in a staging directory inside, so the directory it
// would remove is never empty.
TEST_F(AlternateTester, AnExtractionCannotRemoveTheDirectoryTheTesterRunsIn) {
  // rmdir fails because the staging directory lies inside scan/. Its complaint is discarded since
  // messages() is compared exactly, and the final status is not checked here because the
  // extraction itself fails.
  configure({probe("tester", "PROBE_LIST=1"), scan.string(), {{.extract = "rmdir " + scan.string() + " 2>/dev/null"}}});
  const fs::path one = archive("one.prb");
  const ChildResult result = run();
  EXPECT_EQ(messages(result), testing(one) + "\n" + passed(one));
  const auto testers = runs("tester");
  ASSERT_EQ(testers.size(), 1U);
  EXPECT_EQ(testers[0].cwd, scan.string());
  EXPECT_FALSE(fs::exists(scan));
}

TEST_F(AlternateTester, ReportsADirectoryThatCannotBeCreatedAndRunsNoTester) {
  dir.write("a-file", "keep me");
  struct Case {
    std::string setting;
    std::string error;
  };
  // In order: the parent is missing, the path is a regular file, a parent is a regular file, and a
  // long path with a missing parent. The last is cut to 221 characters, so its final name stays
  // below the usual limit of 255 bytes and the missing parent remains the error.
  const Case cases[] = {
      {(dir / "missing" / "scan").string(), "No such file or directory (2)"},
      {(dir / "a-file").string(), "File already exists (35)"},
      {(dir / "a-file" / "scan").string(), "Path not found (3)"},
      // The longest value a configuration line holds.
      {(dir / "missing" / std::string(300, 'x')).string().substr(0, 221), "No such file or directory (2)"},
  };
  const fs::path one = archive("one.prb");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    fs::remove(log);
    configure({probe("tester"), c.setting, {Archiver{.test = probe("test %a", "PROBE_EXIT=3")}}});
    const ChildResult result = run();
    const std::string line = "varnox: " + c.setting + " -- " + c.error + "\n";
    EXPECT_EQ(messages(result), testing(one) + line + notChecked(one));
    // The archiver's test returned 3 and the program still ends with 2, so the check that could
    // not be done replaces the earlier status even though its number is smaller.
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(runs("extract").empty());
    EXPECT_TRUE(runs("tester").empty());
  }
  // The regular file that stood in the way is neither overwritten nor removed by the clean-up.
  EXPECT_EQ(dir.read("a-file"), "keep me");
}

// With scan/ already in place, the tester sees old and new entries side by side, but the clean-up
// may take away just what the extraction added, and the directory itself has to stay.
TEST_F(AlternateTester, LeavesWhatTheDirectoryHeldBeforeUntouched) {
  dir.write("scan/own.txt", "mine");
  dir.write("scan/.hidden", "hidden");
  dir.write("scan/own-dir/inner.txt", "inner");
  dir.write("outside.txt", "outside");
  fs::create_symlink(dir / "outside.txt", scan / "own-link");
  configure({probe("tester", "PROBE_LIST=1"), scan.string()});
  const fs::path one = archive("one.prb");
  const ChildResult result = run();
  EXPECT_EQ(messages(result), testing(one) + "\n" + passed(one));
  const auto testers = runs("tester");
  ASSERT_EQ(testers.size(), 1U);
  // The link is listed with its target and not entered, so nothing behind it shows up as content
  // of scan/.
  EXPECT_EQ(testers[0].listing,
            (Names{".hidden", "a.txt", "empty/", "own-dir/", "own-dir/inner.txt",
                   "own-link -> " + (dir / "outside.txt").string(), "own.txt", "sub/", "sub/b.txt"}));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(scan))
    left.push_back(entry.path().filename().string());
  // directory_iterator yields entries in no defined order, so they are sorted before the
  // comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (Names{".hidden", "own-dir", "own-link", "own.txt"}));
  EXPECT_EQ(dir.read("scan/own.txt"), "mine");
  EXPECT_EQ(dir.read("scan/.hidden"), "hidden");
  EXPECT_EQ(dir.read("scan/own-dir/inner.txt"), "inner");
  // Read through its own path, to show that clearing up beside own-link did not reach the file it
  // points at.
  EXPECT_EQ(dir.read("outside.txt"), "outside");
}

// Builds work/NAME.tar with real tar from the tree at NAME/, so the
// extraction brings links as an archive does.
fs::path makeTar(const test::TempDir& dir, const std::string& name) {
  const fs::path archive = dir / "work" / (name + ".tar");
  // With -C and "." the members are stored relative to the tree, so they unpack directly into the
  // directory the extraction runs in.
  const ChildResult made =
      test::runChild({"tar", "-cf", archive.string(), "-C", (dir / name).string(), "."}, "/bin/tar", dir.path());
  // A failure here is recorded with tar's own message, but the helper still returns the path and
  // the calling test goes on.
  EXPECT_EQ(made.status, 0) << made.err;
  return archive;
}

// Links that lead out of the archive hold no data to check: the tester never
// gets them, and nothing they point at is touched.
TEST_F(AlternateTester, LinksOutOfTheArchiveNeverReachTheTester) {
  dir.write("outside/target.txt", "target");
  dir.write("outside/tree/inner.txt", "inner");
  fs::create_directories(dir / "links");
  // Two absolute links, to a file and to a directory, and a relative one that climbs above the top
  // of the archive: each of them leads out by its target text alone.
  fs::create_symlink(dir / "outside" / "target.txt", dir / "links" / "to-file");
  fs::create_symlink(dir / "outside" / "tree", dir / "links" / "to-dir");
  fs::create_symlink("../outside/tree", dir / "links" / "relative");
  const fs::path tarball = makeTar(dir, "links");
  configure({probe("tester", "PROBE_LIST=1"), scan.string(), {{.extract = "tar -xf %a", .test = "tar -tf %a"}}});
  const ChildResult result = run("*.tar");
  EXPECT_EQ(messages(result), testing(tarball) + "\n" + passed(tarball));
  // Leaving the links out is not a failure: the tester runs over an empty directory and the status
  // stays 0.
  EXPECT_EQ(result.status, 0);
  const auto testers = runs("tester");
  ASSERT_EQ(testers.size(), 1U);
  EXPECT_TRUE(testers[0].listing.empty()) << "the tester saw the links";
  EXPECT_FALSE(fs::exists(scan));
  EXPECT_EQ(dir.read("outside/target.txt"), "target");
  EXPECT_EQ(dir.read("outside/tree/inner.txt"), "inner");
}

TEST_F(AlternateTester, RemovesExtractedDirectoriesThatLackPermissions) {
  if (::geteuid() == 0 && !fs::exists(setpriv))
    GTEST_SKIP() << "running as root and " << setpriv << " is missing: root ignores the permissions under test";
  dir.write("elsewhere/file.txt", "e");
  // If the clean-up changed modes through the link, this one would no longer be 0555 at the end.
  fs::permissions(dir / "elsewhere", fs::perms(0555));
  // A fake extraction leaves what an archive with locked directories leaves
  // (tar, started by root without its privileges, would not fill them).
  const std::string extract = "mkdir -p read-only sealed/deeper no-search && touch read-only/f sealed/deeper/f "
                              "no-search/f && ln -s " +
                              (dir / "elsewhere").string() +
                              " link && chmod 555 read-only && chmod 0 sealed && chmod 600 no-search >/dev/null";
  const fs::path one = archive("one.prb");
  configure({probe("tester"), scan.string(), {{.extract = extract}}});
  // Run without root's override, so the directories can be emptied just by giving their owner the
  // permissions back first.
  const ChildResult result = run("*.prb", true);
  EXPECT_EQ(messages(result), testing(one) + "\n" + passed(one));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(runs("tester").size(), 1U);
  EXPECT_FALSE(fs::exists(scan)) << result.err;
  EXPECT_EQ(fs::status(dir / "elsewhere").permissions(), fs::perms(0555)) << "a link's target keeps its mode";
  EXPECT_EQ(dir.read("elsewhere/file.txt"), "e");
}

// What a tester leaves that cannot be removed would be checked again with the
// next archive: the run fails.
TEST_F(AlternateTester, ReportsWhatCannotBeRemovedAndFails) {
  // Root is needed to give a directory to another user, and setpriv to take away the privileges
  // that would let the program remove it all the same.
  if (::geteuid() != 0 || !fs::exists(setpriv))
    GTEST_SKIP() << "needs root and " << setpriv << " to leave a directory that belongs to another user";
  // Locked by an owner who is not the one running the test.
  const std::string tester = "mkdir foreign && touch foreign/f new.txt && chmod 555 foreign && chown 65534 foreign "
                             ">/dev/null";
  const fs::path one = archive("one.prb");
  configure({tester, scan.string()});
  const ChildResult result = run("*.prb", true);
  // The tester's verdict comes first and stands; the failed removal is reported after it and turns
  // a status that would be 0 into 2.
  EXPECT_EQ(messages(result),
            testing(one) + "\n" + passed(one) + "varnox: " + scan.string() + " -- Permission denied (5)\n" +
                "Not everything extracted for the alternate tester could be removed from " + scan.string() + ".\n");
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(fs::exists(scan / "foreign" / "f"));
  // One entry that cannot be removed does not stop the clean-up: its neighbour new.txt is gone,
  // while foreign/f remains.
  EXPECT_FALSE(fs::exists(scan / "new.txt"));
}

TEST_F(AlternateTester, RunsNothingInADirectoryThatCannotBeReadOrEntered) {
  if (::geteuid() == 0 && !fs::exists(setpriv))
    GTEST_SKIP() << "running as root and " << setpriv << " is missing: root ignores the permissions under test";
  struct Case {
    fs::perms mode;
    int errorLines;
  };
  // Unreadable: what it holds is unknown, so nothing is extracted into it.
  // Not searchable: no staging directory can be made inside.
  const Case cases[] = {{fs::perms(0300), 1}, {fs::perms(0600), 1}};
  const fs::path one = archive("one.prb");
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    fs::remove(log);
    dir.write("scan/own.txt", "mine");
    fs::permissions(scan, c.mode);
    configure({probe("tester"), scan.string()});
    const ChildResult result = run("*.prb", true);
    // Restored before the checks: an ordinary user could not read own.txt otherwise, nor write it
    // again for the next case.
    fs::permissions(scan, fs::perms(0700));
    std::string expected = testing(one);
    for (int i = 0; i < c.errorLines; ++i)
      expected += "varnox: " + scan.string() + " -- Permission denied (5)\n";
    EXPECT_EQ(messages(result), expected + notChecked(one));
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(runs("extract").empty());
    EXPECT_TRUE(runs("tester").empty());
    EXPECT_EQ(dir.read("scan/own.txt"), "mine");
  }
}

TEST_F(AlternateTester, ATesterMovingAboutCannotRedirectTheCleanUp) {
  // The victim holds the very names the extraction creates.
  const auto victim = [&] {
    dir.write("victim/a.txt", "victim a");
    dir.write("victim/sub/b.txt", "victim b");
  };
  struct Case {
    std::string name;
    std::string tester;
    fs::path cleaned; // where the extracted entries must be gone
  };
  const std::string scanText = scan.string();
  const Case cases[] = {
      {"changes its directory", "cd " + (dir / "victim").string() + " >/dev/null", scan},
      {"removes the directory", "rm -r " + scanText + " >/dev/null", scan},
      {"replaces it with a link",
       "mv " + scanText + " " + (dir / "moved").string() + " && ln -s " + (dir / "victim").string() + " " + scanText +
           " >/dev/null",
       dir / "moved"},
  };
  const fs::path one = archive("one.prb");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    victim();
    // Unconfined: a confined tester could neither remove nor replace it.
    configure({.tester = c.tester, .directory = scan.string(), .confined = false});
    const ChildResult result = run();
    EXPECT_EQ(messages(result), testing(one) + "\n" + passed(one));
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(fs::exists(c.cleaned / "a.txt"));
    EXPECT_FALSE(fs::exists(c.cleaned / "sub"));
    EXPECT_EQ(dir.read("victim/a.txt"), "victim a");
    EXPECT_EQ(dir.read("victim/sub/b.txt"), "victim b");
    fs::remove(scan);
    fs::remove_all(dir / "moved");
  }
}

// ---- A real scanner as the tester -------------------------------------------

// The standard antivirus test file, built here rather than stored.
std::string eicar() {
  // The three pieces are joined at run time, so the complete 68-byte string does not stand in this
  // source for a scanner to match.
  return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!" + "$H+H*";
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    // char may be signed, and a byte above 0x7f would then give a negative index into digits. As
    // an example, 'X' is 0x58 and becomes "58".
    const auto byte = static_cast<unsigned char>(c);
    text += digits[byte >> 4];
    text += digits[byte & 0xf];
  }
  return text;
}

TEST_F(AlternateTester, ClamscanWarnsAboutTheTestFileAndPassesACleanZip) {
  const fs::path clamscan = "/usr/bin/clamscan";
  if (!fs::exists(clamscan) || !fs::exists("/usr/bin/zip") || !fs::exists("/usr/bin/unzip"))
    GTEST_SKIP() << "clamscan, zip or unzip is missing (Debian packages clamav, zip, unzip)";
  // No virus database can be fetched here: a signature of our own for the test file.
  dir.write("test-signature.ndb", "Varnox-Test-File:0:*:" + hex(eicar()) + "\n");
  struct Case {
    std::string name;
    std::string member;
    bool passes;
    int status;
  };
  // clamscan returns 1 when it finds something and 0 when it does not, and the program passes that
  // status on.
  const Case cases[] = {
      {"infected", eicar(), false, 1},
      {"clean", "nothing to see here\n", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases write the same member, so the second archive holds just the clean text. The zip
    // files have different names because both stay in work/, and the pattern given to run()
    // selects one of them.
    dir.write("content/inner/member.com", c.member);
    const fs::path zipFile = work / (c.name + ".zip");
    const ChildResult zipped =
        test::runChild({"zip", "-qr", zipFile.string(), "inner"}, "/usr/bin/zip", dir / "content");
    ASSERT_EQ(zipped.status, 0) << zipped.err;
    // "-r ." scans the tester's current directory, so the signature is found only if the program
    // really starts the tester where the files were extracted.
    configure({"clamscan --no-summary -d " + (dir / "test-signature.ndb").string() + " -r .",
               scan.string(),
               {{.extract = "unzip -o -qq %a", .test = "unzip -tqq %a"}}});
    const ChildResult result = run(c.name + ".zip");
    // Just the end is compared, since the scanner may write lines of its own to the error stream
    // before the verdict.
    EXPECT_TRUE(messages(result).ends_with("\n" + (c.passes ? passed(zipFile) : warning))) << result.err;
    EXPECT_EQ(result.status, c.status) << result.err << result.out;
    // The signature's name must appear in the scanner's output exactly when the status is not 0,
    // so a scanner that failed for another reason does not count as a detection.
    EXPECT_EQ(c.status != 0, result.out.find("Varnox-Test-File") != std::string::npos) << result.out;
    EXPECT_FALSE(fs::exists(scan));
  }
}

} // namespace
} // namespace varnox
