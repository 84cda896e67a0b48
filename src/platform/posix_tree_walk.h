// SPDX-License-Identifier: MIT
// The removal of everything a directory holds, for a tree of any depth,
// holding no more than three descriptors at a time and never recursing: the
// walk goes down by openat of each entry without following links, keeps
// one descriptor for the directory it is in, and climbs back by ".."
// only when that names the very directory it came from (device and inode
// recorded on the way down); it never goes into another file system. Only
// system calls, no allocation but what the
// caller's frames do: the interrupt handler uses it too. Only the POSIX
// tree code includes this.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace varnox::platform::posix {

// One directory of the way down: which it is, where its reading goes on,
// and the entry the walk went down into from there.
struct WalkFrame {
  dev_t device = 0;
  ino_t inode = 0;
  off_t resumeAt = 0;
  ino_t descendedInto = 0;
  // What the current pass over it removed there, and what it left.
  unsigned long removed = 0;
  unsigned long left = 0;
};

namespace walk {

// O_NONBLOCK: should the entry turn into a FIFO meanwhile, opening it never waits.
constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

inline void clearFlags(int descriptor) noexcept {
#if defined(__linux__)
  int flags = 0;
  if (::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
    flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
    (void)::ioctl(descriptor, FS_IOC_SETFLAGS, &flags);
  }
#else
  (void)descriptor;
#endif
}

inline int openAt(int parent, const char* name, int flags) noexcept {
  int descriptor;
  do
    descriptor = ::openat(parent, name, flags);
  while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// Clears the flags of a regular file; a link, device or FIFO is never opened.
inline void clearFileFlags(int parent, const char* name) noexcept {
  struct stat info {};
  if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
    return;
  const int file = openAt(parent, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0)
    return;
  struct stat opened {};
  if (::fstat(file, &opened) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino)
    clearFlags(file);
  ::close(file);
}

// Opens the directory `name` to go down into it, giving its owner full
// access first where it lacks it; -1 with errno set when that fails.
inline int openToDescend(int parent, const char* name) noexcept {
  int directory = openAt(parent, name, directoryFlags);
  if (directory < 0 && errno == EACCES) {
    struct stat info {};
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        ::fchmodat(parent, name, (info.st_mode & 07777) | S_IRWXU, 0) != 0) {
      errno = EACCES;
      return -1;
    }
    directory = openAt(parent, name, directoryFlags);
  }
  struct stat info {};
  if (directory >= 0 && ::fstat(directory, &info) == 0 && (info.st_mode & S_IRWXU) != S_IRWXU)
    (void)::fchmod(directory, (info.st_mode & 07777) | S_IRWXU);
  return directory;
}

enum class Outcome { Removed, Left, Descend };

// Tries to remove one entry; Descend for a directory that is not empty.
inline Outcome removeEntry(int parent, const char* name, unsigned char type, int& error) noexcept {
  if (type != DT_DIR) {
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT)
      return Outcome::Removed;
    if (errno == EPERM || errno == EACCES) {
      clearFileFlags(parent, name);
      clearFlags(parent);
      if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT)
        return Outcome::Removed;
    }
    // Linux says EISDIR for a directory; others EPERM.
    struct stat info {};
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) {
      error = errno == ENOENT ? 0 : errno;
      return error == 0 ? Outcome::Removed : Outcome::Left;
    }
  }
  if (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
    return Outcome::Removed;
  if (errno == ENOTEMPTY || errno == EEXIST)
    return Outcome::Descend;
  if (errno == EPERM) {
    clearFlags(parent);
    const int directory = openAt(parent, name, directoryFlags);
    if (directory >= 0) {
      clearFlags(directory);
      ::close(directory);
    }
    if (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
      return Outcome::Removed;
    if (errno == ENOTEMPTY || errno == EEXIST)
      return Outcome::Descend;
  }
  error = errno;
  return Outcome::Left;
}

struct Entry {
  ino64_t inode;
  off64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

} // namespace walk

// Removes everything the open directory `top` holds but the names at its top
// for which `kept(name)` is true. `frames.at(depth)` gives the frame of a
// level (depth 0 is `top`), or nullptr where the caller has no room: what
// lies deeper stays. Returns 0, or the errno of the first entry that stayed.
template <typename Frames, typename Kept> int removeWithin(int top, Frames& frames, Kept kept) noexcept {
  int firstError = 0;
  const auto note = [&firstError](int error) {
    if (firstError == 0 && error != 0)
      firstError = error;
  };
  struct stat info {};
  WalkFrame* const root = frames.at(0);
  if (root == nullptr || ::fstat(top, &info) != 0)
    return root == nullptr ? ENOMEM : errno;
  *root = {info.st_dev, info.st_ino, 0, 0, 0, 0};
  walk::clearFlags(top);
  int current = top;
  std::size_t depth = 0;
  alignas(8) char buffer[4096];
  while (true) {
    WalkFrame& frame = *frames.at(depth);
    long got = -1;
    if (::lseek(current, frame.resumeAt, SEEK_SET) == frame.resumeAt)
      got = ::syscall(SYS_getdents64, current, buffer, sizeof buffer);
    // A directory removed meanwhile reads as ENOENT: it holds nothing.
    if (got < 0 && errno == ENOENT)
      got = 0;
    if (got < 0)
      note(errno);
    if (got > 0) {
      off_t position = frame.resumeAt;
      int child = -1;
      for (long at = 0; at < got && child < 0;) {
        const auto* entry = reinterpret_cast<const walk::Entry*>(buffer + at);
        at += entry->length;
        const char* name = entry->name;
        const bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
        if (!dots && !(depth == 0 && kept(name))) {
          int error = 0;
          walk::Outcome outcome = walk::removeEntry(current, name, entry->type, error);
          WalkFrame* const below = frames.at(depth + 1);
          if (outcome == walk::Outcome::Descend && (entry->inode == frame.descendedInto || below == nullptr ||
                                                    (child = walk::openToDescend(current, name)) < 0)) {
            // Been there already, no room to go deeper, or no way in.
            if (entry->inode != frame.descendedInto)
              note(below == nullptr ? ENAMETOOLONG : errno);
            outcome = walk::Outcome::Left;
          }
          note(error);
          if (outcome == walk::Outcome::Removed)
            ++frame.removed;
          else if (outcome == walk::Outcome::Left)
            ++frame.left;
          if (child >= 0) {
            struct stat opened {};
            // Another file system mounted here is not gone into: neither
            // its contents nor the mount point are the tree's to remove.
            const bool same = ::fstat(child, &opened) == 0 && opened.st_dev == frame.device;
            if (!same) {
              note(opened.st_dev != frame.device ? EBUSY : errno);
              ::close(child);
              child = -1;
              ++frame.left;
            } else {
              walk::clearFlags(child);
              // This entry is read again on the way back, to remove it then.
              frame.resumeAt = position;
              frame.descendedInto = entry->inode;
              *below = {opened.st_dev, opened.st_ino, 0, 0, 0, 0};
              break;
            }
          }
        }
        position = static_cast<off_t>(entry->offset);
        frame.resumeAt = position;
      }
      if (child >= 0) {
        if (current != top)
          ::close(current);
        current = child;
        ++depth;
      }
      continue;
    }
    // The end of the directory. Another pass when this one removed
    // something here: a reading may miss entries while others go. The
    // entry gone down into last is not gone into again: what stayed there
    // stays.
    if (got == 0 && frame.removed > 0) {
      frame = {frame.device, frame.inode, 0, frame.descendedInto, 0, 0};
      continue;
    }
    if (depth == 0) {
      if (frame.left > 0)
        note(ENOTEMPTY);
      break;
    }
    const WalkFrame& parent = *frames.at(depth - 1);
    const int up = depth == 1 ? top : walk::openAt(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat upInfo {};
    if (up < 0 || ::fstat(up, &upInfo) != 0 || upInfo.st_dev != parent.device || upInfo.st_ino != parent.inode) {
      // Moved away meanwhile: the walk never follows it out of the tree.
      note(up < 0 ? errno : EBUSY);
      if (up >= 0 && up != top)
        ::close(up);
      break;
    }
    ::close(current);
    current = up;
    --depth;
  }
  if (current != top)
    ::close(current);
  return firstError;
}

} // namespace varnox::platform::posix
