// SPDX-License-Identifier: MIT
// Expands the archive argument, wildcards included, into the archives to work on.
#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace varnox {

// Wildcards "*" and "?" in the file-name part match as the platform matches
// them: on POSIX as a shell does, a hidden file only for a pattern that begins
// with a dot; on Windows without regard to case, a hidden or system file never. Anything but
// a regular file is not found. Matches come in name order as absolute paths.
// A name without wildcards is queued as an absolute path when it names a
// regular file (a hidden one too), otherwise as typed; a wildcard without a
// match queues nothing.
[[nodiscard]] std::deque<std::string> selectArchives(std::string_view archiveArgument);

// Joins a relative path to the current directory and resolves "." and ".."
// (platform::absolutePath).
[[nodiscard]] std::string absolutePath(std::string_view path);
// The same for a file's path, with a ".." in its directory part resolved
// where the system resolves it (after a symbolic link, the link's target).
[[nodiscard]] std::string fullPath(std::string_view path);

} // namespace varnox
