// SPDX-License-Identifier: MIT
// The lock, the working copy and the removals of files.h, and the children's
// temporary directories with their locks, on POSIX. Everything inside a
// directory is done relative to its descriptor and never follows a link.
#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include "platform/platform.h"
#include "platform/posix_entries.h"
#include "platform/posix_staging_interrupt.h"

namespace varnox::platform {
namespace {

// Purely textual, nothing is resolved: "a/b/c" gives "a/b", "/x" gives "/", and a bare "x" gives
// ".", so openAt never gets an empty string.
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The counterpart of parentOf: "a/b" gives "b". A path ending in a slash gives an empty name,
// which names no entry in the later calls.
std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives an open file the mode and owner of the original; the set-ID bits
// only where the owner could be given as well.
void giveModeAndOwner(int file, unsigned mode, unsigned owner, unsigned group) {
  struct stat info {};
  // The owner comes before the mode because a change of owner may clear the set-ID bits. When
  // neither owner matches nor fchown succeeds, 04755 is reduced to 0755, so the file never runs
  // with the identity of somebody else.
  const bool ownerKept = ::fstat(file, &info) == 0 &&
                         ((info.st_uid == owner && info.st_gid == group) || ::fchown(file, owner, group) == 0);
  (void)::fchmod(file, ownerKept ? mode : (mode & ~static_cast<unsigned>(S_ISUID | S_ISGID)));
}

// A children's temporary directory is "varnox-" and six characters of
// mkdtemp, a directory with mode 0700: nothing else is ever looked at.
bool isTemporaryDirectory(std::string_view name, const struct stat& info) {
  return posix::isRandomName(name, "varnox-") && (info.st_mode & 07777) == 0700;
}

} // namespace

// Copies all of `from` into the empty `to`: a clone where the file system
// shares blocks, else copy_file_range, else read and write. 0 or errno.
int posix::copyContents(int from, int to) {
#if defined(__linux__)
  // A clone shares all blocks in one step. Any failure here only means trying the next way, so its
  // errno is not looked at.
  if (::ioctl(to, FICLONE, from) == 0)
    return 0;
  bool ranged = true;
  while (ranged) {
    // With null offsets the call uses and advances both files' own positions, so each round goes
    // on where the last one stopped. One call copies at most 1 GiB: a file of 2.5 GiB needs at
    // least three, and a further one that returns 0 at the end.
    const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (copied == 0)
      return 0;
    if (copied < 0) {
      if (errno == EINTR)
        continue;
      // These codes say that the call does not work for this pair of files or this kernel. Others,
      // such as ENOSPC or EIO, would also strike a plain copy and are returned.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM)
        return errno;
      ranged = false;
    }
  }
  // Start again from the beginning: copy_file_range copied nothing.
  if (::lseek(from, 0, SEEK_SET) != 0 || ::ftruncate(to, 0) != 0 || ::lseek(to, 0, SEEK_SET) != 0)
    return errno;
#endif
  char buffer[1 << 16];
  while (true) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got == 0)
      return 0;
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    // A write may take less than it was offered: if 40000 of 65536 bytes go out, the next round
    // offers the remaining 25536.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR)
        continue;
      // A write of nothing sets no errno and could repeat forever, so it is reported as a full
      // disk.
      if (put <= 0)
        return put < 0 ? errno : ENOSPC;
      done += put;
    }
  }
}

DirectoryLock::DirectoryLock(const std::string& directory, const std::function<void()>& beforeWaiting) {
  directory_ = posix::openAt(AT_FDCWD, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!directory_.valid()) {
    error_ = mapErrorCode(errno);
    return;
  }
  // First tried without waiting, so that the caller hears of a wait only when another holder
  // really exists. The lock belongs to the open descriptor, which is why directory_ is kept.
  if (::flock(directory_.get(), LOCK_EX | LOCK_NB) == 0)
    return;
  if (errno != EWOULDBLOCK) {
    error_ = mapErrorCode(errno);
    directory_.reset();
    return;
  }
  waited_ = true;
  if (beforeWaiting)
    beforeWaiting();
  // A signal may interrupt the blocking call; it is then repeated, while any other error gives up
  // the descriptor and leaves error_ set.
  while (::flock(directory_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      error_ = mapErrorCode(errno);
      directory_.reset();
      return;
    }
  }
}

// Needs the lock: a copy in use by another holder looks just like a leftover one. Without the lock
// nothing is removed.
std::size_t DirectoryLock::removeLeftoverCopies() const {
  if (!directory_.valid() || error_ != 0)
    return 0;
  constexpr std::string_view prefix = ".varnox-change-";
  std::size_t removed = 0;
  for (const std::string& name : posix::readNames(directory_.get()).names) {
    struct stat info {};
    // The prefix has 15 characters, so only names of exactly 21 qualify. The entry must also be a
    // regular file of the effective user; a link is judged as itself.
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
        ::fstatat(directory_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == ::geteuid() && ::unlinkat(directory_.get(), name.c_str(), 0) == 0)
      ++removed;
  }
  return removed;
}

