// SPDX-License-Identifier: MIT
// POSIX implementation of the staging directory. The no-replace rename,
// extended attributes and inode flags are Linux calls; elsewhere files are
// moved by a hard link, directories are made anew, and there are no
// attributes or flags to clear. Below the two top directories every call is
// relative to an open descriptor and none follows a link.
#include "platform/staging.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include "platform/platform.h"
#include "platform/posix_entries.h"
#include "platform/posix_staging_interrupt.h"

namespace varnox::platform {
namespace posix {
namespace {
bool noReplaceRenameRefused = false;
} // namespace

void assumeNoReplaceRenameRefused(bool refused) { noReplaceRenameRefused = refused; }
} // namespace posix

namespace {

using posix::openAt;

constexpr std::string_view stagingPrefix = ".varnox-staging-";
// O_NONBLOCK: should the entry turn into a FIFO meanwhile, opening it never waits.
constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
constexpr int fileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

using InodeKey = std::pair<dev_t, ino_t>;
InodeKey keyOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// The mode a moved entry keeps: no set-user-ID, set-group-ID or world-write bit.
mode_t safeMode(mode_t mode) { return mode & static_cast<mode_t>(07777 & ~(S_ISUID | S_ISGID | S_IWOTH)); }

// A staged directory's mode while the work goes on: no special or
// world-write bit, full access for its owner. So a directory renamed into the
// target is never, even for a moment, more open than it ends up.
mode_t workingMode(mode_t mode) { return (mode & 0775) | S_IRWXU; }

bool isFileOrLink(mode_t mode) { return S_ISREG(mode) || S_ISLNK(mode); }

// True when a link with the text `target`, `depth` directories below the top
// of the tree, names a place inside the tree. Leading ".." may climb up to
// the top; a ".." after a name is refused, since that name may itself be a
// link ("up -> .." makes "up/.." the top's parent).
bool staysInside(std::string_view target, int depth) {
  if (target.empty() || target.front() == '/')
    return false;
  bool descended = false;
  for (std::size_t start = 0; start <= target.size();) {
    const std::size_t end = std::min(target.find('/', start), target.size());
    const std::string_view part = target.substr(start, end - start);
    if (part == "..") {
      if (descended || depth == 0)
        return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      descended = true;
    }
    start = end + 1;
  }
  return true;
}

std::optional<std::string> readLink(int directory, const std::string& name) {
  std::string buffer(256, '\0');
  while (buffer.size() <= 65536) {
    const ssize_t length = ::readlinkat(directory, name.c_str(), buffer.data(), buffer.size());
    if (length < 0)
      return std::nullopt;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::nullopt;
}

#if defined(__linux__)
// Removes the "security." attributes through `list` and `remove`, the
// descriptor or the path calls. 0 or the errno of the failure.
template <typename List, typename Remove> int removeSecurityAttributes(List list, Remove remove) {
  std::string names;
  for (;;) {
    const ssize_t size = list(nullptr, 0);
    if (size <= 0)
      return size == 0 || errno == ENOTSUP ? 0 : errno;
    names.resize(static_cast<std::size_t>(size));
    const ssize_t read = list(names.data(), names.size());
    if (read >= 0) {
      names.resize(static_cast<std::size_t>(read));
      break;
    }
    if (errno != ERANGE)
      return errno;
  }
  for (std::size_t start = 0; start < names.size();) {
    const std::size_t end = std::min(names.find('\0', start), names.size());
    const std::string name = names.substr(start, end - start);
    if (name.starts_with("security.") && remove(name.c_str()) != 0 && errno != ENODATA)
      return errno;
    start = end + 1;
  }
  return 0;
}
#endif

int removeSecurityAttributes(int descriptor) {
#if defined(__linux__)
  return removeSecurityAttributes(
      [descriptor](char* buffer, std::size_t size) { return ::flistxattr(descriptor, buffer, size); },
      [descriptor](const char* name) { return ::fremovexattr(descriptor, name); });
#else
  (void)descriptor;
  return 0;
#endif
}

// A link cannot be opened: its path goes through the process's view of the
// parent's descriptor, and the path calls do not follow its last part.
void removeLinkSecurityAttributes(int parent, const std::string& name) {
#if defined(__linux__)
  const std::string path = "/proc/self/fd/" + std::to_string(parent) + "/" + name;
  (void)removeSecurityAttributes(
      [&path](char* buffer, std::size_t size) { return ::llistxattr(path.c_str(), buffer, size); },
      [&path](const char* attribute) { return ::lremovexattr(path.c_str(), attribute); });
#else
  (void)parent;
  (void)name;
#endif
}

// What a staged directory was like when the archiver was done with it.
struct DirectoryState {
  mode_t mode = 0;
  timespec accessed{};
  timespec modified{};
  bool safe = false;
};

// The names a file, link or other entry has in the staged tree, and the
// links the system counted for it when the tree was first walked.
struct NameCount {
  nlink_t names = 0;
  nlink_t links = 0;
};

// One move of a staged tree into a target. The first pass counts the names
// of every file and makes every directory safe; the second moves entries in.
class StagedTree {
public:
  StagedTree(const MoveOptions& options, MoveReport& report) : options_(options), report_(report) {}

  // Takes the staging directory back from what the archive made of it: its
  // owner, mode 0700, no protection flag.
  void prepareTop(int top);
  void prepare(int directory, const std::string& prefix);
  [[nodiscard]] bool isStaged(const struct stat& info) const { return directories_.contains(keyOf(info)); }
  // `to` is -1 while a directory is made safe before it is renamed in
  // whole. True when every entry was settled: moved in (made safe, with
  // `to` -1) or set aside. A directory is renamed in only when all of it is.
  bool moveContents(int from, int to, const std::string& prefix, int depth);

private:
  bool moveEntry(int from, int to, const std::string& name, const std::string& relative, int depth);
  bool moveDirectory(int from, int to, const std::string& name, const std::string& relative, int depth,
                     const struct stat& info);
  bool mergeInto(int from, int to, const std::string& name, const std::string& relative, int depth, int staged);
  bool makeAndMerge(int from, int to, const std::string& name, const std::string& relative, int depth, int staged,
                    const struct stat& info);
  [[nodiscard]] bool belongs(int from, const std::string& name, const struct stat& info, int depth) const;
  [[nodiscard]] int makeDirectorySafe(int directory, const struct stat& info) const;
  [[nodiscard]] int makeSafe(int from, const std::string& name, const struct stat& info) const;
  [[nodiscard]] int renameWithoutReplacing(int from, const std::string& name, int to, bool directory);
  void finish(int directory, const struct stat& staged);
  bool setAside(int from, const std::string& name, const std::string& relative, std::vector<std::string>& list);
  [[nodiscard]] bool linkedOutside(const struct stat& info) const;
  [[nodiscard]] int copyIn(int from, const std::string& name, int to, const struct stat& info, bool replacing) const;
  void fail(int systemError, const std::string& relative = {}) { failMapped(mapErrorCode(systemError), relative); }
  void failMapped(int code, const std::string& relative = {}) {
    if (code != 0 && report_.error == 0) {
      report_.error = code;
      report_.failedEntry = relative;
    }
  }

  const MoveOptions& options_;
  MoveReport& report_;
  const bool asRoot_ = ::geteuid() == 0;
  bool refused_ = posix::noReplaceRenameRefused;
  // How many names each file, link or other entry has in the staged tree.
  std::map<InodeKey, NameCount> names_;
  std::map<InodeKey, DirectoryState> directories_;
  // Entries made safe inside a directory that is to be renamed in whole.
  std::size_t pending_ = 0;
};

void StagedTree::prepareTop(int top) {
  struct stat info {};
  if (::fstat(top, &info) != 0) {
    fail(errno);
    return;
  }
  directories_[keyOf(info)] = {info.st_mode, info.st_atim, info.st_mtim, false};
  posix::clearProtectionFlags(top);
  if ((info.st_uid != ::geteuid() || info.st_gid != ::getegid()) && ::fchown(top, ::geteuid(), ::getegid()) != 0)
    fail(errno);
  if ((info.st_mode & 07777) != S_IRWXU && ::fchmod(top, S_IRWXU) != 0)
    fail(errno);
}

void StagedTree::prepare(int directory, const std::string& prefix) {
  const DirectorySnapshot listing = posix::readNames(directory);
  failMapped(listing.error, prefix);
  for (const std::string& name : listing.names) {
    struct stat info {};
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT)
        fail(errno, prefix + name);
      continue;
    }
    if (!S_ISDIR(info.st_mode)) {
      NameCount& count = names_[keyOf(info)];
      ++count.names;
      count.links = std::max(count.links, info.st_nlink);
      ++report_.staged;
      continue;
    }
    const Handle sub = posix::openEntryDirectory(directory, name.c_str(), info.st_mode);
    struct stat opened {};
    if (!sub.valid() || ::fstat(sub.get(), &opened) != 0) {
      fail(errno, prefix + name);
      continue;
    }
    // openEntryDirectory may have changed the mode already: keep the one seen before.
    if (keyOf(opened) == keyOf(info))
      opened.st_mode = info.st_mode;
    DirectoryState& state = directories_[keyOf(opened)];
    state = {opened.st_mode, info.st_atim, info.st_mtim, false};
    if (const int error = makeDirectorySafe(sub.get(), opened); error != 0)
      fail(error, prefix + name);
    else
      state.safe = true;
    prepare(sub.get(), prefix + name + "/");
  }
}

int StagedTree::makeDirectorySafe(int directory, const struct stat& info) const {
  posix::clearProtectionFlags(directory);
  if (asRoot_ && (info.st_uid != 0 || info.st_gid != 0) && ::fchown(directory, 0, 0) != 0)
    return errno;
  if (const int error = removeSecurityAttributes(directory); error != 0)
    return error;
  const mode_t working = workingMode(info.st_mode);
  if ((info.st_mode & 07777) != working && ::fchmod(directory, working) != 0)
    return errno;
  return 0;
}

bool StagedTree::moveContents(int from, int to, const std::string& prefix, int depth) {
  const DirectorySnapshot listing = posix::readNames(from);
  failMapped(listing.error, prefix);
  bool settled = listing.error == 0;
  for (const std::string& name : listing.names)
    settled = moveEntry(from, to, name, prefix + name, depth) && settled;
  return settled;
}

bool StagedTree::moveEntry(int from, int to, const std::string& name, const std::string& relative, int depth) {
  struct stat info {};
  if (::fstatat(from, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT)
      return true;
    fail(errno, relative);
    return false;
  }
  if (S_ISDIR(info.st_mode))
    return moveDirectory(from, to, name, relative, depth, info);
  if (!belongs(from, name, info, depth))
    return setAside(from, name, relative, report_.dropped);
  bool safe = false;
  // A second round when the name was made in the target meanwhile.
  for (int round = 0; round < 2; ++round) {
    bool exists = false;
    if (to >= 0) {
      struct stat existing {};
      exists = ::fstatat(to, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
      if (!exists && errno != ENOENT) {
        fail(errno, relative);
        return false;
      }
      if (exists && !(options_.replaceExisting && isFileOrLink(existing.st_mode)))
        return setAside(from, name, relative, report_.notReplaced);
    }
    if (!safe) {
      if (const int error = makeSafe(from, name, info); error != 0) {
        fail(error, relative);
        return false;
      }
      safe = true;
    }
    if (to < 0) {
      ++pending_;
      return true;
    }
    // Replacing renames over the name: a directory put there meanwhile is refused (EISDIR).
    int result = exists ? (::renameat(from, name.c_str(), to, name.c_str()) == 0 ? 0 : errno)
                        : renameWithoutReplacing(from, name, to, false);
    // The target's directory is on another file system (a mount inside the target).
    if (result == EXDEV)
      result = copyIn(from, name, to, info, exists);
    if (result == 0) {
      ++report_.moved;
      return true;
    }
    if (result != EEXIST) {
      fail(result, relative);
      return false;
    }
  }
  fail(EEXIST, relative);
  return false;
}

bool StagedTree::moveDirectory(int from, int to, const std::string& name, const std::string& relative, int depth,
                               const struct stat& info) {
  const Handle staged = posix::openEntryDirectory(from, name.c_str(), info.st_mode);
  struct stat opened {};
  if (!staged.valid() || ::fstat(staged.get(), &opened) != 0) {
    fail(errno, relative);
    return false;
  }
  const auto state = directories_.find(keyOf(opened));
  if (state == directories_.end() || !state->second.safe) {
    // Not made safe in the first pass (the error is reported): it stays.
    fail(EPERM, relative);
    return false;
  }
  const std::string prefix = relative + "/";
  if (to < 0) {
    const bool settled = moveContents(staged.get(), -1, prefix, depth + 1);
    finish(staged.get(), opened);
    return settled;
  }
  bool safe = false;
  for (int round = 0; round < 2; ++round) {
    struct stat existing {};
    if (::fstatat(to, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(existing.st_mode))
        return mergeInto(from, to, name, relative, depth, staged.get());
      return setAside(from, name, relative, report_.notReplaced);
    }
    if (errno != ENOENT) {
      fail(errno, relative);
      return false;
    }
    if (refused_)
      return makeAndMerge(from, to, name, relative, depth, staged.get(), opened);
    // Renamed in whole only when everything inside is safe: what is not stays here.
    const std::size_t before = pending_;
    if (!safe && !moveContents(staged.get(), -1, prefix, depth + 1)) {
      pending_ = before;
      return false;
    }
    const std::size_t inside = pending_ - before;
    pending_ = before;
    safe = true;
    const int result = renameWithoutReplacing(from, name, to, true);
    if (result == 0) {
      report_.moved += inside;
      finish(staged.get(), opened);
      return true;
    }
    // On another file system the directory is made there and filled entry by entry.
    if (refused_ || result == EXDEV)
      return makeAndMerge(from, to, name, relative, depth, staged.get(), opened);
    if (result != EEXIST) {
      fail(result, relative);
      return false;
    }
  }
  fail(EEXIST, relative);
  return false;
}

bool StagedTree::mergeInto(int from, int to, const std::string& name, const std::string& relative, int depth,
                           int staged) {
  const Handle target = openAt(to, name.c_str(), directoryFlags);
  if (!target.valid()) {
    // No longer a directory: a link or a file put in its place is not followed.
    if (errno == ENOTDIR || errno == ELOOP)
      return setAside(from, name, relative, report_.notReplaced);
    fail(errno, relative);
    return false;
  }
  struct stat info {};
  if (::fstat(target.get(), &info) != 0) {
    fail(errno, relative);
    return false;
  }
  // The staging directory itself (an entry named like it), or one inside it.
  if (isStaged(info))
    return setAside(from, name, relative, report_.notReplaced);
  const bool settled = moveContents(staged, target.get(), relative + "/", depth + 1);
  // Emptied now; what could not be moved stays for remove().
  (void)::unlinkat(from, name.c_str(), AT_REMOVEDIR);
  return settled;
}

bool StagedTree::makeAndMerge(int from, int to, const std::string& name, const std::string& relative, int depth,
                              int staged, const struct stat& info) {
  if (::mkdirat(to, name.c_str(), S_IRWXU) != 0) {
    if (errno == EEXIST)
      return mergeInto(from, to, name, relative, depth, staged);
    fail(errno, relative);
    return false;
  }
  const Handle made = openAt(to, name.c_str(), directoryFlags);
  if (!made.valid()) {
    fail(errno, relative);
    return false;
  }
  // Best effort: the entries inside are given to root one by one anyway.
  if (asRoot_ && ::fchown(made.get(), 0, 0) != 0)
    errno = 0;
  const bool settled = moveContents(staged, made.get(), relative + "/", depth + 1);
  (void)::unlinkat(from, name.c_str(), AT_REMOVEDIR);
  finish(made.get(), info);
  return settled;
}

bool StagedTree::belongs(int from, const std::string& name, const struct stat& info, int depth) const {
  if (!isFileOrLink(info.st_mode))
    return false;
  if (linkedOutside(info))
    return false;
  if (S_ISREG(info.st_mode))
    return true;
  const std::optional<std::string> target = readLink(from, name);
  return target && staysInside(*target, depth);
}

// More links than names in the tree: one of them is outside. The count of
// the first walk holds however many names were dropped since, so no name of
// such a file is ever moved in.
bool StagedTree::linkedOutside(const struct stat& info) const {
  const auto names = names_.find(keyOf(info));
  return names == names_.end() || names->second.links > names->second.names || info.st_nlink > names->second.names;
}

// Copies a staged file or link (made safe already) into `to`, where a rename
// cannot reach: the new name is made exclusively and never follows a link,
// the file gets the safe mode and the staged times, and the staged name is
// removed. A file made here belongs to us, so to root as root. 0 or the
// errno; nothing is left in `to` on failure.
int StagedTree::copyIn(int from, const std::string& name, int to, const struct stat& info, bool replacing) const {
  if (replacing && ::unlinkat(to, name.c_str(), 0) != 0 && errno != ENOENT)
    return errno;
  const timespec times[2] = {info.st_atim, info.st_mtim};
  if (S_ISLNK(info.st_mode)) {
    const std::optional<std::string> target = readLink(from, name);
    if (!target)
      return errno != 0 ? errno : EINVAL;
    if (::symlinkat(target->c_str(), to, name.c_str()) != 0)
      return errno;
    (void)::utimensat(to, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    (void)::unlinkat(from, name.c_str(), 0);
    return 0;
  }
  const Handle source = openAt(from, name.c_str(), fileFlags);
  struct stat opened {};
  if (!source.valid() || ::fstat(source.get(), &opened) != 0)
    return errno;
  if (keyOf(opened) != keyOf(info) || !S_ISREG(opened.st_mode))
    return EAGAIN;
  int descriptor;
  do
    descriptor = ::openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0)
    return errno;
  const Handle copy(descriptor);
  int error = posix::copyContents(source.get(), copy.get());
  if (error == 0 && ::fchmod(copy.get(), safeMode(opened.st_mode)) != 0)
    error = errno;
  if (error == 0 && ::futimens(copy.get(), times) != 0)
    error = errno;
  if (error != 0) {
    (void)::unlinkat(to, name.c_str(), 0);
    return error;
  }
  (void)::unlinkat(from, name.c_str(), 0);
  return 0;
}

int StagedTree::makeSafe(int from, const std::string& name, const struct stat& info) const {
  if (S_ISLNK(info.st_mode)) {
    if (asRoot_ && (info.st_uid != 0 || info.st_gid != 0) && ::fchownat(from, name.c_str(), 0, 0, AT_SYMLINK_NOFOLLOW))
      return errno;
    removeLinkSecurityAttributes(from, name);
    return 0;
  }
  const Handle file = openAt(from, name.c_str(), fileFlags);
  if (!file.valid()) {
    // An ordinary user cannot open a file of its own that it may not read;
    // such a user cannot have given it flags or "security." attributes.
    if (errno != EACCES || asRoot_)
      return errno;
    if (safeMode(info.st_mode) == (info.st_mode & 07777))
      return 0;
    return ::fchmodat(from, name.c_str(), safeMode(info.st_mode), AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  }
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0)
    return errno;
  if (keyOf(opened) != keyOf(info) || !S_ISREG(opened.st_mode))
    return EAGAIN;
  posix::clearProtectionFlags(file.get());
  if (asRoot_ && (opened.st_uid != 0 || opened.st_gid != 0) && ::fchown(file.get(), 0, 0) != 0)
    return errno;
  if (const int error = removeSecurityAttributes(file.get()); error != 0)
    return error;
  // The change of owner may have cleared bits already: set the mode whatever it shows now.
  if (::fchmod(file.get(), safeMode(opened.st_mode)) != 0)
    return errno;
  return 0;
}

// 0 or the errno. Where the file system refuses the no-replace rename
// (EINVAL, or ENOSYS from an old kernel), a file is linked in and its staged
// name removed, which replaces nothing either; a directory is left to the
// caller (refused_ tells).
int StagedTree::renameWithoutReplacing(int from, const std::string& name, int to, bool directory) {
#if defined(__linux__)
  if (!refused_) {
    if (::renameat2(from, name.c_str(), to, name.c_str(), RENAME_NOREPLACE) == 0)
      return 0;
    if (errno != EINVAL && errno != ENOSYS)
      return errno;
  }
#endif
  refused_ = true;
  if (directory)
    return ENOSYS;
  if (::linkat(from, name.c_str(), to, name.c_str(), 0) != 0)
    return errno;
  (void)::unlinkat(from, name.c_str(), 0);
  return 0;
}

// Gives a moved directory its safe mode and the times the archiver gave it
// (moving entries in and out has changed them).
void StagedTree::finish(int directory, const struct stat& staged) {
  const auto state = directories_.find(keyOf(staged));
  if (state == directories_.end())
    return;
  if (::fchmod(directory, safeMode(state->second.mode)) != 0)
    fail(errno);
  const timespec times[2] = {state->second.accessed, state->second.modified};
  (void)::futimens(directory, times);
}

bool StagedTree::setAside(int from, const std::string& name, const std::string& relative,
                          std::vector<std::string>& list) {
  list.push_back(relative);
  // What cannot be removed here goes with the staging directory, and keeps
  // the directory that holds it from being renamed in whole.
  if (const int error = posix::removeEntry(from, name); error != 0) {
    failMapped(error);
    return false;
  }
  return true;
}

} // namespace

namespace {

std::string stagingName() { return posix::randomName(stagingPrefix); }

bool isStagingName(std::string_view name) { return posix::isRandomName(name, stagingPrefix); }

Handle duplicateDirectory(int directory) { return openAt(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

} // namespace

TargetDirectory::TargetDirectory(const std::string& path, bool makeMissing) : path_(path) {
  const std::string opened = path.empty() ? std::string(".") : withoutTrailingSeparator(path);
  // The one place a link is followed: the target as the user named it.
  directory_ = openAt(AT_FDCWD, opened.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_.valid())
    return;
  const std::size_t start = fileNameStart(opened);
  const std::string name = opened.substr(start);
  // ENOTDIR: something not a directory has the name; making it says it exists.
  if (!makeMissing || (errno != ENOENT && errno != ENOTDIR) || name.empty() || name == "." || name == "..") {
    error_ = mapErrorCode(errno);
    return;
  }
  const std::string parent = start == 0 ? std::string(".") : withoutTrailingSeparator(opened.substr(0, start));
  parent_ = openAt(AT_FDCWD, parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!parent_.valid()) {
    error_ = mapErrorCode(errno);
    return;
  }
  if (::mkdirat(parent_.get(), name.c_str(), 0777) == 0) {
    made_ = true;
    name_ = name;
    directory_ = openAt(parent_.get(), name.c_str(), directoryFlags);
  } else if (errno == EEXIST) {
    directory_ = openAt(parent_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!directory_.valid() && errno == ENOTDIR)
      errno = EEXIST;
  }
  if (!directory_.valid()) {
    error_ = mapErrorCode(errno);
    made_ = false;
  }
  if (!made_)
    parent_.reset();
  else
    posix::registerMadeTarget(parent_.get(), name_.c_str());
}

TargetDirectory::~TargetDirectory() {
  if (parent_.valid())
    posix::unregisterMadeTarget(parent_.get());
}

bool TargetDirectory::holds(const std::string& name) const {
  struct stat info {};
  return directory_.valid() &&
         (::fstatat(directory_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT);
}

TargetDirectory TargetDirectory::makeSubdirectory(const std::string& name) const {
  TargetDirectory made;
  made.path_ = joinPath(path_.empty() ? std::string(".") : path_, name);
  if (!directory_.valid()) {
    made.error_ = error_ != 0 ? error_ : mapErrorCode(EBADF);
    return made;
  }
  if (::mkdirat(directory_.get(), name.c_str(), 0777) != 0) {
    made.error_ = mapErrorCode(errno);
    return made;
  }
  made.parent_ = duplicateDirectory(directory_.get());
  made.directory_ = openAt(directory_.get(), name.c_str(), directoryFlags);
  if (!made.directory_.valid() || !made.parent_.valid()) {
    made.error_ = mapErrorCode(errno);
    return made;
  }
  made.name_ = name;
  made.made_ = true;
  posix::registerMadeTarget(made.parent_.get(), name.c_str());
  return made;
}

bool TargetDirectory::removeIfMadeAndEmpty() {
  if (!made_ || !directory_.valid() || !parent_.valid())
    return false;
  // rmdir removes only an empty directory; the name must still be the one made.
  if (!posix::sameEntry(parent_.get(), name_.c_str(), directory_.get()) ||
      ::unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR) != 0)
    return false;
  made_ = false;
  return true;
}

StagingDirectory::StagingDirectory(const std::string& parent) : StagingDirectory(TargetDirectory(parent)) {}

StagingDirectory::StagingDirectory(const TargetDirectory& parent) {
  const std::string base = parent.path().empty() ? std::string(".") : withoutTrailingSeparator(parent.path());
  if (parent.error() != 0) {
    error_ = parent.error();
    return;
  }
  parent_ = duplicateDirectory(parent.handle().get());
  if (!parent_.valid()) {
    error_ = mapErrorCode(errno);
    return;
  }
  for (int attempt = 0; attempt < 100 && !directory_.valid(); ++attempt) {
    std::string name = stagingName();
    if (::mkdirat(parent_.get(), name.c_str(), S_IRWXU) != 0) {
      if (errno == EEXIST)
        continue;
      break;
    }
    directory_ = openAt(parent_.get(), name.c_str(), directoryFlags);
    if (!directory_.valid()) {
      const int error = errno;
      (void)::unlinkat(parent_.get(), name.c_str(), AT_REMOVEDIR);
      errno = error;
      break;
    }
    // Locked for the run's life. A run clearing abandoned ones may have
    // removed it before the lock was taken: then another is made.
    if (::flock(directory_.get(), LOCK_EX | LOCK_NB) != 0 ||
        !posix::sameEntry(parent_.get(), name.c_str(), directory_.get())) {
      directory_.reset();
      errno = EEXIST;
      continue;
    }
    name_ = std::move(name);
  }
  if (!directory_.valid()) {
    error_ = mapErrorCode(errno);
    parent_.reset();
    return;
  }
  path_ = base;
  if (!isSeparator(path_.back()))
    path_ += '/';
  path_ += name_;
  posix::registerStagingDirectory(parent_.get(), name_.c_str());
}

StagingDirectory::~StagingDirectory() {
  if (directory_.valid())
    (void)remove();
}

std::size_t StagingDirectory::topLevelCount() const {
  return directory_.valid() ? posix::readNames(directory_.get()).names.size() : 0;
}

FileSystemSpace StagingDirectory::space() const {
  struct statvfs info {};
  if (!directory_.valid() || ::fstatvfs(directory_.get(), &info) != 0)
    return {};
  const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  return {.known = true,
          .available = static_cast<std::uint64_t>(info.f_bavail) * unit,
          .total = static_cast<std::uint64_t>(info.f_blocks) * unit};
}

MoveReport StagingDirectory::moveInto(const std::string& target, const MoveOptions& options) {
  return moveInto(TargetDirectory(target), options);
}

MoveReport StagingDirectory::moveInto(const TargetDirectory& target, const MoveOptions& options) {
  MoveReport report;
  if (!directory_.valid()) {
    report.error = error_ != 0 ? error_ : mapErrorCode(EBADF);
    return report;
  }
  if (target.error() != 0) {
    report.error = target.error();
    return report;
  }
  const int to = target.handle().get();
  struct stat info {};
  if (::fstat(to, &info) != 0) {
    report.error = mapErrorCode(errno);
    return report;
  }
  StagedTree tree(options, report);
  tree.prepareTop(directory_.get());
  tree.prepare(directory_.get(), "");
  if (tree.isStaged(info)) {
    report.error = mapErrorCode(EINVAL);
    return report;
  }
  (void)tree.moveContents(directory_.get(), to, "", 0);
  return report;
}

StagingScope::StagingScope(const StagingDirectory& staging) {
#if defined(O_PATH)
  constexpr int savedFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  constexpr int savedFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  if (!staging.directory_.valid()) {
    error_ = staging.error_ != 0 ? staging.error_ : mapErrorCode(EBADF);
    return;
  }
  saved_ = openAt(AT_FDCWD, ".", savedFlags);
  if (!saved_.valid() || ::fchdir(staging.directory_.get()) != 0) {
    error_ = mapErrorCode(errno);
    saved_.reset();
  }
}

StagingScope::~StagingScope() {
  if (saved_.valid())
    (void)::fchdir(saved_.get());
}

std::vector<std::string> removeAbandonedStaging(const TargetDirectory& target) {
  if (target.error() != 0)
    return {};
  return posix::removeUnlockedLeftovers(target.handle().get(),
                                        [](std::string_view name, const struct stat&) { return isStagingName(name); });
}

int StagingDirectory::remove() {
  if (!directory_.valid())
    return 0;
  posix::unregisterStagingDirectory();
  int first = posix::removeContents(directory_.get(), {});
  struct stat opened {};
  struct stat named {};
  // Only the directory that was made, should its name have been taken meanwhile.
  if (::fstat(directory_.get(), &opened) == 0 &&
      ::fstatat(parent_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && keyOf(opened) == keyOf(named)) {
    int status = ::unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR);
    if (status != 0 && errno == EPERM) {
      posix::clearProtectionFlags(directory_.get());
      status = ::unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR);
    }
    if (status != 0 && errno != ENOENT && first == 0)
      first = mapErrorCode(errno);
  }
  directory_.reset();
  parent_.reset();
  return first;
}

} // namespace varnox::platform
