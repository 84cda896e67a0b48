// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"

namespace varnox::test {

// One run of varnox_probe as it recorded itself: every argument (argv[0]
// included), its current directory, the variables named in PROBE_ENV
// (nullopt when unset) and, with PROBE_LIST, the sorted recursive listing of
// its directory ("dir/", "file", "link -> target").
struct ProbeRecord {
  std::vector<std::string> args;
  std::string cwd;
  std::map<std::string, std::optional<std::string>> env;
  std::vector<std::string> listing;
};

// Decodes the records of a probe log, oldest first. A malformed or cut-off
// log throws std::runtime_error naming the line, so a broken probe run
// cannot pass for a missing one.
[[nodiscard]] std::vector<ProbeRecord> parseProbeLog(std::string_view text);

// Reads and decodes the log at `path`; a log that does not exist (no probe
// ran) gives no records.
[[nodiscard]] std::vector<ProbeRecord> readProbeLog(const std::filesystem::path& path);

// Turns the probe's file targets among `env` (PROBE_LOG, PROBE_STARTED) into
// descriptors the child inherits: each path is opened for appending and its
// value becomes "fd:N". A confined archiver may write only where Varnox lets
// it, but still writes to a descriptor it was handed. The descriptors stay
// open while the object lives. On Windows, which confines nothing, `env` is
// left as it is.
class InheritedProbeTargets {
public:
  explicit InheritedProbeTargets(EnvChanges& env);
  ~InheritedProbeTargets();
  InheritedProbeTargets(const InheritedProbeTargets&) = delete;
  InheritedProbeTargets& operator=(const InheritedProbeTargets&) = delete;

private:
  std::vector<int> descriptors_;
};

} // namespace varnox::test
