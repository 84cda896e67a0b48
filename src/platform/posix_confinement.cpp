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

struct RulesetAttributes {
  std::uint64_t handledAccessFs;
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

// Under ABI 1 every rename or link between two directories fails with EXDEV
// once a ruleset is in force, which breaks ordinary extraction.
constexpr int minimumAbi = 2;

struct Support {
  int abi = 0;   // the kernel's Landlock ABI version, 0 without Landlock
  int error = 0; // why there is none
};

const Support& support() {
  static const Support probed = [] {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, createRulesetVersion);
    return abi < 0 ? Support{0, errno} : Support{static_cast<int>(abi), 0};
  }();
  return probed;
}

std::uint64_t handledRights(int abi) {
  std::uint64_t rights = writeFile | removeDirectory | removeFile | makeCharacterDevice | makeDirectory |
                         makeRegularFile | makeSocket | makeFifo | makeBlockDevice | makeSymbolicLink;
  if (abi >= 2)
    rights |= refer;
  if (abi >= 3)
    rights |= truncate;
  if (abi >= 5)
    rights |= ioctlDevice;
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
  const std::uint64_t handled = handledRights(kernel.abi);
  const RulesetAttributes attributes{handled};
  const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0);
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
  if (kernel.abi >= minimumAbi)
    return "Landlock ABI " + std::to_string(kernel.abi);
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
