// SPDX-License-Identifier: MIT
// Parses the text of a configuration file into system settings and archiver
// definitions. The reader takes the file's bytes; ConfigFile does the I/O.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "config/archiver_definition.h"
#include "config/string_dictionary.h"

namespace varnox {

struct ParsedConfig {
  StringDictionary settings;
  // In the order in which their sections end in the file.
  std::vector<ArchiverDefinition> archivers;
  // END lines with an unknown remainder; each is shown as one backspace.
  std::size_t unknownEndLines = 0;
};

[[nodiscard]] ParsedConfig parseConfig(std::string_view contents);

} // namespace varnox
