// SPDX-License-Identifier: MIT
// Fixed console output shared by every subsystem: the program path, line ends
// and the error line with its table of error texts.
#pragma once

#include <string_view>

namespace varnox {

// Records argument 0 as the program path printed at the start of error lines.
void setProgramPath(std::string_view path);
[[nodiscard]] std::string_view programPath();

// The text of an error code, empty for a code without one (14, 23 to 32,
// anything outside 0 to 36).
[[nodiscard]] std::string_view errorText(int code);

// Writes "path: [context -- ]text (code)" and a line end to the error stream.
// Allocates nothing, so the out-of-memory handler can use it.
void reportError(int code, std::string_view context);

// A line feed followed by a flush of the stream.
void errorLineEnd();
void outputLineEnd();

} // namespace varnox
