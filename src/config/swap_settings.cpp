// SPDX-License-Identifier: MIT
// The swap settings of the system section: handed to the spawning facility
// after the configuration is read, and announced when commands are processed.
#include <array>

#include "config/config_file.h"
#include "config/message_format.h"
#include "platform/platform.h"

namespace varnox {

void ConfigFile::applySwapSettings() {
  int mask = 0;
  if (setting("SYSTEM.SWAPTOEMS"))
    mask |= swapToEms;
  if (setting("SYSTEM.SWAPTOINT15"))
    mask |= swapToInt15;
  if (setting("SYSTEM.SWAPTOXMS"))
    mask |= swapToXms;
  swapFacility.setSwapOptions(setting("SYSTEM.SWAPTODIR"), mask);
  swapDirectory = swapFacility.directory().value_or("");
}

int ConfigFile::reportSwapSettings() const {
  constexpr std::array<std::string_view, 4> keys = {"SWAPTODIR", "SWAPTOEMS", "SWAPTOXMS", "SWAPTOINT15"};
  for (const std::string_view key : keys) {
    if (!setting("SYSTEM." + std::string(key)))
      continue;
    const auto text = key == "SWAPTODIR" ? formatMessage(message(key), {swapDirectory}) : formatMessage(message(key));
    platform::writeError(text);
  }
  platform::flushStreams();
  return 0;
}

} // namespace varnox
