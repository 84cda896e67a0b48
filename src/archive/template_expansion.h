// SPDX-License-Identifier: MIT
// Turns an archiver's command template into a command line.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "exec/command_line.h"

namespace varnox {

struct TemplateValues {
  std::string_view archiveName;
  // One word each for %f.
  std::span<const std::string> fileArguments;
  std::string_view listPrefix;
  std::string_view listFileName;
};

// Replaces %a with the archive, %f with the file arguments (one word each) and
// %l with the list prefix followed by the list file, or nothing when no list
// file was named. Any other "%" stays as it stands. An archive path that
// begins with "-" is inserted as "./" and the path, so it is never an option.
[[nodiscard]] CommandLine expandTemplate(std::string_view commandTemplate, const TemplateValues& values);

} // namespace varnox
