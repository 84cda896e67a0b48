// SPDX-License-Identifier: MIT
#include "platform/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "exec/process_guards.h"
#include "platform/console.h"
#include "support/temp_dir.h"

namespace varnox::platform {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Runs the POSIX side of the platform layer against the real system: error codes, file reading,
// descriptors, directories, wildcards and the environment. Tests that need files build them in a
// fresh temporary directory and compare results with literal values. Calls that might block on a
// pipe run on another thread under a ten-second limit. Tests that change the working directory or
// the environment hold a guard object while they do, because both belong to the whole process. The
// codes in the first table return in later tests, such as 2 for ENOENT and 35 for EEXIST.
TEST(Posix, MapsSystemErrorsOntoCodesThatHaveAText) {
  // Several errors share a code: ENOTDIR and ENAMETOOLONG both give 3, and EACCES, EPERM and EROFS
  // give 5. A code can therefore not be turned back into its errno.
  const std::pair<int, int> cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EACCES, 5},  {EPERM, 5},
      {EMFILE, 4}, {ENOMEM, 8},  {EINVAL, 19},      {E2BIG, 20},  {ENOEXEC, 21},
      {EXDEV, 22}, {EEXIST, 35}, {ENOSPC, 37},      {EDQUOT, 38}, {EROFS, 5},
  };
  for (const auto& [error, code] : cases)
    EXPECT_EQ(mapErrorCode(error), code) << "errno " << error;
  // Whatever the system reports, the error line shows a text with its code.
  for (int error = 0; error < 256; ++error)
    EXPECT_NE(errorText(mapErrorCode(error)), "") << "errno " << error << " -> " << mapErrorCode(error);
}

// Asks for `size` bytes and cuts the buffer to the count reported, so a short read shows as a
// shorter string. The '?' filler makes a byte that was counted but never written visible.
std::string readAll(const FileReader& reader, std::int64_t offset, std::size_t size) {
  std::string buffer(size, '?');
  // The span covers the full buffer, because the argument is evaluated before resize runs. A count
  // above `size` would pad the string with NULs and fail the comparison.
  buffer.resize(reader.readAt(offset, std::as_writable_bytes(std::span(buffer))));
  return buffer;
}

TEST(Posix, FileReaderReadsARegularFileAtAnyOffset) {
  test::TempDir dir;
  // The explicit length keeps the NUL: 4 bytes of "head", 1 NUL and 6 of "middle" make 11. With
  // the tail the file has 70015 bytes.
  const std::string contents = std::string("head\0middle", 11) + std::string(70000, 'x') + "tail";
  const fs::path file = dir.write("file.bin", contents);
  auto reader = FileReader::open(file.string());
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->size(), static_cast<std::int64_t>(contents.size()));
  EXPECT_EQ(readAll(*reader, 0, 11), contents.substr(0, 11));
  // Starts at offset 70011 and asks for 100 bytes, of which 4 exist.
  EXPECT_EQ(readAll(*reader, reader->size() - 4, 100), "tail") << "a read past the end stops there";
  EXPECT_EQ(readAll(*reader, 0, contents.size()), contents);
  EXPECT_EQ(readAll(*reader, reader->size(), 10), "");
  // A negative offset reads nothing, just as one at the end of the file does.
  EXPECT_EQ(readAll(*reader, -1, 10), "");
  FileReader moved = std::move(*reader);
  // Offset 5 lies just behind the NUL, so this also shows that a read does not start over at the
  // head.
  EXPECT_EQ(readAll(moved, 5, 6), "middle") << "the reader moves with its file";
  EXPECT_EQ(readFile(file.string()), contents);
}

TEST(Posix, FileReaderAndReadFileRefuseDirectoriesAndMissingFiles) {
  test::TempDir dir;
  // The three paths fail for different reasons: a directory, a missing name, and a name whose
  // parent is missing.
  for (const fs::path& path : {dir.path(), dir / "missing", dir / "missing/deeper"}) {
    EXPECT_FALSE(FileReader::open(path.string())) << path;
    EXPECT_FALSE(readFile(path.string())) << path;
  }
}

