// SPDX-License-Identifier: MIT
// The swap options handed to the spawning facility. Parent and child share
// memory here, so the options are only recorded; the choice of directory still
// follows its order of precedence, because it is announced.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varnox {

inline constexpr int swapToXms = 1;
inline constexpr int swapToEms = 2;
inline constexpr int swapToInt15 = 4;

using EnvironmentLookup = std::function<std::optional<std::string>(const char*)>;

class SwapFacility {
public:
  explicit SwapFacility(EnvironmentLookup environment);

  // Chooses the swap directory: SWAPDIR, then `directory` when given and not
  // empty, then TEMP, then TMP (the first that is set and not empty); sets the
  // three switches from the mask.
  void setSwapOptions(std::optional<std::string_view> directory, int mask);

  [[nodiscard]] const std::optional<std::string>& directory() const { return directory_; }
  [[nodiscard]] bool xms() const { return xms_; }
  [[nodiscard]] bool ems() const { return ems_; }
  [[nodiscard]] bool int15() const { return int15_; }

private:
  EnvironmentLookup environment_;
  std::optional<std::string> directory_;
  bool xms_ = true;
  bool ems_ = true;
  bool int15_ = true;
};

} // namespace varnox
