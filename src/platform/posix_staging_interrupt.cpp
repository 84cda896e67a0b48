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
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/handle.h"
#include "platform/platform.h"
#include "platform/posix_entries.h"
#include "platform/posix_staging_interrupt.h"
#include "platform/posix_tree_walk.h"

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
// Target directories the extraction made (the target, then the directory of
// its own an archive got in it), removed after the staging directory when
// they are empty still: an interrupted extraction leaves no empty target.
constexpr int madeTargetSlots = 2;
Registered madeTargets[madeTargetSlots];
// The temporary directory's parent, held open while it is recorded (a plain
// descriptor: no destructor may close it before the last withdrawal).
int temporaryParent = -1;

// The walk's frames: one per level it goes down. A tree deeper than this
// (a path of 32768 levels) keeps what lies below; the memory stays the
// program's zero pages until a walk goes that deep.
constexpr std::size_t maximumDepth = std::size_t{1} << 15;
posix::WalkFrame interruptFrames[maximumDepth];

struct FixedFrames {
  posix::WalkFrame* at(std::size_t depth) const noexcept {
    return depth < maximumDepth ? &interruptFrames[depth] : nullptr;
  }
};

// Opens `name` in `parent` as a directory, never following a link.
Handle openDirectory(int parent, const char* name) noexcept {
  return posix::openAt(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

template <typename Kept> void removeContents(int directory, Kept kept) noexcept {
  FixedFrames frames;
  (void)posix::removeWithin(directory, frames, kept);
}

void removeTree(int parent, const char* name) noexcept {
  if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT)
    return;
  Handle directory = openDirectory(parent, name);
  if (!directory.valid()) {
    // A file that is immutable or append-only: cleared through itself.
    posix::walk::clearFileFlags(parent, name);
    (void)::unlinkat(parent, name, 0);
    return;
  }
  posix::walk::clearFlags(directory.get());
  (void)::fchmod(directory.get(), S_IRWXU);
  removeContents(directory.get(), [](const char*) { return false; });
  directory.reset();
  (void)::unlinkat(parent, name, AT_REMOVEDIR);
}

// The alternate tester's directory while the run fills it: the directory
// (published last), its parent and name, and the names it held before,
// sorted: their entries stay.
struct TesterRecord {
  std::atomic<int> directory{-1};
  int parent = -1;
  std::string name;
  std::vector<std::string> keptNames;
  std::vector<const char*> kept;
};
TesterRecord testerInUse;

bool isKept(const char* name) noexcept {
  std::size_t low = 0;
  std::size_t high = testerInUse.kept.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = std::strcmp(testerInUse.kept[middle], name);
    if (order == 0)
      return true;
    if (order < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return false;
}

void withdrawTester() noexcept {
  const int directory = testerInUse.directory.exchange(-1);
  if (directory >= 0)
    ::close(directory);
  if (testerInUse.parent >= 0)
    ::close(testerInUse.parent);
  testerInUse.parent = -1;
}

} // namespace

namespace posix {

void registerStagingDirectory(int parent, const char* name) noexcept { record(stagingInUse, parent, name); }

void unregisterStagingDirectory() noexcept { stagingInUse.parent.store(-1); }

void registerWorkingCopy(int parent, const char* name) noexcept { record(workingCopyInUse, parent, name); }

void unregisterWorkingCopy() noexcept { workingCopyInUse.parent.store(-1); }

void registerMadeTarget(int parent, const char* name) noexcept {
  // A name the slot cannot hold whole is not recorded: a cut one could name
  // another directory.
  if (std::strlen(name) >= nameCapacity)
    return;
  for (Registered& slot : madeTargets) {
    if (slot.parent.load() < 0) {
      record(slot, parent, name);
      return;
    }
  }
}

void unregisterMadeTarget(int parent) noexcept {
  for (Registered& slot : madeTargets) {
    int recorded = parent;
    (void)slot.parent.compare_exchange_strong(recorded, -1);
  }
}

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

void registerTesterDirectory(const std::string& path, const std::set<std::string>& keep) {
  withdrawTester();
  if (path.empty())
    return;
  const std::string full = absolutePath(path);
  const std::string_view view = full;
  const std::size_t slash = view.rfind('/');
  testerInUse.name.assign(view.substr(slash + 1));
  const std::string parent(slash == 0 ? std::string_view("/") : view.substr(0, slash));
  testerInUse.parent = posix::openAt(AT_FDCWD, parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC).release();
  // std::set holds its names in the order strcmp gives them.
  testerInUse.keptNames.assign(keep.begin(), keep.end());
  testerInUse.kept.clear();
  for (const std::string& name : testerInUse.keptNames)
    testerInUse.kept.push_back(name.c_str());
  testerInUse.directory.store(posix::openAt(AT_FDCWD, full.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC).release());
}

void removeOwnDirectoriesAfterInterrupt() noexcept {
  // The staging directory may lie in the tester's: it goes first.
  const int staging = stagingInUse.parent.exchange(-1);
  if (staging >= 0)
    removeTree(staging, stagingInUse.name);
  // The innermost first; rmdir takes only an empty one.
  for (int slot = madeTargetSlots - 1; slot >= 0; --slot) {
    const int parent = madeTargets[slot].parent.exchange(-1);
    if (parent >= 0)
      (void)::unlinkat(parent, madeTargets[slot].name, AT_REMOVEDIR);
  }
  const int copy = workingCopyInUse.parent.exchange(-1);
  if (copy >= 0)
    removeTree(copy, workingCopyInUse.name);
  const int tester = testerInUse.directory.exchange(-1);
  if (tester >= 0) {
    removeContents(tester, isKept);
    // Removed when that left it empty, as at the tester's end.
    if (testerInUse.parent >= 0 && !testerInUse.name.empty())
      (void)::unlinkat(testerInUse.parent, testerInUse.name.c_str(), AT_REMOVEDIR);
  }
  const int temporary = temporaryInUse.parent.exchange(-1);
  if (temporary >= 0)
    removeTree(temporary, temporaryInUse.name);
}

} // namespace varnox::platform
