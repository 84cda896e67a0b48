// SPDX-License-Identifier: MIT
// Extraction as a transaction, against the real program, real archivers and
// real file systems: a target on a small tmpfs, a mount inside the target, a
// target swapped for a link while the archiver runs, staging directories
// left by runs that ended, files hard-linked to outside, and trees deeper
// than the descriptors allowed. Mounts are made in a mount namespace of the
// test process's own, so they end with it; without root the cases skip.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "hostile/hostile_guard.h"
#include "platform/handle.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace varnox::test {
namespace {

namespace fs = std::filesystem;

// Empty when mounts can be made here, otherwise why not.
std::string mountsUnavailable() {
  static const std::string reason = [] {
    if (::geteuid() != 0)
      return std::string("mounting a tmpfs needs root");
    if (::unshare(CLONE_NEWNS) != 0)
      return std::string("no mount namespace: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("mounts cannot be made private: ") + std::strerror(errno);
    return std::string();
  }();
  return reason;
}

#define SKIP_WITHOUT_MOUNTS()                                                                                          \
  if (const std::string reason = mountsUnavailable(); !reason.empty())                                                 \
  GTEST_SKIP() << reason

// A tmpfs of `size` ("2m") on the existing directory `at`, unmounted when it goes.
class Tmpfs {
public:
  Tmpfs(const fs::path& at, const std::string& size) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0755").c_str()) == 0;
    EXPECT_TRUE(mounted_) << "mount " << at << ": " << std::strerror(errno);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  ~Tmpfs() {
    if (mounted_)
      (void)::umount2(at_.c_str(), MNT_DETACH);
  }
  void resize(const std::string& size) const {
    EXPECT_EQ(::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()), 0) << std::strerror(errno);
  }

private:
  fs::path at_;
  bool mounted_ = false;
};

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> namesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool holdsStaging(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied))
    if (entry.path().filename().string().starts_with(".varnox-staging-"))
      return true;
  return false;
}

void makeFile(const fs::path& path, std::size_t size, char fill) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  const std::string block(1 << 16, fill);
  for (std::size_t done = 0; done < size; done += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
}

class ExtractionTransaction : public ::testing::Test {
protected:
  // varnox ARGS in the case directory with the shipped configuration (or
  // the --c one given), HOME and TMPDIR inside the case.
  ChildResult varnox(const std::vector<std::string>& args, const std::string& shell = {},
                     std::chrono::seconds patience = std::chrono::seconds(120)) const {
    std::vector<std::string> argv = {"varnox"};
    argv.insert(argv.end(), args.begin(), args.end());
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "tmp");
    ChildOptions options{.cwd = dir.path(),
                         .envChanges = {{"LC_ALL", "C"},
                                        {"HOME", (dir / "home").string()},
                                        {"TMPDIR", (dir / "tmp").string()},
                                        {"SWAPDIR", std::nullopt},
                                        {"TEMP", std::nullopt},
                                        {"TMP", std::nullopt}},
                         .timeout = patience};
    if (shell.empty())
      return runChild(argv, VARNOX_BINARY_PATH, options);
    // Through the shell, for limits set with ulimit first.
    std::string line = shell + " && exec " + std::string(VARNOX_BINARY_PATH);
    for (const std::string& arg : args)
      line += " '" + arg + "'";
    return runChild({"sh", "-c", line}, "/bin/sh", options);
  }

  // A configuration of the shipped one's system section plus `settings`
  // and a section SCRIPT for *.scr whose EXTRACT runs `script` with sh.
  fs::path scriptConfig(const std::string& settings, const std::string& script) const {
    dir.write("tools/extract.sh", script);
    const fs::path config =
        dir.write("cfg/script.cfg", "SYSTEM SECTION\n" + settings +
                                        "END SYSTEM SECTION\nARCHIVER SCRIPT\nEXTENSION scr\n"
                                        "EXTRACT /bin/sh " +
                                        (dir / "tools/extract.sh").string() + " %a\nEND ARCHIVER\n");
    (void)dir.write("one.scr", "script archive\n");
    return config;
  }

  TempDir dir;
};

// ---- All or nothing, and the space the extraction may take -------------------

struct FullCase {
  std::string archive;
  std::vector<std::string> make; // the command that makes it in src/
};

