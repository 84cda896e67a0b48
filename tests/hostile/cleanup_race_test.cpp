// SPDX-License-Identifier: MIT
// The alternate tester's clean-up while its directory is changed under it,
// against the real program: while the tester runs, and then all through the
// clean-up, the test swaps a directory inside the temporary directory for a
// symbolic link to a directory outside that holds files of the same names.
// Nothing outside may be removed.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

#include "hostile/hostile_guard.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace varnox::test {
namespace {

namespace fs = std::filesystem;

constexpr int fileCount = 2000;

// One run of "varnox t one.prb" from work/, with the probe as archiver and as
// tester; the tester signals its start and then sleeps, so the test can
// change the directory meanwhile.
class CleanUpRace : public ::testing::Test {
protected:
  CleanUpRace() {
    dir.write("work/case.cfg", "SYSTEM SECTION\nLANGUAGEFILE case.lng\n"
                               "ALTERNATETESTERTEMPORARYDIRECTORY " +
                                   scan.string() + "\nALTERNATETESTERCOMMAND /usr/bin/env PROBE_STARTED=" +
                                   started.string() + " PROBE_SLEEP_MS=800 " + VARNOX_PROBE_PATH +
                                   " tester\nEND SYSTEM SECTION\nARCHIVER PROBE\nIDENT 0,\n"
                                   "EXTRACT /usr/bin/env PROBE_CREATE=tree/deep/f1|tree/b.txt|c.txt " +
                                   VARNOX_PROBE_PATH + " x %a\nTEST " + VARNOX_PROBE_PATH + " t %a\nEND ARCHIVER\n");
    dir.write("work/case.lng", "CMD_TEST t\nARCDETECTED \"[found %s as %s]\"\n"
                               "TESTINGWITHALTTESTER \"[testing %s]\\n\"\nFILEPASSEDALTTEST \"[passed %s]\\n\"\n"
                               "WARN_ALTTESTERERROR \"[warning]\\n\"\n");
    dir.write("work/one.prb", "archive");
    // The victim holds every name the directory does, and more.
    for (const char* name : {"b.txt", "c.txt", "precious.txt"})
      dir.write("outside/victim/" + std::string(name), "victim");
    fs::create_directory(victim / "deep");
    for (int i = 0; i < fileCount; ++i) {
      writeFile(victim / ("f" + std::to_string(i)), {"victim"});
      writeFile(victim / "deep" / ("f" + std::to_string(i)), {"victim"});
    }
    outsideBefore = treeListing(dir / "outside");
  }

  // Starts the run, waits for the tester, fills tree/deep with fileCount
  // files as the extraction could have, and hands over to `during` until the
  // program has ended.
  template <typename During> ChildResult run(During during) {
    ChildProcess varnox({"varnox", "--c", "case.cfg", "t", "one.prb"}, VARNOX_BINARY_PATH,
                        {.cwd = dir / "work", .timeout = std::chrono::seconds(30)});
    EXPECT_TRUE(waitForFile(started)) << "the tester never started";
    for (int i = 0; i < fileCount; ++i)
      writeFile(scan / "tree/deep" / ("f" + std::to_string(i)), {"extracted"});
    std::atomic<bool> ended = false;
    std::thread changer([&] { during(ended); });
    ChildResult result = varnox.finish();
    ended = true;
    changer.join();
    fs::remove(started);
    return result;
  }

  void expectOutsideUntouched() {
    EXPECT_EQ(treeListing(dir / "outside"), outsideBefore) << "the clean-up removed something outside";
    EXPECT_EQ(dir.read("outside/victim/precious.txt"), "victim");
  }

  std::string passed() const {
    const std::string archive = (dir / "work/one.prb").string();
    return "[found " + archive + " as PROBE]\n\n[testing " + archive + "]\n\n[passed " + archive + "]\n";
  }

  TempDir dir;
  const fs::path scan = dir / "scan";
  const fs::path started = dir / "started";
  const fs::path victim = dir / "outside/victim";
  std::vector<std::string> outsideBefore;
};

TEST_F(CleanUpRace, ADirectoryReplacedByALinkWhileTheTesterRunsIsUnlinkedNotFollowed) {
  const ChildResult result = run([&](const std::atomic<bool>&) {
    std::error_code error;
    fs::rename(scan / "tree/deep", scan / "tree/deep.real", error);
    EXPECT_FALSE(error) << error.message();
    fs::create_directory_symlink(victim, scan / "tree/deep", error);
    EXPECT_FALSE(error) << error.message();
    fs::create_directory_symlink(dir / "outside", scan / "outside-link", error);
    EXPECT_FALSE(error) << error.message();
  });
  EXPECT_EQ(result.err, banner + passed());
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(scan))) << "the directory was not emptied and removed";
  expectOutsideUntouched();
}

// Swaps `entry` (relative to the temporary directory) with a link to the
// victim and back, as fast as it can, until the program has ended. Only
// `entry` itself changes, so no path the swap uses ever leads outside.
void keepSwapping(const fs::path& scan, const std::string& entry, const fs::path& victim,
                  const std::atomic<bool>& ended) {
  const std::string real = (scan / entry).string();
  const std::string aside = real + ".aside";
  while (!ended) {
    if (::rename(real.c_str(), aside.c_str()) != 0) {
      std::this_thread::yield(); // gone: the clean-up got there first
      continue;
    }
    // The link stands about half the time, the directory the other half.
    if (::symlink(victim.c_str(), real.c_str()) == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      ::unlink(real.c_str());
    }
    ::rename(aside.c_str(), real.c_str());
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

TEST_F(CleanUpRace, SwappingDirectoriesForLinksAllThroughTheCleanUpRemovesNothingOutside) {
  // A swap that comes between two steps of the clean-up may leave an entry
  // behind, which is reported, and then the run fails; the verdict stays.
  const std::regex leftBehind("((varnox: " + scan.string() + " -- [^\n]* \\([0-9]+\\)\n)+" +
                              "Not everything extracted for the alternate tester could be removed from " +
                              scan.string() + ".\n)?");
  for (const std::string entry : {"tree/deep", "tree", "tree/deep", "tree"}) {
    SCOPED_TRACE(entry);
    const ChildResult result = run([&](const std::atomic<bool>& ended) { keepSwapping(scan, entry, victim, ended); });
    ASSERT_TRUE(result.err.starts_with(banner + passed())) << result.err;
    const std::string after = result.err.substr(banner.size() + passed().size());
    EXPECT_TRUE(std::regex_match(after, leftBehind)) << result.err;
    EXPECT_EQ(result.status, after.empty() ? 0 : 2) << result.err;
    expectOutsideUntouched();
    fs::remove_all(scan); // links in it are removed, not followed
  }
}

} // namespace
} // namespace varnox::test
