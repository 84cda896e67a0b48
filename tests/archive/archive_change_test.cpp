// SPDX-License-Identifier: MIT
// Changes of an archive against the real program: two runs on one archive
// take turns, a change that fails or is interrupted leaves the archive as it
// was, a failed add removes the archive it made, a content test that cannot
// run says so, and the temporary directory of a killed run is removed by the
// next one. Races are driven by archiver scripts that wait on a FIFO.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace varnox {
namespace {

namespace fs = std::filesystem;
using test::ChildResult;
using test::TempDir;

const fs::path varnoxBinary = VARNOX_BINARY_PATH;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// The names in `directory` that start with `prefix`.
std::set<std::string> entriesStartingWith(const fs::path& directory, const std::string& prefix) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    if (entry.path().filename().string().starts_with(prefix))
      names.insert(entry.path().filename().string());
  return names;
}

// A tmpfs of `size` at `where`, unmounted again at the end.
class Tmpfs {
public:
  Tmpfs(const fs::path& where, const std::string& size, bool readOnly = false) : where_(where) {
    fs::create_directories(where);
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, ("size=" + size).c_str()) == 0;
  }
  ~Tmpfs() {
    if (mounted_)
      (void)::umount2(where_.c_str(), MNT_DETACH);
  }
  [[nodiscard]] bool mounted() const { return mounted_; }
  // Fills what is left with one file.
  void fill() const {
    std::ofstream out(where_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size())))
      out.flush();
  }

private:
  fs::path where_;
  bool mounted_ = false;
};

// A directory with a configuration of scripted archivers, a private TMPDIR
// and a FIFO the scripts wait on. Every run gets the private TMPDIR, so no
// directory that other programs' runs use is ever looked at.
class Workspace {
public:
  Workspace() {
    fs::create_directories(tmp());
    if (::mkfifo(gate().c_str(), 0600) != 0)
      ADD_FAILURE() << "no FIFO";
    env = {{"TMPDIR", tmp().string()}};
  }

  [[nodiscard]] fs::path root() const { return dir.path(); }
  [[nodiscard]] fs::path tmp() const { return dir / "tmp"; }
  [[nodiscard]] fs::path gate() const { return dir / "gate"; }
  [[nodiscard]] fs::path ready() const { return dir / "ready"; }
  [[nodiscard]] fs::path log() const { return dir / "log"; }

  // Writes the script `name` and returns its path.
  fs::path script(const std::string& name, const std::string& body) const { return dir.write(name, body); }

  // A configuration with the one section HOLD (extension "hold") and the
  // given key lines; `unconfined` lets a reading command's script write its
  // signal files beside the archive.
  fs::path config(const std::string& lines, bool unconfined = false) const {
    return dir.write("hold.cfg",
                     std::string(unconfined ? "SYSTEM SECTION\nCONFINEMENT OFF\nEND SYSTEM SECTION\n" : "") +
                         "ARCHIVER HOLD\nEXTENSION hold\nIDENT 0,484F4C44\n" + lines + "END ARCHIVER\n");
  }

  [[nodiscard]] ChildResult varnox(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"varnox"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runChild(argv, varnoxBinary, root(), env);
  }
  [[nodiscard]] std::unique_ptr<test::ChildProcess> start(const std::vector<std::string>& args,
                                                          std::optional<test::SignalPlan> signal = {}) const {
    std::vector<std::string> argv = {"varnox"};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<test::ChildProcess>(
        argv, varnoxBinary, test::ChildOptions{.cwd = root(), .envChanges = env, .signalAfter = signal});
  }

  // Lets the script that waits on the gate go on.
  void release() const { std::ofstream(gate()) << "go\n"; }

  TempDir dir;
  test::EnvChanges env;
};

// Whether the kernel's table of locks shows `pid` waiting for a flock.
bool waitsForLock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string own = " " + std::to_string(pid) + " ";
  while (std::getline(locks, line))
    if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
        line.find(own) != std::string::npos)
      return true;
  return false;
}