// Every archiver of the shipped configuration fails on a file system that
// fills: nothing reaches the target, one line says so (status 2: out of
// space), and a later run with room extracts the whole file, so no damaged
// copy was kept.
TEST_F(ExtractionTransaction, AFullFileSystemMovesNothingInAndALaterRunGetsTheWholeFile) {
  SKIP_WITHOUT_MOUNTS();
  const FullCase cases[] = {
      {"big.tar", {"tar", "-cf", "../big.tar", "big.bin", "small.txt"}},
      {"big.tar.gz", {"tar", "-czf", "../big.tar.gz", "big.bin", "small.txt"}},
      {"big.zip", {"zip", "-q", "../big.zip", "big.bin", "small.txt"}},
      {"big.7z", {"7z", "a", "-bd", "-bso0", "../big.7z", "big.bin", "small.txt"}},
  };
  makeFile(dir / "src/big.bin", 5 << 20, 'v');
  (void)dir.write("src/small.txt", "small\n");
  for (const FullCase& c : cases) {
    SCOPED_TRACE(c.archive);
    if (!findTool(c.make[0])) {
      ADD_FAILURE() << c.make[0] << " is not installed";
      continue;
    }
    runTool(c.make[0], std::vector<std::string>(c.make.begin() + 1, c.make.end()), dir / "src");
    const fs::path target = dir / ("out-" + c.archive);
    const Tmpfs disk(target, "2m");
    const std::string archive = (dir / c.archive).string();
    const ChildResult failed = varnox({"e", archive, target.string() + "/"});
    EXPECT_EQ(failed.status, 2) << failed.err;
    EXPECT_NE(failed.err.find("Nothing was extracted from " + archive + ": the file system of the target directory " +
                              target.string() + "/ ran out of space"),
              std::string::npos)
        << failed.err;
    EXPECT_EQ(namesIn(target), std::vector<std::string>{}) << failed.err;

    disk.resize("16m");
    const ChildResult later = varnox({"e", archive, target.string() + "/"});
    EXPECT_EQ(later.status, 0) << later.err;
    EXPECT_EQ(namesIn(target), (std::vector<std::string>{"big.bin", "small.txt"})) << later.err;
    EXPECT_EQ(fs::file_size(target / "big.bin"), std::uintmax_t{5} << 20);
    EXPECT_EQ(readAll(target / "big.bin"), readAll(dir / "src/big.bin")) << "the file is damaged";
  }
}

TEST_F(ExtractionTransaction, PartialSettingMovesTheDamagedFilesInAndStillFails) {
  SKIP_WITHOUT_MOUNTS();
  makeFile(dir / "src/big.bin", 5 << 20, 'v');
  runTool("tar", {"-cf", "../big.tar", "big.bin"}, dir / "src");
  std::string config = readAll(fs::path(VARNOX_BINARY_PATH).parent_path() / "varnox.CFG");
  config.insert(config.find("\nEND SYSTEM SECTION") + 1, "EXTRACTPARTIAL YES\n");
  (void)dir.write("cfg/partial.cfg", config);
  const fs::path target = dir / "out";
  const Tmpfs disk(target, "2m");
  const ChildResult result =
      varnox({"--c", (dir / "cfg/partial.cfg").string(), "e", (dir / "big.tar").string(), target.string() + "/"});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_NE(result.err.find("all the same (EXTRACTPARTIAL YES)"), std::string::npos) << result.err;
  EXPECT_TRUE(fs::exists(target / "big.bin")) << result.err;
  EXPECT_FALSE(holdsStaging(target));
}

