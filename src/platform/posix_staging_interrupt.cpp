// SPDX-License-Identifier: MIT
// Removal of the staging directory and the children's temporary directory in
// use when an interrupt ends the run. The removal runs inside the signal
// handler, so it uses system calls only: no allocation, no stdio, no C++
// library beyond plain arrays.
#include "platform/staging.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include "platform/handle.h"
#include "platform/posix_entries.h"
#include "platform/posix_staging_interrupt.h"

namespace varnox::platform {
namespace {

// A directory to remove on an interrupt: its parent's descriptor and its
// name. The name is written before the descriptor is published, and the
// descriptor is withdrawn before the name is reused.
constexpr std::size_t nameCapacity = 64;
struct Registered {
  char name[nameCapacity] = {};
  std::atomic<int> parent{-1};
};
static_assert(std::atomic<int>::is_always_lock_free);

void record(Registered& slot, int parent, const char* name) noexcept {
  slot.parent.store(-1);
  std::strncpy(slot.name, name, nameCapacity - 1);
  slot.name[nameCapacity - 1] = '\0';
  slot.parent.store(parent);
}

// The staging directory in use, the children's temporary directory, and the
// working copy of an archive being changed (a file: removeTree unlinks it).
Registered stagingInUse;
Registered temporaryInUse;
Registered workingCopyInUse;
// The temporary directory's parent, held open while it is recorded (a plain
// descriptor: no destructor may close it before the last withdrawal).
int temporaryParent = -1;

// Deeper trees than this are left: the handler's stack is the program's.
constexpr int maximumDepth = 128;

void clearFlags(int descriptor) noexcept {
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

// Opens `name` in `parent` as a directory, never following a link.
Handle openDirectory(int parent, const char* name) noexcept {
  return posix::openAt(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

void removeTree(int parent, const char* name, int depth) noexcept;

// Removes what the open directory holds, reading it again from the start
// until a pass finds nothing more that can be removed.
void removeContents(int directory, int depth) noexcept {
  alignas(8) char buffer[2048];
  for (bool removedSome = true; removedSome;) {
    removedSome = false;
    if (::lseek(directory, 0, SEEK_SET) != 0)
      return;
    while (true) {
      const long got = ::syscall(SYS_getdents64, directory, buffer, sizeof buffer);
      if (got <= 0)
        break;
      for (long at = 0; at < got;) {
        struct Entry {
          ino64_t inode;
          off64_t offset;
          unsigned short length;
          unsigned char type;
          char name[1];
        };
        const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
        at += entry->length;
        if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0)
          continue;
        removeTree(directory, entry->name, depth + 1);
        removedSome = true;
      }
    }
    struct stat info {};
    if (::fstat(directory, &info) != 0 || info.st_nlink <= 2)
      removedSome = false;
  }
}

void removeTree(int parent, const char* name, int depth) noexcept {
  if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT)
    return;
  Handle directory = openDirectory(parent, name);
  if (!directory.valid()) {
    // A file that is immutable or append-only: cleared through itself.
    Handle file = posix::openAt(parent, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.valid()) {
      clearFlags(file.get());
      file.reset();
      (void)::unlinkat(parent, name, 0);
    }
    return;
  }
  clearFlags(directory.get());
  (void)::fchmod(directory.get(), S_IRWXU);
  if (depth < maximumDepth)
    removeContents(directory.get(), depth);
  directory.reset();
  (void)::unlinkat(parent, name, AT_REMOVEDIR);
}

} // namespace

namespace posix {

void registerStagingDirectory(int parent, const char* name) noexcept { record(stagingInUse, parent, name); }

void unregisterStagingDirectory() noexcept { stagingInUse.parent.store(-1); }

void registerWorkingCopy(int parent, const char* name) noexcept { record(workingCopyInUse, parent, name); }

void unregisterWorkingCopy() noexcept { workingCopyInUse.parent.store(-1); }

} // namespace posix

void registerTemporaryDirectory(const std::string& path) {
  temporaryInUse.parent.store(-1);
  if (temporaryParent >= 0)
    ::close(temporaryParent);
  temporaryParent = -1;
  const std::size_t slash = path.rfind('/');
  if (path.empty() || slash == std::string::npos || path.size() - slash - 1 >= nameCapacity)
    return;
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  temporaryParent = posix::openAt(AT_FDCWD, parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC).release();
  if (temporaryParent >= 0)
    record(temporaryInUse, temporaryParent, path.c_str() + slash + 1);
}

void removeOwnDirectoriesAfterInterrupt() noexcept {
  for (Registered* slot : {&stagingInUse, &temporaryInUse, &workingCopyInUse}) {
    const int parent = slot->parent.exchange(-1);
    if (parent >= 0)
      removeTree(parent, slot->name, 0);
  }
}

} // namespace varnox::platform