// ---- Two runs on one archive ----------------------------------------------

// The archiver reads the archive, (the first run only) says it is ready and
// waits on the gate, then writes the old contents and its names back by a
// rename, as zip and 7z replace an archive. Without a lock between the runs
// the second run's names are lost when the first writes back.
constexpr const char* readModifyWrite = R"(a=$1 && shift && d=$(dirname "$a") && echo start >> "$d/log"
new="$a.$$" && { cat "$a" 2>/dev/null || :; } > "$new"
if [ -p "$d/gate" ] && mkdir "$d/held" 2>/dev/null; then echo > "$d/ready" && read x < "$d/gate"; fi
for n do echo "$n" >> "$new"; done
mv "$new" "$a" && echo end >> "$d/log"
)";

TEST(ArchiveChange, ASecondRunWaitsForTheFirstAndBothChangesStay) {
  Workspace work;
  const fs::path add = work.script("add.sh", readModifyWrite);
  const fs::path cfg = work.config("ADD /bin/sh " + add.string() + " %a %f\n");
  const std::string archive = (work.root() / "x.hold").string();

  const auto first = work.start({"--c", cfg.string(), "a", archive, "one.txt"});
  ASSERT_TRUE(test::waitForFile(work.ready())) << "the first archiver never got ready";
  const auto second = work.start({"--c", cfg.string(), "a", archive, "two.txt"});
  // Until the second run waits for the lock, or (without one) its archiver
  // ran: either shows within moments.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!waitsForLock(second->pid()) && countOf(contents(work.log()), "start") < 2 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(countOf(contents(work.log()), "start"), 1U) << "the second archiver ran while the first held the archive";
  work.release();
  const ChildResult one = first->finish();
  const ChildResult two = second->finish();
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(contents(archive), "one.txt\ntwo.txt\n");
  EXPECT_EQ(contents(work.log()), "start\nend\nstart\nend\n");
  EXPECT_EQ(countOf(two.err, "Waiting: another run is changing an archive"), 1U) << two.err;
  EXPECT_EQ(countOf(one.err, "Waiting"), 0U) << one.err;
}

// The real archivers, two runs of 150 files each at once, a few times over.
TEST(ArchiveChange, ConcurrentAddsWithRealArchiversKeepEveryFile) {
  for (const std::string format : {"zip", "7z", "tar"}) {
    SCOPED_TRACE(format);
    if (!test::findTool(format == "7z" ? "7z" : format) || !test::findTool("bsdtar"))
      GTEST_SKIP() << format << " or bsdtar is not installed";
    Workspace work;
    for (const char* part : {"p", "q"})
      for (int i = 0; i < 150; ++i)
        work.dir.write(std::string(part) + "/" + part + std::to_string(i), std::to_string(i));
    for (int round = 0; round < 3; ++round) {
      const std::string archive = (work.root() / ("x" + std::to_string(round) + "." + format)).string();
      const auto p = work.start({"a", archive, "p"});
      const auto q = work.start({"a", archive, "q"});
      const ChildResult first = p->finish();
      const ChildResult second = q->finish();
      EXPECT_EQ(first.status, 0) << first.err;
      EXPECT_EQ(second.status, 0) << second.err;
      const ChildResult listing = test::runChild({"bsdtar", "-tf", archive}, *test::findTool("bsdtar"), work.root());
      std::size_t files = 0;
      std::istringstream lines(listing.out);
      for (std::string line; std::getline(lines, line);)
        if (!line.ends_with("/"))
          ++files;
      EXPECT_EQ(files, 300U) << listing.out;
    }
  }
}

// ---- A change that fails leaves the archive as it was -----------------------

constexpr const char* damageThenFail = R"(printf 'half a member' >> "$1" && exit 3
)";