// A small zip that expands far beyond the file system: nothing is moved in.
// Without the space watch the archiver fills the disk and fails; with it the
// archiver is stopped before; either way one line names the reserve.
TEST_F(ExtractionTransaction, AnArchiveThatExpandsBeyondTheFileSystemIsNotMovedIn) {
  SKIP_WITHOUT_MOUNTS();
  fs::create_directories(dir / "src");
  { std::ofstream sparse(dir / "src/zeros.bin"); }
  fs::resize_file(dir / "src/zeros.bin", std::uintmax_t{1} << 30);
  runTool("zip", {"-q", "../zeros.zip", "zeros.bin"}, dir / "src");
  fs::remove(dir / "src/zeros.bin");
  const fs::path target = dir / "out";
  const Tmpfs disk(target, "100m");
  const std::string archive = (dir / "zeros.zip").string();
  const ChildResult result = varnox({"e", archive, target.string() + "/"});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_NE(result.err.find("Nothing was extracted from " + archive + ": the file system of the target directory " +
                            target.string() + "/ ran out of space (the archiver may leave no less than 5 MiB free)"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(namesIn(target), std::vector<std::string>{}) << result.err;
}

// Depends on the space watch of the child runner: an archiver that takes
// the file system below the reserve is stopped there (it would otherwise
// wait on the gate for ever), and nothing is moved in.
TEST_F(ExtractionTransaction, AnArchiverThatTakesTheReserveIsStopped) {
  SKIP_WITHOUT_MOUNTS();
  const fs::path gate = dir / "gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0) << std::strerror(errno);
  const fs::path config =
      scriptConfig("EXTRACTRESERVE 1M\n", "head -c 1536k /dev/zero > big.bin\nread x < " + gate.string() + "\n");
  const fs::path target = dir / "out";
  const Tmpfs disk(target, "2m");
  const std::string archive = (dir / "one.scr").string();
  const ChildResult result =
      varnox({"--c", config.string(), "e", archive, target.string() + "/"}, {}, std::chrono::seconds(30));
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_NE(result.err.find("Nothing was extracted from " + archive + ": the file system of the target directory " +
                            target.string() + "/ ran out of space (the archiver may leave no less than 1 MiB free)"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(namesIn(target), std::vector<std::string>{}) << result.err;
}

// ---- The move: a mount inside the target, and a move that stops half way -----

// The archive's root/ lands on a mount inside the target: what goes there is
// copied, with its data, a safe mode and its time; nothing is thrown away.
TEST_F(ExtractionTransaction, EntriesOnAMountInsideTheTargetAreCopiedIn) {
  SKIP_WITHOUT_MOUNTS();
  (void)dir.write("src/etc/conf", "conf\n");
  (void)dir.write("src/root/.profile", "profile\n");
  (void)dir.write("src/root/home/u/notes.txt", "notes\n");
  ASSERT_EQ(::symlink("notes.txt", (dir / "src/root/home/u/link").c_str()), 0);
  fs::permissions(dir / "src/root/home/u/notes.txt", fs::perms(04757));
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "src/root/home/u/notes.txt").c_str(), old, 0), 0);
  runTool("tar", {"-cf", "../backup.tar", "etc", "root"}, dir / "src");
  const fs::path target = dir / "out";
  (void)dir.write("out/root/kept.txt", "kept\n");
  const Tmpfs home(target / "root", "4m");
  (void)dir.write("out/root/kept.txt", "kept\n");
  const ChildResult result = varnox({"e", (dir / "backup.tar").string(), target.string() + "/"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err.find("Cross-device"), std::string::npos) << result.err;
  EXPECT_EQ(readAll(target / "etc/conf"), "conf\n");
  EXPECT_EQ(readAll(target / "root/.profile"), "profile\n");
  EXPECT_EQ(readAll(target / "root/home/u/notes.txt"), "notes\n");
  EXPECT_EQ(readAll(target / "root/kept.txt"), "kept\n");
  EXPECT_EQ(fs::read_symlink(target / "root/home/u/link"), "notes.txt");
  struct stat info {};
  ASSERT_EQ(::stat((target / "root/home/u/notes.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u) << "set-user-ID and world-write bits are cleared";
  EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_FALSE(holdsStaging(target));
}

// The mount inside the target is too small: the copy stops, and one line
// counts what was moved and names the first file that was not, with the
// system's reason.
TEST_F(ExtractionTransaction, AMoveThatStopsHalfWaySaysWhatWasMovedAndWhatNot) {
  SKIP_WITHOUT_MOUNTS();
  for (int i = 0; i < 40; ++i)
    makeFile(dir / "src/data" / ("f" + std::to_string(100 + i)), 100 << 10, 'd');
  runTool("tar", {"-cf", "../data.tar", "data"}, dir / "src");
  const fs::path target = dir / "out";
  const Tmpfs small(target / "data", "1m");
  const std::string archive = (dir / "data.tar").string();
  const ChildResult result = varnox({"e", archive, target.string() + "/"});
  EXPECT_EQ(result.status, 2) << result.err;
  const std::size_t moved = namesIn(target / "data").size();
  EXPECT_GT(moved, 0u);
  EXPECT_LT(moved, 40u);
  const std::string line = "Not everything from " + archive + " was moved into " + target.string() +
                           "/: " + std::to_string(moved) + " of 40 files were moved, " + std::to_string(40 - moved) +
                           " were not; the first that could not be moved is " + target.string() + "/data/f" +
                           std::to_string(100 + moved) + ": No space left on device (37).\n";
  EXPECT_NE(result.err.find(line), std::string::npos) << "no line\n" << line << "in\n" << result.err;
  EXPECT_EQ(result.err.find("cannot be made or entered"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("Invalid argument"), std::string::npos) << result.err;
  EXPECT_FALSE(holdsStaging(target));
}

// ---- The target held, and staging directories locked ---------------------------

// The archiver writes a file, tells the test, and waits; meanwhile the test
// may swap the target or run a second extraction into it.
class HeldTarget : public ExtractionTransaction {
protected:
  HeldTarget() {
    EXPECT_EQ(::mkfifo(ready.c_str(), 0600), 0) << std::strerror(errno);
    EXPECT_EQ(::mkfifo(go.c_str(), 0600), 0) << std::strerror(errno);
    fs::create_directories(target);
    fs::create_directories(elsewhere);
  }

  fs::path config(const std::string& settings) const {
    return scriptConfig(settings + "CONFINEMENT OFF\n", "echo one > one.txt\necho ready > " + ready.string() +
                                                            "\nread x < " + go.string() + "\necho two > two.txt\n");
  }

  // Starts varnox, waits until its archiver is ready, calls `meanwhile` and lets it finish.
  template <typename Meanwhile> ChildResult run(const fs::path& configFile, Meanwhile meanwhile) {
    ChildProcess varnox({"varnox", "--c", configFile.string(), "e", (dir / "one.scr").string(), target.string() + "/"},
                        VARNOX_BINARY_PATH, {.cwd = dir.path(), .envChanges = {{"LC_ALL", "C"}}});
    {
      std::ifstream signal(ready); // opens once the archiver writes
      std::string word;
      signal >> word;
      EXPECT_EQ(word, "ready");
    }
    meanwhile();
    {
      std::ofstream release(go);
      release << "go\n";
    }
    return varnox.finish();
  }

  const fs::path ready = dir / "ready";
  const fs::path go = dir / "go";
  const fs::path target = dir / "out";
  const fs::path elsewhere = dir / "elsewhere";
};

TEST_F(HeldTarget, ATargetSwappedForALinkWhileTheArchiverRunsReceivesNothing) {
  for (const bool automatic : {false, true}) {
    SCOPED_TRACE(automatic ? "EXTRACTSUBDIRECTORY AUTO" : "plain");
    fs::remove_all(dir / "out.real");
    fs::remove_all(target);
    fs::create_directories(target);
    const fs::path configFile = config(automatic ? "EXTRACTSUBDIRECTORY AUTO\n" : "");
    const ChildResult result = run(configFile, [&] {
      fs::rename(target, dir / "out.real");
      fs::create_directory_symlink(elsewhere, target);
    });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(namesIn(elsewhere), std::vector<std::string>{}) << "the link was followed";
    const fs::path where = automatic ? dir / "out.real/one" : dir / "out.real";
    EXPECT_EQ(readAll(where / "one.txt"), "one\n") << result.err;
    EXPECT_EQ(readAll(where / "two.txt"), "two\n") << result.err;
    fs::remove(target);
  }
}

// A run's staging directory is locked while it lives: a second run into the
// same target leaves it alone. One that no run holds is removed, and named;
// nothing else is touched, and no link is followed.
TEST_F(HeldTarget, OnlyStagingDirectoriesThatNoRunHoldsAreRemoved) {
  (void)dir.write("victim/precious.txt", "precious\n");
  fs::create_directory_symlink(dir / "victim", target / ".varnox-staging-Link01");
  (void)dir.write("out/.varnox-staging-TooLong7/keep.txt", "keep\n");
  (void)dir.write("out/.varnox-staging-Locked/keep.txt", "keep\n");
  const platform::Handle locked(::open((target / ".varnox-staging-Locked").c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_EQ(::flock(locked.get(), LOCK_EX | LOCK_NB), 0);
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    (void)dir.write("out/.varnox-staging-Others/keep.txt", "keep\n");
    ASSERT_EQ(::chown((target / ".varnox-staging-Others").c_str(), 65534, 65534), 0);
  }
  runTool("tar", {"-cf", "second.tar", "-C", (dir / "victim").string(), "precious.txt"}, dir.path());
  ChildResult second;
  // Left while the first run goes on, so the second is the one to find it
  // beside the first run's own.
  const ChildResult first = run(config(""), [&] {
    (void)dir.write("out/.varnox-staging-Ab12Cd/part.txt", "left\n");
    fs::create_directory_symlink(dir / "victim", target / ".varnox-staging-Ab12Cd/escape");
    second = varnox({"e", (dir / "second.tar").string(), target.string() + "/"});
  });
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.err.find(target.string() + "/.varnox-staging-Ab12Cd, left behind by an extraction that did not "
                                              "finish, was removed.\n"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(first.err.find("left behind"), std::string::npos) << first.err;
  std::vector<std::string> expected = {".varnox-staging-Link01",
                                       ".varnox-staging-Locked",
                                       ".varnox-staging-TooLong7",
                                       "one.txt",
                                       "precious.txt",
                                       "two.txt"};
  if (asRoot)
    expected.push_back(".varnox-staging-Others");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(target), expected) << first.err << second.err;
  EXPECT_EQ(readAll(dir / "victim/precious.txt"), "precious\n");
  EXPECT_TRUE(fs::is_symlink(target / ".varnox-staging-Link01"));
}

// ---- Files linked to outside, and trees deeper than the descriptors -----------

TEST_F(ExtractionTransaction, EveryNameOfAFileLinkedToOutsideIsDropped) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "a file of another user needs root";
  const fs::path outside = dir.write("outside/secret.txt", "secret\n");
  ASSERT_EQ(::chown(outside.c_str(), 65534, 65534), 0);
  const fs::path config =
      scriptConfig("CONFINEMENT OFF\n", "mkdir sub && ln " + outside.string() + " sub/leak1 && ln " + outside.string() +
                                            " sub/leak2 && echo ok > ok.txt\n");
  const fs::path target = dir / "out";
  const ChildResult result = varnox({"--c", config.string(), "e", (dir / "one.scr").string(), target.string() + "/"});
  EXPECT_EQ(result.status, 2) << result.err;
  for (const char* name : {"sub/leak1", "sub/leak2"})
    EXPECT_NE(result.err.find(target.string() + "/" + name + " was not extracted"), std::string::npos) << result.err;
  EXPECT_EQ(readAll(target / "ok.txt"), "ok\n");
  EXPECT_FALSE(fs::exists(target / "sub/leak1"));
  EXPECT_FALSE(fs::exists(target / "sub/leak2"));
  struct stat info {};
  ASSERT_EQ(::stat(outside.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u) << "the outside file was given away";
  EXPECT_EQ(info.st_nlink, 1u);
}

// 500 levels: with the descriptors a run has they are moved in; with too few
// the move fails with a line that says why, never a wrong reason.
TEST_F(ExtractionTransaction, ATreeDeeperThanTheDescriptorsAllowFailsClearly) {
  std::string deep;
  for (int i = 0; i < 500; ++i)
    deep += "d/";
  const fs::path config = scriptConfig("", "mkdir -p " + deep + " && echo deep > " + deep + "f\n");
  const std::string archive = (dir / "one.scr").string();
  const ChildResult enough = varnox({"--c", config.string(), "e", archive, (dir / "out").string() + "/"});
  EXPECT_EQ(enough.status, 0) << enough.err;
  EXPECT_EQ(readAll(dir / "out" / deep / "f"), "deep\n");

  const ChildResult few = varnox({"--c", config.string(), "e", archive, (dir / "few").string() + "/"}, "ulimit -n 200");
  EXPECT_NE(few.status, 0) << few.err;
  EXPECT_NE(few.err.find("Too many open files (4)"), std::string::npos) << few.err;
  EXPECT_EQ(few.err.find("Invalid argument"), std::string::npos) << few.err;
}

} // namespace
} // namespace varnox::test