WorkingCopy::WorkingCopy(const std::string& original) : original_(original) {
  // The copy is made beside the original, so that commit() can rename it over the original within
  // one directory.
  directory_ = posix::openAt(AT_FDCWD, parentOf(original).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!directory_.valid()) {
    error_ = mapErrorCode(errno);
    return;
  }
  const Handle source = posix::openAt(directory_.get(), nameOf(original).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (!source.valid() || ::fstat(source.get(), &info) != 0) {
    error_ = mapErrorCode(errno);
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    error_ = mapErrorCode(EINVAL);
    return;
  }
  mode_ = info.st_mode & 07777;
  owner_ = info.st_uid;
  group_ = info.st_gid;
  Handle copy;
  // O_EXCL refuses a name that exists, and only that refusal is worth another random name; any
  // other error ends the loop at once.
  for (int attempt = 0; attempt < 100 && !copy.valid(); ++attempt) {
    name_ = posix::randomName(".varnox-change-");
    copy = posix::openAt(directory_.get(), name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
    if (!copy.valid() && errno != EEXIST)
      break;
  }
  if (!copy.valid()) {
    error_ = mapErrorCode(errno);
    // An empty name tells the destructor that there is no copy to remove or unregister.
    name_.clear();
    return;
  }
  posix::registerWorkingCopy(directory_.get(), name_.c_str());
  path_ = joinPath(parentOf(original), name_);
  if (const int failure = posix::copyContents(source.get(), copy.get()); failure != 0) {
    // name_ stays set here, so the destructor still removes the partly filled copy.
    error_ = mapErrorCode(failure);
    return;
  }
  giveModeAndOwner(copy.get(), mode_, owner_, group_);
}

WorkingCopy::~WorkingCopy() {
  if (name_.empty())
    return;
  if (!committed_)
    (void)::unlinkat(directory_.get(), name_.c_str(), 0);
  posix::unregisterWorkingCopy();
}

int WorkingCopy::commit() {
  // Opened anew by name, since whoever edited the copy may have put another file in its place.
  // Mode and owner are given again for the same reason.
  const Handle copy = posix::openAt(directory_.get(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (!copy.valid() || ::fstat(copy.get(), &info) != 0)
    return mapErrorCode(errno);
  if (!S_ISREG(info.st_mode))
    return mapErrorCode(EINVAL);
  giveModeAndOwner(copy.get(), mode_, owner_, group_);
  // The contents must reach the disk before the rename, or a crash could leave the original's name
  // on an incomplete file.
  if (::fsync(copy.get()) != 0)
    return mapErrorCode(errno);
  if (::renameat(directory_.get(), name_.c_str(), directory_.get(), nameOf(original_).c_str()) != 0)
    return mapErrorCode(errno);
  // The original is replaced from here on, so a failed sync of the directory no longer counts as a
  // failure.
  committed_ = true;
  (void)::fsync(directory_.get());
  return 0;
}

std::optional<EntryIdentity> entryIdentity(const std::string& path) {
  struct stat info {};
  // A link is described itself, not its target. Device and inode together tell whether two paths
  // name the same entry.
  if (::lstat(path.c_str(), &info) != 0)
    return std::nullopt;
  return EntryIdentity{S_ISREG(info.st_mode), info.st_uid == ::geteuid(), static_cast<unsigned long long>(info.st_dev),
                       static_cast<unsigned long long>(info.st_ino)};
}

bool removeOwnRegularFile(const std::string& path) {
  const Handle directory = posix::openAt(AT_FDCWD, parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info {};
  const std::string name = nameOf(path);
  return directory.valid() && ::fstatat(directory.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && ::unlinkat(directory.get(), name.c_str(), 0) == 0;
}

std::optional<std::string> resolvedPath(const std::string& path) {
  // With a null buffer realpath allocates the result, which has to be freed here. It fails when a
  // part of the path does not exist.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr)
    return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

TemporaryDirectory makeTemporaryDirectory(bool removeAbandonedFirst) {
  std::string base = environment("TMPDIR").value_or("");
  // A relative TMPDIR would depend on the working directory, so it is treated like an unset one.
  if (base.empty() || base.front() != '/')
    base = "/tmp";
  const Handle baseDirectory = posix::openAt(AT_FDCWD, base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!baseDirectory.valid())
    return {base, mapErrorCode(errno)};
  TemporaryDirectory made{base, 0};
  if (removeAbandonedFirst)
    made.abandonedRemoved = posix::removeUnlockedLeftovers(baseDirectory.get(), isTemporaryDirectory).size();
  const std::string prefix = base.back() == '/' ? base : base + '/';
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix + "varnox-XXXXXX";
    // mkdtemp writes the chosen characters over the six X in place, so path holds the real name
    // afterwards.
    if (::mkdtemp(path.data()) == nullptr)
      return {base, mapErrorCode(errno)};
    // Locked before anyone can take it for abandoned; one that another run
    // took for that meanwhile is left to it.
    Handle lock = posix::openAt(baseDirectory.get(), nameOf(path).c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (!lock.valid() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 ||
        !posix::sameEntry(baseDirectory.get(), nameOf(path).c_str(), lock.get()))
      continue;
    made.path = std::move(path);
    // The lock goes to the caller with the path: once it is released, a later run may remove the
    // directory as abandoned.
    made.lock = std::move(lock);
    return made;
  }
  return {base, mapErrorCode(EEXIST)};
}

} // namespace varnox::platform