// F_GETFD only reads the descriptor's flags, so the check changes nothing. The system reuses
// closed numbers, so ask before anything else is opened.
bool isOpen(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; }

// Follows ownership of `first` from owner to moved, to other, and back to owner, while `second`
// loses its only owner on the way. Raw numbers are kept beside the handles so that the system can
// be asked what is really open.
TEST(Posix, AHandleClosesItsDescriptorOnceWhenItsLastOwnerLetsGo) {
  const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  {
    Handle owner(first);
    {
      Handle moved(std::move(owner));
      EXPECT_FALSE(owner.valid());
      EXPECT_EQ(moved.get(), first);
      Handle other(second);
      // `other` is the sole owner of `second`, so taking over `first` must close `second` here or
      // it would leak.
      other = std::move(moved);
      EXPECT_FALSE(isOpen(second)) << "the handle that was replaced was not closed";
      EXPECT_TRUE(isOpen(first));
      // Hands `first` back to the outer handle before the inner scope ends, so the destructors of
      // `moved` and `other` run on handles that own nothing.
      owner = std::move(other);
    }
    EXPECT_TRUE(isOpen(first)) << "a handle that was moved from closed what it gave away";
  }
  EXPECT_FALSE(isOpen(first)) << "the last owner did not close";

  Handle released(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  // After release the handle owns nothing, so the reset below must not close the descriptor; the
  // test closes it itself.
  const int kept = released.release();
  released.reset();
  EXPECT_TRUE(isOpen(kept)) << "a released descriptor was closed";
  ::close(kept);
}

// The iterator's own descriptor is listed too. It adds the same amount to each count, so only the
// difference between two counts has a meaning.
std::size_t openDescriptorCount() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Every way out of an open closes what was opened: a program that checks
// thousands of archives would otherwise run out of descriptors.
TEST(Posix, OpeningReadingAndRefusingFilesLeavesNoDescriptorOpen) {
  test::TempDir dir;
  const fs::path file = dir.write("file", "text");
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Counted after the setup, so that only the loop below can change the number.
  const std::size_t before = openDescriptorCount();
  for (const fs::path& path : {file, fifo, dir.path(), dir / "missing", fs::path("/dev/null")}) {
    (void)FileReader::open(path.string());
    (void)readFile(path.string());
    // The second open finishes before the assignment, so two readers exist for a moment and the
    // assignment must close the descriptor of the first.
    std::optional<FileReader> moved = FileReader::open(path.string());
    if (moved)
      moved = FileReader::open(path.string());
  }
  EXPECT_EQ(openDescriptorCount(), before);
}

// Opens and reads `path` on another thread, so a call that blocks fails the
// test instead of hanging it.
bool opensAsEmptyWithoutBlocking(const std::string& path) {
  // The async policy forces a thread of its own. A deferred call would not start until get(), and
  // wait_for would never report it ready.
  auto attempt = std::async(std::launch::async, [path] {
    auto reader = FileReader::open(path);
    return reader && reader->size() == 0 && readAll(*reader, 0, 16).empty();
  });
  if (attempt.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
    return attempt.get();
  // Set the blocked open free by becoming its writer, then fail.
  const int writer = ::open(path.c_str(), O_WRONLY);
  ::close(writer);
  // The future's destructor waits for the thread anyway, so the blocked open has to be freed
  // before this function can return.
  attempt.wait();
  return false;
}

TEST(Posix, AFifoOpensAndReadsAsEmptyWithoutBlocking) {
  test::TempDir dir;
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(opensAsEmptyWithoutBlocking(fifo.string())) << "no writer";
  // With a writer that holds data and never closes, a read would wait for more.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // Opening a FIFO for writing blocks until it has a reader, so the non-blocking reader above must
  // come first.
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "data", 4), 4);
  // Size 0 and an empty read are expected even though four bytes wait in the pipe.
  EXPECT_TRUE(opensAsEmptyWithoutBlocking(fifo.string())) << "with a writer";
  ::close(writer);
  ::close(reader);
  // A device without end reads as empty too.
  EXPECT_TRUE(opensAsEmptyWithoutBlocking("/dev/zero"));
}

