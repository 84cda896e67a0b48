// SPDX-License-Identifier: MIT
// Every run ends cleanly, against the real program: a termination request, a
// hangup, a quit or an interrupt while an archiver runs ends the archiver's
// whole tree and removes what the run staged and kept in its temporary
// directory; what an archiver leaves running when it ends is ended before
// the run goes on; deep trees are removed whatever the depth and the limit
// of open descriptors. Each case looks at the whole state afterwards: the
// status, the target, the staging directories, TMPDIR and the processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace varnox {
namespace {

namespace fs = std::filesystem;

const fs::path varnoxBinary = VARNOX_BINARY_PATH;
constexpr std::string_view breakLine = "Break signal received.  Aborted.";

bool gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// The pids a script wrote to `file` (once the file is there).
std::vector<pid_t> pidsIn(const fs::path& file) {
  std::ifstream in(file);
  std::vector<pid_t> pids;
  long pid = 0;
  while (in >> pid)
    pids.push_back(static_cast<pid_t>(pid));
  return pids;
}

// Kills what a failed case left running, so that it outlives no test.
class Leftovers {
public:
  void add(const std::vector<pid_t>& pids) { pids_.insert(pids_.end(), pids.begin(), pids.end()); }
  ~Leftovers() {
    for (const pid_t pid : pids_)
      if (!gone(pid))
        ::kill(pid, SIGKILL);
  }

private:
  std::vector<pid_t> pids_;
};

std::vector<std::string> entriesOf(const fs::path& directory) {
  std::vector<std::string> names;
  if (!fs::exists(directory))
    return names;
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    names.push_back(fs::relative(entry.path(), directory).string());
  std::sort(names.begin(), names.end());
  return names;
}

bool holdsStaging(const fs::path& directory) {
  if (!fs::exists(directory))
    return false;
  for (const auto& entry : fs::directory_iterator(directory))
    if (entry.path().filename().string().starts_with(".varnox-staging-"))
      return true;
  return false;
}

// One case's directory: configuration and language file, an archive, the
// scripts the templates run, and a fresh TMPDIR of its own.
struct Workspace {
  test::TempDir dir;
  fs::path tmp = dir / "tmp";
  fs::path started = dir / "started";
  test::EnvChanges env;

  explicit Workspace(const std::string& archiver, const std::string& system = {}) {
    fs::create_directory(tmp);
    env = {{"TMPDIR", tmp.string()}};
    dir.write("varnox.cfg", "SYSTEM SECTION\nLANGUAGEFILE lng\nCONFINEMENT OFF\n" + system +
                                "END SYSTEM SECTION\nARCHIVER P\nIDENT 0,\n" + archiver + "END ARCHIVER\n");
    dir.write("lng", "CMD_VIEW v\nCMD_EXTRACT e\nCMD_TEST t\n");
    dir.write("a.p", "archive\n");
  }

  // A script in the workspace; `{dir}` in its text names the workspace.
  std::string script(const std::string& name, std::string text) const {
    for (std::size_t at = 0; (at = text.find("{dir}", at)) != std::string::npos;)
      text.replace(at, 5, dir.path().string());
    return dir.write(name, text).string();
  }

  // Writes the pids given to the started file in one step, so that the test
  // reads them only once they are all there.
  [[nodiscard]] std::string announce(const std::string& pids) const {
    return "echo " + pids + " > '" + started.string() + ".tmp' && mv '" + started.string() + ".tmp' '" +
           started.string() + "'\n";
  }

