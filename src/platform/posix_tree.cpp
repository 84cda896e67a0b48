// SPDX-License-Identifier: MIT
// POSIX implementation of the directory tree work. Inside the tree every call
// is relative to an open directory descriptor and none follows a link.
#include "platform/directory_tree.h"

#include <cerrno>
#include <cstdint>
#include <deque>
#include <random>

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
#include "platform/posix_tree_walk.h"

namespace varnox::platform {
namespace posix {
namespace {

// O_NONBLOCK: should the entry turn into a FIFO meanwhile, opening it never waits.
constexpr int entryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// The result of a removal call: an entry that is gone already counts as removed.
int removalResult(int status) { return status == 0 || errno == ENOENT ? 0 : mapErrorCode(errno); }

mode_t withOwnerAccess(mode_t mode) { return (mode & 07777) | S_IRWXU; }

// Clears the flags of the regular file or directory `name`. A link, device
// or FIFO is never opened: opening a device can act on it.
void clearProtectionFlagsAt(int parent, const char* name) {
  struct stat info {};
  if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)))
    return;
  const Handle entry = openAt(parent, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat opened {};
  if (entry.valid() && ::fstat(entry.get(), &opened) == 0 && opened.st_dev == info.st_dev &&
      opened.st_ino == info.st_ino)
    clearProtectionFlags(entry.get());
}

int removeDirectoryEntry(int parent, const std::string& name, mode_t mode) {
  const Handle directory = openEntryDirectory(parent, name.c_str(), mode);
  if (!directory.valid()) {
    // Replaced by something other than a directory since it was looked at.
    if (errno == ENOTDIR || errno == ELOOP)
      return removalResult(unlinkClearingFlags(parent, name.c_str(), 0));
    return removalResult(-1);
  }
  const int contents = removeContents(directory.get(), {});
  const int itself = removalResult(unlinkClearingFlags(parent, name.c_str(), AT_REMOVEDIR));
  return contents != 0 ? contents : itself;
}

} // namespace

Handle openAt(int parent, const char* name, int flags) {
  int descriptor;
  do
    descriptor = ::openat(parent, name, flags);
  while (descriptor < 0 && errno == EINTR);
  return Handle(descriptor);
}

// Read through a duplicate of the caller's descriptor: opening "." in the
// directory instead would need search permission.
DirectorySnapshot readNames(int directory) {
  Handle duplicate(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
  if (!duplicate.valid())
    return {{}, mapErrorCode(errno)};
  DIR* stream = ::fdopendir(duplicate.get());
  if (stream == nullptr)
    return {{}, mapErrorCode(errno)};
  // The stream owns the descriptor now: closedir closes it.
  (void)duplicate.release();
  // The duplicate shares the read position: start from the first entry.
  ::rewinddir(stream);
  DirectorySnapshot snapshot;
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..")
      snapshot.names.emplace(name);
    errno = 0;
  }
  if (errno != 0)
    snapshot.error = mapErrorCode(errno);
  ::closedir(stream);
  return snapshot;
}

// One that its owner cannot read is first given the owner's full access
// through the entry itself (AT_SYMLINK_NOFOLLOW: a link put in its place is
// refused, not followed); an opened one that cannot be written or searched
// gets it through the descriptor.
Handle openEntryDirectory(int parent, const char* name, mode_t mode) {
  Handle directory = openAt(parent, name, entryFlags);
  if (!directory.valid() && errno == EACCES) {
    if (::fchmodat(parent, name, withOwnerAccess(mode), AT_SYMLINK_NOFOLLOW) != 0) {
      errno = EACCES;
      return directory;
    }
    directory = openAt(parent, name, entryFlags);
  }
  struct stat info {};
  if (directory.valid() && ::fstat(directory.get(), &info) == 0 && (info.st_mode & S_IRWXU) != S_IRWXU)
    (void)::fchmod(directory.get(), withOwnerAccess(info.st_mode));
  return directory;
}