// The archiver writes into the archive, then: fails; is interrupted while it
// waits; succeeds. Only success changes the archive, keeping its mode.
TEST(ArchiveChange, AnInPlaceChangeReplacesTheArchiveOnlyOnSuccess) {
  Workspace work;
  const fs::path fail = work.script("fail.sh", damageThenFail);
  const fs::path wait = work.script("wait.sh", "printf 'half' >> \"$1\" && echo > " + work.ready().string() +
                                                   " && read x < " + work.gate().string() + "\n");
  const fs::path good = work.script("good.sh", "printf ' and more' >> \"$1\"\n");
  const fs::path cfg = work.config("CHANGESINPLACE YES\nADD /bin/sh " + fail.string() + " %a\nDELETE /bin/sh " +
                                   wait.string() + " %a\nUPDATE /bin/sh " + good.string() + " %a\n");
  const fs::path archive = work.dir.write("x.hold", "HOLD the original bytes");
  fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // As root the archive may belong to another user, and keeps that owner.
  const bool foreign = ::geteuid() == 0 && ::chown(archive.c_str(), 65534, 65534) == 0;

  const ChildResult failed = work.varnox({"--c", cfg.string(), "a", archive.string(), "n.txt"});
  EXPECT_EQ(failed.status, 3) << failed.err;
  EXPECT_EQ(contents(archive), "HOLD the original bytes");

  const auto interrupted = work.start({"--c", cfg.string(), "d", archive.string(), "n.txt"},
                                      test::SignalPlan{.signal = SIGINT, .whenExists = work.ready()});
  const ChildResult broken = interrupted->finish();
  EXPECT_EQ(broken.status, 1) << broken.err;
  EXPECT_EQ(contents(archive), "HOLD the original bytes");
  EXPECT_EQ(entriesStartingWith(work.root(), ".varnox-change-"), std::set<std::string>{});

  const ChildResult done = work.varnox({"--c", cfg.string(), "u", archive.string(), "n.txt"});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(contents(archive), "HOLD the original bytes and more");
  EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  struct stat info {};
  ASSERT_EQ(::stat(archive.c_str(), &info), 0);
  if (foreign) {
    EXPECT_EQ(info.st_uid, 65534U);
    EXPECT_EQ(info.st_gid, 65534U);
  }
  EXPECT_EQ(entriesStartingWith(work.root(), ".varnox-change-"), std::set<std::string>{});
}

