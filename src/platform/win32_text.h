// SPDX-License-Identifier: MIT
// What the Windows files of the platform layer share: UTF-8 and wide texts,
// the last error mapped, and the tree removal that never follows a link.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace varnox::platform::win32 {

[[nodiscard]] std::wstring widen(std::string_view text);
[[nodiscard]] std::string narrow(std::wstring_view text);
// GetLastError() mapped onto the program's table of error texts.
[[nodiscard]] int lastError();
// Every sharing mode: another program may read, write, rename or delete the
// entry while it is open here (FILE_SHARE_READ | FILE_SHARE_WRITE |
// FILE_SHARE_DELETE).
inline constexpr unsigned long shareAll = 7;
// The path of an open file or directory as the system names it now
// ("\\?\C:\..."); empty when it cannot be told.
[[nodiscard]] std::wstring finalPath(void* handle);
// True for attributes of a junction, a symbolic link or another reparse point.
[[nodiscard]] bool isReparsePoint(unsigned long attributes);

// Removes every entry of the directory `directory` (a wide path) whose name
// is not in `keep`, with all it holds. Every entry is opened without
// following a reparse point, so a junction or link is removed and never its
// target; read-only attributes are cleared; each entry is deleted through its
// handle. Returns 0, or the mapped error code of the first entry that stayed.
[[nodiscard]] int removeContents(const std::wstring& directory, const std::set<std::string>& keep);
// Removes the entry at `path` with all it holds, the same way.
[[nodiscard]] int removeTree(const std::wstring& path);

} // namespace varnox::platform::win32