// A configuration may come through a pipe, such as a shell's process
// substitution: readFile reads it to its end, and a pipe without a writer
// ends at once. A device is no text file and is refused.
TEST(Posix, ReadFileReadsAPipeToItsEndAndRefusesDevices) {
  test::TempDir dir;
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto noWriter = std::async(std::launch::async, [&] { return readFile(fifo.string()); });
  ASSERT_EQ(noWriter.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "blocked without a writer";
  // An empty string, not an absent value: a pipe that ends at once counts as a file that was read,
  // while the devices below give no value.
  EXPECT_EQ(noWriter.get(), std::string());

  // A second reader keeps the pipe's data alive whenever readFile opens it.
  const int holder = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "ARCHIVER X\n", 11), 11);
  auto withWriter = std::async(std::launch::async, [&] { return readFile(fifo.string()); });
  ::close(writer);
  // A pipe reports its end only when no writer is left, so readFile can finish only because the
  // writer was closed above.
  ASSERT_EQ(withWriter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(withWriter.get(), std::string("ARCHIVER X\n"));
  ::close(holder);

  // Both devices are refused, the one that never ends and the one that ends at once.
  EXPECT_FALSE(readFile("/dev/zero"));
  EXPECT_FALSE(readFile("/dev/null"));
}

TEST(Posix, FileKindFollowsLinks) {
  test::TempDir dir;
  dir.write("file", "x");
  fs::create_directory(dir / "sub");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A relative link text is resolved from the link's own directory, so "sub" means the one made
  // above.
  fs::create_directory_symlink("sub", dir / "dirlink");
  fs::create_symlink("file", dir / "filelink");
  fs::create_symlink("nowhere", dir / "dangling");
  // The kind is that of what a link leads to, so "dangling" is Missing although the link exists.
  // "file/below" is Missing too, although its parent exists as a file.
  const std::pair<std::string, FileKind> cases[] = {
      {"file", FileKind::Regular},      {"sub", FileKind::Directory},      {"fifo", FileKind::Other},
      {"dirlink", FileKind::Directory}, {"filelink", FileKind::Regular},   {"dangling", FileKind::Missing},
      {"missing", FileKind::Missing},   {"file/below", FileKind::Missing},
  };
  for (const auto& [name, kind] : cases)
    EXPECT_EQ(fileKind((dir / name).string()), kind) << name;
}

// A directory gives its names in no fixed order, so listings are sorted before they are compared.
Names sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Posix, ListDirectoryGivesEveryNameButDotAndDotDot) {
  test::TempDir dir;
  const test::CurrentDirectoryGuard cwd;
  dir.write("a.txt", "");
  dir.write(".hidden", "");
  dir.write("with space", "");
  // Only "sub" may appear in the listing of the top, since subdirectories are not entered.
  dir.write("sub/inner", "");
  fs::create_symlink("nowhere", dir / "dangling");
  const Names expected = {".hidden", "a.txt", "dangling", "sub", "with space"};
  EXPECT_EQ(sorted(listDirectory(dir.path().string()).value()), expected);
  fs::current_path(dir.path());
  EXPECT_EQ(sorted(listDirectory("").value()), expected) << "an empty path is the current directory";
  EXPECT_EQ(listDirectory("sub").value(), Names{"inner"});
  // Made after the two listings of the top, so `expected` need not name it. An empty directory
  // gives an empty list, whereas a missing path or a file gives no value.
  fs::create_directory(dir / "empty");
  EXPECT_EQ(listDirectory("empty").value(), Names{});
  EXPECT_FALSE(listDirectory("missing"));
  EXPECT_FALSE(listDirectory("a.txt"));
}