// A run killed outright leaves its working copy; the next change in that
// directory, holding the lock, removes it.
TEST(ArchiveChange, TheNextChangeRemovesTheCopyOfAKilledRun) {
  Workspace work;
  const fs::path wait = work.script("wait.sh", "printf 'half' >> \"$1\" && echo > " + work.ready().string() +
                                                   " && read x < " + work.gate().string() + "\n");
  const fs::path cfg =
      work.config("CHANGESINPLACE YES\nDELETE /bin/sh " + wait.string() + " %a\nUPDATE /bin/sh -c :\n");
  const fs::path archive = work.dir.write("x.hold", "HOLD");
  const auto killed = work.start({"--c", cfg.string(), "d", archive.string(), "n.txt"});
  ASSERT_TRUE(test::waitForFile(work.ready()));
  killed->sendSignal(SIGKILL, true);
  (void)killed->finish();
  EXPECT_EQ(entriesStartingWith(work.root(), ".varnox-change-").size(), 1U);
  EXPECT_EQ(contents(archive), "HOLD");
  const ChildResult next = work.varnox({"--c", cfg.string(), "u", archive.string(), "n.txt"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(entriesStartingWith(work.root(), ".varnox-change-"), std::set<std::string>{});
  EXPECT_EQ(contents(archive), "HOLD");
}

// The same archiver without the key works on the archive itself, as before.
TEST(ArchiveChange, WithoutTheKeyTheArchiverWorksOnTheArchiveItself) {
  Workspace work;
  const fs::path fail = work.script("fail.sh", damageThenFail);
  const fs::path cfg = work.config("ADD /bin/sh " + fail.string() + " %a\n");
  const fs::path archive = work.dir.write("x.hold", "HOLD");
  EXPECT_EQ(work.varnox({"--c", cfg.string(), "a", archive.string(), "n.txt"}).status, 3);
  EXPECT_EQ(contents(archive), "HOLDhalf a member");
}

// GNU tar appends in place: on a small file system that fills, the shipped
// configuration keeps the tar as it was, both when tar runs out of room and
// when not even the working copy fits.
TEST(ArchiveChange, RealTarOnAFullFileSystemKeepsTheArchive) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a tmpfs needs root";
  Workspace work;
  const Tmpfs small(work.root() / "small", "3m");
  if (!small.mounted())
    GTEST_SKIP() << "no tmpfs could be mounted";
  const fs::path disk = work.root() / "small";
  std::ofstream(disk / "first.txt") << test::pseudoRandomText(500000);
  std::ofstream(disk / "second.txt") << "second\n";
  ASSERT_EQ(test::runChild({"tar", "-cf", "A.tar", "first.txt", "second.txt"}, *test::findTool("tar"), disk).status, 0);
  std::ofstream(disk / "big") << test::pseudoRandomText(1200000);
  const std::string before = contents(disk / "A.tar");

  const ChildResult added = test::runChild({"varnox", "a", "A.tar", "big"}, varnoxBinary, disk, work.env);
  EXPECT_NE(added.status, 0) << added.err;
  EXPECT_EQ(contents(disk / "A.tar"), before);
  EXPECT_EQ(entriesStartingWith(disk, ".varnox-change-"), std::set<std::string>{});

  // Filled to the brim: no copy can be made, and nothing is deleted.
  fs::remove(disk / "big");
  small.fill();
  const ChildResult deleted = test::runChild({"varnox", "d", "A.tar", "first.txt"}, varnoxBinary, disk, work.env);
  EXPECT_EQ(deleted.status, 2) << deleted.err;
  EXPECT_NE(deleted.err.find("A.tar was not changed: no working copy of it could be made beside it."),
            std::string::npos)
      << deleted.err;
  EXPECT_EQ(contents(disk / "A.tar"), before);
  EXPECT_EQ(entriesStartingWith(disk, ".varnox-change-"), std::set<std::string>{});

  // With room again the delete goes through, on the copy.
  fs::remove(disk / "filler");
  const ChildResult room = test::runChild({"varnox", "d", "A.tar", "first.txt"}, varnoxBinary, disk, work.env);
  EXPECT_EQ(room.status, 0) << room.err;
  const ChildResult listing = test::runChild({"tar", "-tf", "A.tar"}, *test::findTool("tar"), disk);
  EXPECT_EQ(listing.out, "second.txt\n") << listing.err;
}

// ---- A failed add removes the archive it made -------------------------------

TEST(ArchiveChange, AFailedAddRemovesTheNewArchiveAndKeepsAnOldOne) {
  for (const std::string name : {"q.7z", "q.tar"}) {
    SCOPED_TRACE(name);
    Workspace work;
    const ChildResult result = work.varnox({"a", name, "nosuch.txt"});
    EXPECT_NE(result.status, 0) << result.err;
    EXPECT_FALSE(fs::exists(work.root() / name)) << result.err;
    EXPECT_NE(result.err.find(name + ", made by the command that failed, was removed again."), std::string::npos)
        << result.err;

    // An archive that was there before stays, whatever the add did.
    work.dir.write("real.txt", "real\n");
    ASSERT_EQ(work.varnox({"a", name, "real.txt"}).status, 0);
    const std::string before = contents(work.root() / name);
    EXPECT_NE(work.varnox({"a", name, "nosuch.txt"}).status, 0);
    ASSERT_TRUE(fs::exists(work.root() / name));
    EXPECT_EQ(contents(work.root() / name), before);
  }
}

// What the failed command did not make as a regular file of ours stays: a
// link it left in place of the archive is not followed nor removed.
TEST(ArchiveChange, AFailedAddRemovesOnlyARegularFile) {
  Workspace work;
  const fs::path make = work.script("link.sh", "ln -s target \"$1\" && exit 4\n");
  const fs::path cfg = work.config("ADD /bin/sh " + make.string() + " %a\n");
  const fs::path target = work.dir.write("target", "keep");
  const ChildResult result = work.varnox({"--c", cfg.string(), "a", "x.hold", "n.txt"});
  EXPECT_EQ(result.status, 4) << result.err;
  EXPECT_TRUE(fs::is_symlink(work.root() / "x.hold"));
  EXPECT_EQ(contents(target), "keep");
}

// ---- Content tests that cannot run -------------------------------------------

class ContentTest : public ::testing::Test {
protected:
  void SetUp() override {
    work_.dir.write("src/a.txt", "alpha\n");
    ASSERT_EQ(
        test::runChild({"tar", "-czf", "s5.tgz", "-C", "src", "a.txt"}, *test::findTool("tar"), work_.root()).status,
        0);
  }
  // `e s5.tgz o/`: status 2, the line of `text`, and no inner tar in o/.
  void expectNotWorkedOn(const ChildResult& result, const std::string& text) {
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("is handled by"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(work_.root() / "o" / "s5.tar"));
    EXPECT_FALSE(fs::exists(work_.root() / "o" / "s5"));
  }
  Workspace work_;
};

TEST_F(ContentTest, AFullTemporaryDirectoryIsReportedNotTakenForASingleFile) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a tmpfs needs root";
  const Tmpfs full(work_.root() / "full", "64k");
  if (!full.mounted())
    GTEST_SKIP() << "no tmpfs could be mounted";
  full.fill();
  work_.env = {{"TMPDIR", (work_.root() / "full").string()}};
  expectNotWorkedOn(work_.varnox({"e", "s5.tgz", "o/"}),
                    "the content test of section GZIP could not write its sample into the temporary directory");
}