  [[nodiscard]] test::ChildProcess start(const std::vector<std::string>& words) const {
    std::vector<std::string> argv = {"varnox", "--c", "varnox.cfg"};
    argv.insert(argv.end(), words.begin(), words.end());
    return test::ChildProcess(argv, varnoxBinary, {.cwd = dir.path(), .envChanges = env});
  }
};

// The signals that end a run, and the status each gives: the interrupt 1
// as it always did, the others 128 + N as a shell reports them.
struct Ending {
  int signal;
  const char* name;
  int status;
};
const Ending endings[] = {
    {SIGINT, "SIGINT", 1},
    {SIGTERM, "SIGTERM", 128 + SIGTERM},
    {SIGHUP, "SIGHUP", 128 + SIGHUP},
    {SIGQUIT, "SIGQUIT", 128 + SIGQUIT},
};

TEST(RunEnd, EverySignalThatEndsTheRunEndsTheArchiversTreeAndRemovesWhatWasStaged) {
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    Workspace work("");
    // The archiver behind /bin/sh writes into the staging directory and the
    // temporary directory, and leaves a background job (which ignores the
    // interrupt and the quit, as a shell's jobs do) before it waits.
    const std::string x = work.script("x.sh", "echo partial > partial.txt\nmkdir -p sub && echo more > sub/more.txt\n"
                                              "echo kept > \"$TMPDIR/kept.txt\"\nsleep 100 &\n" +
                                                  work.announce("$$ $!") + "wait\n");
    work.dir.write("varnox.cfg",
                   "SYSTEM SECTION\nLANGUAGEFILE lng\nCONFINEMENT OFF\nEND SYSTEM SECTION\nARCHIVER P\nIDENT 0,\n"
                   "EXTRACT /bin/sh " +
                       x + " %a >/dev/null\nEND ARCHIVER\n");
    test::ChildProcess varnox = work.start({"e", "a.p", "out/"});
    ASSERT_TRUE(test::waitForFile(work.started)) << "the archiver never started";
    const std::vector<pid_t> tree = pidsIn(work.started);
    Leftovers leftovers;
    leftovers.add(tree);
    ASSERT_EQ(tree.size(), 2U);
    varnox.sendSignal(ending.signal);
    const test::ChildResult result = varnox.finish();
    EXPECT_EQ(result.status, ending.status);
    EXPECT_TRUE(result.err.ends_with("\n" + std::string(breakLine) + "\n")) << result.err;
    for (const pid_t pid : tree)
      EXPECT_TRUE(gone(pid)) << "process " << pid << " of the archiver's tree outlived the run";
    // The run made out/ for the extraction: nothing was moved in, so it goes too.
    EXPECT_FALSE(fs::exists(work.dir / "out")) << "the target made for the run stayed";
    EXPECT_EQ(entriesOf(work.tmp), std::vector<std::string>{}) << "the temporary directory stayed";
  }
}

// The interrupt-time removal of a staged tree deeper than any fixed limit,
// with many files at its bottom, ends and leaves nothing.
TEST(RunEnd, AnInterruptRemovesADeepStagedTree) {
  Workspace work("");
  const std::string x = work.script("x.sh", "d=.; i=0; while [ $i -lt 300 ]; do d=$d/d; i=$((i+1)); done\nmkdir -p $d\n"
                                            "(cd $d && seq 1 20000 | sed 's/^/file/' | xargs touch)\n" +
                                                work.announce("$$") + "exec sleep 100\n");
  work.dir.write("varnox.cfg",
                 "SYSTEM SECTION\nLANGUAGEFILE lng\nCONFINEMENT OFF\nEND SYSTEM SECTION\nARCHIVER P\nIDENT 0,\n"
                 "EXTRACT /bin/sh " +
                     x + " %a\nEND ARCHIVER\n");
  // A target that was there before the run stays, empty.
  fs::create_directory(work.dir / "out");
  test::ChildProcess varnox = work.start({"e", "a.p", "out/"});
  ASSERT_TRUE(test::waitForFile(work.started, std::chrono::seconds(60))) << "the archiver never started";
  Leftovers leftovers;
  leftovers.add(pidsIn(work.started));
  varnox.sendSignal(SIGINT);
  const test::ChildResult result = varnox.finish();
  EXPECT_EQ(result.status, 1);
  ASSERT_TRUE(fs::is_directory(work.dir / "out")) << "the target that was there before went";
  EXPECT_EQ(entriesOf(work.dir / "out"), std::vector<std::string>{});
  EXPECT_EQ(entriesOf(work.tmp), std::vector<std::string>{});
}

// With a low soft limit of open descriptors, a real tar 500 levels deep is
// extracted, moved in whole and its staging directory removed.
TEST(RunEnd, ADeepArchiveIsExtractedUnderALowDescriptorLimit) {
  Workspace work("EXTRACT /usr/bin/tar -xf %a\n");
  fs::path deep = work.dir / "source";
  for (int level = 0; level < 500; ++level)
    deep /= "d";
  fs::create_directories(deep);
  std::ofstream(deep / "bottom.txt") << "bottom";
  const test::ChildResult packed =
      test::runChild({"tar", "-cf", (work.dir / "deep.p").string(), "-C", (work.dir / "source").string(), "d"},
                     "/usr/bin/tar", work.dir.path());
  ASSERT_EQ(packed.status, 0) << packed.err;
  std::vector<std::string> argv = {
      "sh",     "-c",  "ulimit -S -n 256 && exec \"$0\" \"$@\"", varnoxBinary.string(), "--c", "varnox.cfg", "e",
      "deep.p", "out/"};
  const test::ChildResult result = test::runChild(argv, "/bin/sh", {.cwd = work.dir.path(), .envChanges = work.env});
  EXPECT_EQ(result.status, 0) << result.err;
  fs::path moved = work.dir / "out";
  for (int level = 0; level < 500; ++level)
    moved /= "d";
  std::ifstream in(moved / "bottom.txt");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "bottom");
  EXPECT_FALSE(holdsStaging(work.dir / "out"));
  EXPECT_EQ(entriesOf(work.tmp), std::vector<std::string>{});
}