struct WildcardCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(Posix, MatchesWildcardsAsAShellDoesWithLeadingDotsExplicit) {
  // A leading dot must be matched by a literal dot, not by "*", "?" or a bracket; a later dot is
  // ordinary, so "a*" matches "a.hidden". Case counts, "%" is a plain character, and the C++
  // literal "\\*" is a backslash and a star, which matches only a star.
  const WildcardCase cases[] = {
      {"*", "a.b", true},
      {"*", ".hidden", false},
      {"?hidden", ".hidden", false},
      {"[.]hidden", ".hidden", false},
      {".*", ".hidden", true},
      {".h*", ".hidden", true},
      {"a*", "a.hidden", true},
      {"*x", ".x", false},
      {"*.zip", "a.zip", true},
      {"*.zip", "a.ZIP", false},
      {"*.zip", "a.zip.bak", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"[ab]x", "bx", true},
      {"[!ab]x", "bx", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"with space*", "with space.txt", true},
      {"50%*", "50%off", true},
      {"\\*", "*", true},
      {"\\*", "a", false},
  };
  for (const WildcardCase& c : cases)
    EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

TEST(Posix, ExecutablePathIsTheRunningProgramNotTheFallback) {
  const std::string path = executablePath("fallback");
  ASSERT_NE(path, "fallback");
  EXPECT_TRUE(fs::path(path).is_absolute()) << path;
  // argv[0] may be relative, so both paths are compared as files and not as text. A relative one
  // resolves only while the working directory is still the one the program started in.
  const std::string argv0 = testing::internal::GetArgvs().front();
  EXPECT_TRUE(fs::equivalent(path, argv0)) << path << " vs " << argv0;
}

TEST(Posix, CurrentDirectoryFollowsChangesAndIsAbsentWhenRemoved) {
  test::TempDir dir;
  const test::CurrentDirectoryGuard cwd;
  fs::create_directory(dir / "gone");
  ASSERT_EQ(changeDirectory((dir / "gone").string()), 0);
  EXPECT_EQ(currentDirectory(), (dir / "gone").string());
  // Linux lets a process remove its own working directory, which then has no path to report.
  // Changing to an absolute path still works from there.
  fs::remove(dir / "gone");
  EXPECT_EQ(currentDirectory(), std::nullopt);
  EXPECT_EQ(changeDirectory(dir.path().string()), 0);
  EXPECT_EQ(currentDirectory(), dir.path().string());
}

TEST(Posix, MakeDirectoryReturnsTheMappedCode) {
  test::TempDir dir;
  dir.write("file", "");
  // The rows depend on their order: the first "new" creates the directory, and the second finds it
  // and gives 35. A file of that name gives 35 too, and as a parent it gives 3.
  const std::pair<std::string, int> cases[] = {
      {"new", 0}, {"new", 35}, {"file", 35}, {"missing/child", 2}, {"file/child", 3},
  };
  for (const auto& [name, code] : cases)
    EXPECT_EQ(makeDirectory((dir / name).string()), code) << name;
  EXPECT_TRUE(fs::is_directory(dir / "new"));
  EXPECT_TRUE(removeDirectory((dir / "new").string()));
  EXPECT_FALSE(removeDirectory((dir / "new").string()));
}

TEST(Posix, EnvironmentTellsAnEmptyValueFromAnUnsetOne) {
  // An empty variable must come back as a present, empty string; a caller that tested only for
  // emptiness could not tell it from an unset one.
  const test::EnvironmentGuard guard({{"VARNOX_SET", "a b=c"}, {"VARNOX_EMPTY", ""}, {"VARNOX_UNSET", std::nullopt}});
  EXPECT_EQ(environment("VARNOX_SET"), "a b=c");
  EXPECT_EQ(environment("VARNOX_EMPTY"), "");
  EXPECT_EQ(environment("VARNOX_UNSET"), std::nullopt);
}

} // namespace
} // namespace varnox::platform
