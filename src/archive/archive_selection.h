// SPDX-License-Identifier: MIT
// Expands the archive argument, wildcards included, into the archives to work on.
#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace varnox {

// Wildcards "*" and "?" in the file-name part match as a POSIX shell matches
// them; hidden files and anything but regular files are not found. Matches
// come in name order as absolute paths. A plain name without a match is
// queued as typed; a wildcard without a match queues nothing.
[[nodiscard]] std::deque<std::string> selectArchives(std::string_view archiveArgument);

// Joins a relative path to the current directory and resolves "." and "..".
[[nodiscard]] std::string absolutePath(std::string_view path);

} // namespace varnox