// What an archiver leaves running when it ends (a background job, a daemon
// in a session of its own) is ended before the run goes on: the output of
// `varnox v` ends with the run (the stragglers hold it open too), and an
// extraction is moved in only once nothing of the tree can write any more.
TEST(RunEnd, WhatAnArchiverLeavesRunningIsEndedWithIt) {
  struct Case {
    const char* name;
    std::string word;
    std::string templateKey;
    std::vector<std::string> moved; // what the target holds afterwards
  };
  const Case cases[] = {
      {"a listing", "v", "VIEW", {}},
      {"an extraction", "e", "EXTRACT", {"a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work("");
    const std::string x =
        work.script("x.sh", "echo a > a.txt\n(sleep 100; echo late > late.txt) &\nbackground=$!\n"
                            "setsid sh -c 'echo $$ > daemon.tmp && mv daemon.tmp daemon; exec sleep 100' &\n"
                            "while [ ! -s daemon ]; do sleep 0.01; done\n"
                            "echo $background $(cat daemon) > '{dir}/pids'\nrm daemon\necho listed\n");
    work.dir.write("varnox.cfg",
                   "SYSTEM SECTION\nLANGUAGEFILE lng\nCONFINEMENT OFF\nEND SYSTEM SECTION\nARCHIVER P\nIDENT 0,\n" +
                       c.templateKey + " /bin/sh " + x + " %a\nEND ARCHIVER\n");
    std::vector<std::string> words = {c.word, "a.p"};
    if (c.word == "e")
      words.push_back("out/");
    test::ChildProcess varnox(
        [&] {
          std::vector<std::string> argv = {"varnox", "--c", "varnox.cfg"};
          argv.insert(argv.end(), words.begin(), words.end());
          return argv;
        }(),
        varnoxBinary, {.cwd = work.dir.path(), .envChanges = work.env, .timeout = std::chrono::seconds(30)});
    // finish() returns once every holder of the output has closed it.
    const test::ChildResult result = varnox.finish();
    const std::vector<pid_t> stragglers = pidsIn(work.dir / "pids");
    Leftovers leftovers;
    leftovers.add(stragglers);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("listed"), std::string::npos) << result.out;
    ASSERT_EQ(stragglers.size(), 2U);
    for (const pid_t pid : stragglers)
      EXPECT_TRUE(gone(pid)) << "straggler " << pid << " outlived the run";
    if (c.word == "e") {
      EXPECT_EQ(entriesOf(work.dir / "out"), c.moved);
      EXPECT_FALSE(holdsStaging(work.dir / "out"));
    }
    EXPECT_EQ(entriesOf(work.tmp), std::vector<std::string>{});
  }
}

// An interrupt while the alternate tester runs removes what the run
// extracted into the tester's directory, and only that: the user's own
// files there stay; a directory the run made goes.
TEST(RunEnd, AnInterruptDuringTheAlternateTesterRemovesWhatTheRunPutThere) {
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "a directory with the user's files" : "a directory the run made");
    Workspace work("");
    const fs::path scan = work.dir / "scan";
    if (existed) {
      work.dir.write("scan/own.txt", "mine");
      work.dir.write("scan/ownsub/kept.txt", "mine too");
    }
    const std::string x =
        work.script("x.sh", "mkdir -p sub/deeper && echo a > sub/deeper/a.txt && echo b > b.txt && echo c > own2\n");
    const std::string tester = work.script("tester.sh", work.announce("$$") + "exec sleep 100\n");
    work.dir.write("varnox.cfg",
                   "SYSTEM SECTION\nLANGUAGEFILE lng\nCONFINEMENT OFF\nALTERNATETESTERTEMPORARYDIRECTORY " +
                       scan.string() + "\nALTERNATETESTERCOMMAND /bin/sh " + tester +
                       "\nEND SYSTEM SECTION\nARCHIVER P\nIDENT 0,\nTEST /bin/true %a\n"
                       "EXTRACT /bin/sh " +
                       x + " %a\nEND ARCHIVER\n");
    test::ChildProcess varnox = work.start({"t", "a.p"});
    ASSERT_TRUE(test::waitForFile(work.started)) << "the tester never started";
    Leftovers leftovers;
    leftovers.add(pidsIn(work.started));
    varnox.sendSignal(SIGINT);
    const test::ChildResult result = varnox.finish();
    EXPECT_EQ(result.status, 1) << result.err;
    for (const pid_t pid : pidsIn(work.started))
      EXPECT_TRUE(gone(pid)) << "the tester outlived the run";
    if (existed) {
      EXPECT_EQ(entriesOf(scan), (std::vector<std::string>{"own.txt", "ownsub", "ownsub/kept.txt"}));
      EXPECT_EQ(work.dir.read("scan/own.txt"), "mine");
    } else {
      EXPECT_FALSE(fs::exists(scan)) << "the directory the run made stayed";
    }
    EXPECT_EQ(entriesOf(work.tmp), std::vector<std::string>{});
  }
}

} // namespace
} // namespace varnox