void clearProtectionFlags(int descriptor) {
#if defined(__linux__)
  constexpr int protection = FS_IMMUTABLE_FL | FS_APPEND_FL;
  int flags = 0;
  if (::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) != 0 || (flags & protection) == 0)
    return;
  flags &= ~protection;
  (void)::ioctl(descriptor, FS_IOC_SETFLAGS, &flags);
#else
  (void)descriptor;
#endif
}

int unlinkClearingFlags(int parent, const char* name, int flags) {
  if (::unlinkat(parent, name, flags) == 0)
    return 0;
  if (errno != EPERM)
    return -1;
  clearProtectionFlagsAt(parent, name);
  clearProtectionFlags(parent);
  return ::unlinkat(parent, name, flags);
}

namespace {
// The letters mkdtemp uses.
constexpr std::string_view randomLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t randomLength = 6;
} // namespace

std::string randomName(std::string_view prefix) {
  static std::mt19937_64 generator{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
  std::uniform_int_distribution<std::size_t> pick(0, randomLetters.size() - 1);
  std::string name(prefix);
  for (std::size_t i = 0; i < randomLength; ++i)
    name += randomLetters[pick(generator)];
  return name;
}

bool isRandomName(std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + randomLength && name.starts_with(prefix) &&
         name.substr(prefix.size()).find_first_not_of(randomLetters) == std::string_view::npos;
}

bool sameEntry(int parent, const char* name, int opened) {
  struct stat named {};
  struct stat held {};
  return ::fstat(opened, &held) == 0 && ::fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

std::vector<std::string> removeUnlockedLeftovers(int parent,
                                                 bool (*isLeftover)(std::string_view name, const struct stat& info)) {
  std::vector<std::string> removed;
  for (const std::string& name : readNames(parent).names) {
    const Handle directory = openAt(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (!directory.valid() || ::fstat(directory.get(), &info) != 0 || info.st_uid != ::geteuid() ||
        !isLeftover(name, info) || ::flock(directory.get(), LOCK_EX | LOCK_NB) != 0 ||
        !sameEntry(parent, name.c_str(), directory.get()))
      continue;
    if (removeContents(directory.get(), {}) == 0 && unlinkClearingFlags(parent, name.c_str(), AT_REMOVEDIR) == 0)
      removed.push_back(name);
  }
  return removed;
}

int removeEntry(int parent, const std::string& name) {
  struct stat info {};
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return removalResult(-1);
  if (!S_ISDIR(info.st_mode))
    return removalResult(unlinkClearingFlags(parent, name.c_str(), 0));
  return removeDirectoryEntry(parent, name, info.st_mode);
}

// The walk's frames, one per level it went down, as many as it needs; a
// deque keeps the frames it holds where they are while it grows.
class GrowingFrames {
public:
  WalkFrame* at(std::size_t depth) {
    while (frames_.size() <= depth)
      frames_.emplace_back();
    return &frames_[depth];
  }

private:
  std::deque<WalkFrame> frames_;
};

int removeContents(int directory, const std::set<std::string>& keep) {
  GrowingFrames frames;
  const int error = removeWithin(
      directory, frames, [&keep](const char* name) { return !keep.empty() && keep.contains(std::string(name)); });
  return error == 0 ? 0 : mapErrorCode(error);
}

} // namespace posix

DirectorySnapshot snapshotDirectory(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return {};
  const Handle directory = posix::openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!directory.valid())
    return {{}, mapErrorCode(errno)};
  return posix::readNames(directory.get());
}

OpenDirectory::OpenDirectory(const std::string& path)
    : directory_(posix::openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!directory_.valid())
    error_ = mapErrorCode(errno);
}

int OpenDirectory::removeEntriesExcept(const std::set<std::string>& keep) const {
  if (!directory_.valid())
    return error_;
  return posix::removeContents(directory_.get(), keep);
}

bool OpenDirectory::isPrivateAt(const std::string& path) const {
  struct stat opened {};
  struct stat named {};
  return directory_.valid() && ::fstat(directory_.get(), &opened) == 0 &&
         ::fstatat(AT_FDCWD, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(named.st_mode) &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino && named.st_uid == ::geteuid() &&
         (named.st_mode & 07777) == S_IRWXU;
}

} // namespace varnox::platform
