// SPDX-License-Identifier: MIT
// Landlock rulesets for confined children, for the child-process part of
// posix.cpp; nothing outside src/platform includes this. The parent makes the
// ruleset; the child only enforces it on itself before exec.
#pragma once

#include <string>
#include <vector>

#include "platform/handle.h"

namespace varnox::platform::confinement {

// One child's ruleset: creating, writing, truncating, renaming and removing
// are allowed beneath the writable directories only, and writing to
// /dev/null, /dev/tty and the terminal of the standard streams; reading and
// running stay allowed everywhere. Holds no descriptor where the kernel offers
// no usable Landlock.
class Ruleset {
public:
  explicit Ruleset(const std::vector<std::string>& writable);

  // The ruleset's descriptor (close-on-exec), or -1 for none.
  [[nodiscard]] int descriptor() const { return ruleset_.get(); }

private:
  Handle ruleset_;
};

// "Landlock ABI N", or "not available: <reason>".
[[nodiscard]] std::string state();

} // namespace varnox::platform::confinement