TEST_F(ContentTest, AnUnwritableTemporaryDirectoryIsReported) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a tmpfs needs root";
  const Tmpfs readOnly(work_.root() / "ro", "64k", true);
  if (!readOnly.mounted())
    GTEST_SKIP() << "no tmpfs could be mounted";
  work_.env = {{"TMPDIR", (work_.root() / "ro").string()}};
  expectNotWorkedOn(work_.varnox({"e", "s5.tgz", "o/"}), "the content test of section GZIP could not be started");
}

// A PATH with the tools of the test but gzip.
TEST_F(ContentTest, AMissingDecompressorIsReported) {
  const fs::path bin = work_.root() / "bin";
  fs::create_directories(bin);
  for (const char* tool : {"tar", "head", "tail", "grep", "bsdtar"})
    if (const auto path = test::findTool(tool))
      fs::create_symlink(*path, bin / tool);
  work_.env.emplace_back("PATH", bin.string());
  expectNotWorkedOn(work_.varnox({"e", "s5.tgz", "o/"}),
                    "a program that the content test of section GZIP needs is missing or cannot be run");
}

// With everything in place the same archive is a tarball, as always.
TEST_F(ContentTest, WithRoomTheTarballIsExtracted) {
  const ChildResult result = work_.varnox({"e", "s5.tgz", "o/"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(contents(work_.root() / "o" / "a.txt"), "alpha\n");
}

// ---- The temporary directory of a killed run ----------------------------------

// The archiver leaves a file in its TMPDIR, says it is ready and waits.
std::string holdTemporary(const Workspace& work) {
  return "touch \"$TMPDIR/junk\" && echo > " + work.ready().string() + " && read x < " + work.gate().string() + "\n";
}

std::set<std::string> temporaryDirectories(const Workspace& work) {
  std::set<std::string> names;
  for (const std::string& name : entriesStartingWith(work.tmp(), "varnox-"))
    if (name.size() == 13)
      names.insert(name);
  return names;
}

TEST(TemporaryLeftovers, TheNextRunRemovesWhatAKilledRunLeft) {
  Workspace work;
  const fs::path hold = work.script("hold.sh", holdTemporary(work));
  const fs::path cfg = work.config("VIEW /bin/sh " + hold.string() + " %a\nTEST true\n", true);
  work.dir.write("x.hold", "HOLD");

  const auto killed = work.start({"--c", cfg.string(), "v", "x.hold"});
  ASSERT_TRUE(test::waitForFile(work.ready()));
  killed->sendSignal(SIGKILL, true);
  (void)killed->finish();
  const std::set<std::string> left = temporaryDirectories(work);
  ASSERT_EQ(left.size(), 1U);
  EXPECT_TRUE(fs::exists(work.tmp() / *left.begin() / "junk"));

  const ChildResult next = work.varnox({"--c", cfg.string(), "t", "x.hold"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_NE(next.err.find("Temporary directories of ended runs removed from " + work.tmp().string() + ": 1.\n"),
            std::string::npos)
      << next.err;
  EXPECT_EQ(temporaryDirectories(work), std::set<std::string>{});
  // Said once: a run after that finds nothing to remove.
  EXPECT_EQ(work.varnox({"--c", cfg.string(), "t", "x.hold"}).err.find("Temporary directories of ended runs"),
            std::string::npos);
}

TEST(TemporaryLeftovers, ADirectoryOfALiveRunStays) {
  Workspace work;
  const fs::path hold = work.script("hold.sh", holdTemporary(work));
  const fs::path cfg = work.config("VIEW /bin/sh " + hold.string() + " %a\nTEST true\n", true);
  work.dir.write("x.hold", "HOLD");
  const auto alive = work.start({"--c", cfg.string(), "v", "x.hold"});
  ASSERT_TRUE(test::waitForFile(work.ready()));
  const std::set<std::string> held = temporaryDirectories(work);
  const ChildResult other = work.varnox({"--c", cfg.string(), "t", "x.hold"});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.err.find("Temporary directories of ended runs"), std::string::npos) << other.err;
  for (const std::string& name : held)
    EXPECT_TRUE(fs::exists(work.tmp() / name / "junk")) << name;
  work.release();
  EXPECT_EQ(alive->finish().status, 0);
}

// Only unlocked directories of this user with mode 0700 and the exact name
// are taken; everything else of the same place stays, links not followed.
TEST(TemporaryLeftovers, OnlyOwnPrivateDirectoriesOfThatNameAreRemoved) {
  Workspace work;
  const fs::path cfg = work.config("TEST true\n");
  work.dir.write("x.hold", "HOLD");
  const fs::path elsewhere = work.dir.write("elsewhere/keep.txt", "keep");
  const auto privateDirectory = [&](const std::string& name) {
    fs::create_directories(work.tmp() / name);
    fs::permissions(work.tmp() / name, fs::perms::owner_all);
    work.dir.write(fs::path("tmp") / name / "inside", "x");
  };
  privateDirectory("varnox-Abc123"); // left by a killed run
  privateDirectory("varnox-test-Abc123");
  privateDirectory("varnox-Abc12");
  privateDirectory("varnox-Open12");
  fs::permissions(work.tmp() / "varnox-Open12", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  fs::create_directory_symlink(elsewhere.parent_path(), work.tmp() / "varnox-Link12");
  work.dir.write("tmp/varnox-File12", "a file");
  bool foreign = false;
  if (::geteuid() == 0) {
    privateDirectory("varnox-Other1");
    foreign = ::chown((work.tmp() / "varnox-Other1").c_str(), 65534, 65534) == 0;
  }

  const ChildResult result = work.varnox({"--c", cfg.string(), "t", "x.hold"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("Temporary directories of ended runs removed from " + work.tmp().string() + ": 1.\n"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(work.tmp() / "varnox-Abc123"));
  for (const char* kept : {"varnox-test-Abc123/inside", "varnox-Abc12/inside", "varnox-Open12/inside",
                           "varnox-Link12/keep.txt", "varnox-File12"})
    EXPECT_TRUE(fs::exists(work.tmp() / kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(work.tmp() / "varnox-Link12"));
  EXPECT_EQ(contents(elsewhere), "keep");
  if (foreign) {
    EXPECT_TRUE(fs::exists(work.tmp() / "varnox-Other1" / "inside"));
  }
}

} // namespace
} // namespace varnox
