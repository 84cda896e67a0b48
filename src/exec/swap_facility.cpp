// SPDX-License-Identifier: MIT
#include "exec/swap_facility.h"

namespace varnox {

SwapFacility::SwapFacility(EnvironmentLookup environment) : environment_(std::move(environment)) {}

void SwapFacility::setSwapOptions(std::optional<std::string_view> directory, int mask) {
  const auto fromEnvironment = [this](const char* name) -> std::optional<std::string> {
    auto value = environment_(name);
    // A variable that is set but empty counts as unset, so the search moves on to the next source.
    if (value && value->empty())
      return std::nullopt;
    return value;
  };
  // This assignment drops any directory chosen by an earlier call.
  directory_ = fromEnvironment("SWAPDIR");
  if (!directory_ && directory && !directory->empty())
    directory_ = std::string(*directory);
  if (!directory_)
    directory_ = fromEnvironment("TEMP");
  if (!directory_)
    directory_ = fromEnvironment("TMP");
  // A mask of 5 turns on `xms_` and `int15_` and turns off `ems_`.
  xms_ = (mask & swapToXms) != 0;
  ems_ = (mask & swapToEms) != 0;
  int15_ = (mask & swapToInt15) != 0;
}

} // namespace varnox
