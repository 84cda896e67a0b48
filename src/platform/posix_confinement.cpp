// SPDX-License-Identifier: MIT
// Landlock rulesets for confined children (Linux 5.13 and later). The
// kernel's interface is declared here: older C library headers lack the
// rights of later ABI versions.
#include "platform/posix_confinement.h"

#include "platform/posix_entries.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace varnox::platform::confinement {

#if defined(__linux__) && defined(SYS_landlock_create_ruleset) && defined(SYS_landlock_add_rule)

namespace {

// The kernel takes as much of this as its ABI knows: the first field from
// ABI 1, the network rights from ABI 4, the scopes from ABI 6.
struct RulesetAttributes {
  std::uint64_t handledAccessFs;
  std::uint64_t handledAccessNet;
  std::uint64_t scoped;
};

struct __attribute__((packed)) PathBeneath {
  std::uint64_t allowedAccess;
  std::int32_t parentFd;
};

constexpr unsigned createRulesetVersion = 1U << 0;
constexpr int rulePathBeneath = 1;

// The rights that change the file system (ABI 1), and those added since.
constexpr std::uint64_t writeFile = 1ULL << 1;
constexpr std::uint64_t removeDirectory = 1ULL << 4;
constexpr std::uint64_t removeFile = 1ULL << 5;
constexpr std::uint64_t makeCharacterDevice = 1ULL << 6;
constexpr std::uint64_t makeDirectory = 1ULL << 7;
constexpr std::uint64_t makeRegularFile = 1ULL << 8;
constexpr std::uint64_t makeSocket = 1ULL << 9;
constexpr std::uint64_t makeFifo = 1ULL << 10;
constexpr std::uint64_t makeBlockDevice = 1ULL << 11;
constexpr std::uint64_t makeSymbolicLink = 1ULL << 12;
constexpr std::uint64_t refer = 1ULL << 13;       // ABI 2: rename and link between directories
constexpr std::uint64_t truncate = 1ULL << 14;    // ABI 3
constexpr std::uint64_t ioctlDevice = 1ULL << 15; // ABI 5
// Connecting to a unix socket by its path; later than the scopes, so probed
// for by itself.
constexpr std::uint64_t resolveUnix = 1ULL << 16;

// ABI 6: no signal to a process outside the child's own tree, no connection
// to an abstract unix socket made outside it.
constexpr std::uint64_t scopeAbstractUnixSocket = 1ULL << 0;
constexpr std::uint64_t scopeSignal = 1ULL << 1;
constexpr int scopesAbi = 6;

// Under ABI 1 every rename or link between two directories fails with EXDEV
// once a ruleset is in force, which breaks ordinary extraction.
constexpr int minimumAbi = 2;

struct Support {
  int abi = 0;              // the kernel's Landlock ABI version, 0 without Landlock
  int error = 0;            // why there is none
  bool pathSockets = false; // whether connecting by path can be refused
};

std::size_t attributesSize(int abi) { return abi >= scopesAbi ? sizeof(RulesetAttributes) : sizeof(std::uint64_t); }

const Support& support() {
  static const Support probed = [] {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, createRulesetVersion);
    if (abi < 0)
      return Support{0, errno, false};
    Support found{static_cast<int>(abi), 0, false};
    const RulesetAttributes attributes{resolveUnix, 0, 0};
    const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attributes, attributesSize(found.abi), 0);
    if (ruleset >= 0) {
      found.pathSockets = true;
      ::close(static_cast<int>(ruleset));
    }
    return found;
  }();
  return probed;
}

std::uint64_t handledRights(const Support& kernel) {
  const int abi = kernel.abi;
  std::uint64_t rights = writeFile | removeDirectory | removeFile | makeCharacterDevice | makeDirectory |
                         makeRegularFile | makeSocket | makeFifo | makeBlockDevice | makeSymbolicLink;
  if (abi >= 2)
    rights |= refer;
  if (abi >= 3)
    rights |= truncate;
  if (abi >= 5)
    rights |= ioctlDevice;
  if (kernel.pathSockets)
    rights |= resolveUnix;
  return rights;
}

// Grants `rights` beneath the directory, or on the file, that `path` names.
// What cannot be opened gets no rule: the child may then not write there.
void allow(int ruleset, const char* path, int flags, std::uint64_t rights) {
  const Handle target = posix::openAt(AT_FDCWD, path, O_PATH | O_CLOEXEC | flags);
  if (!target.valid())
    return;
  const PathBeneath rule{rights, target.get()};
  (void)::syscall(SYS_landlock_add_rule, ruleset, rulePathBeneath, &rule, 0);
}

} // namespace

Ruleset::Ruleset(const std::vector<std::string>& writable) {
  const Support& kernel = support();
  if (kernel.abi < minimumAbi)
    return;
  const std::uint64_t handled = handledRights(kernel);
  const std::uint64_t scopes = kernel.abi >= scopesAbi ? scopeAbstractUnixSocket | scopeSignal : 0;
  const RulesetAttributes attributes{handled, 0, scopes};
  const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attributes, attributesSize(kernel.abi), 0);
  if (ruleset < 0)
    return;
  ruleset_.reset(static_cast<int>(ruleset));
  for (const std::string& directory : writable)
    allow(descriptor(), directory.c_str(), O_DIRECTORY, handled);
  // A shell opens "> /dev/null" with O_TRUNC, and a password prompt sets the
  // terminal's modes: both need more than writing.
  const std::uint64_t deviceRights = (writeFile | truncate | ioctlDevice) & handled;
  allow(descriptor(), "/dev/null", 0, deviceRights);
  allow(descriptor(), "/dev/tty", 0, deviceRights);
  for (int stream = 0; stream < 3; ++stream) {
    if (::isatty(stream) == 1) {
      const std::string link = "/proc/self/fd/" + std::to_string(stream);
      allow(descriptor(), link.c_str(), 0, deviceRights);
    }
  }
}

std::string state() {
  const Support& kernel = support();
  if (kernel.abi >= minimumAbi) {
    std::string stopped = "writes";
    if (kernel.abi >= scopesAbi)
      stopped += ", signals, abstract sockets";
    if (kernel.pathSockets)
      stopped += ", path sockets";
    return "Landlock ABI " + std::to_string(kernel.abi) + " (" + stopped + ")";
  }
  if (kernel.abi > 0)
    return "not available: Landlock ABI " + std::to_string(kernel.abi) + " cannot allow renames between directories";
  switch (kernel.error) {
  case ENOSYS: return "not available: the kernel has no Landlock";
  case EOPNOTSUPP: return "not available: Landlock is not enabled in the kernel";
  default: return std::string("not available: ") + std::strerror(kernel.error);
  }
}

#else

Ruleset::Ruleset(const std::vector<std::string>&) {}

std::string state() { return "not available: no Landlock on this system"; }

#endif

} // namespace varnox::platform::confinement
