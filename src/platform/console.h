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
// anything outside 0 to 36), or the override of a language file.
[[nodiscard]] std::string_view errorText(int code);

// Writes "path: [context -- ]text (code)" and a line end to the error stream.
// Allocates nothing, so the out-of-memory handler can use it.
void reportError(int code, std::string_view context);

// The fixed texts a language file may override. Each holds its English text
// until an override is set; an empty override restores it.
enum class FixedText { Aborted, BreakSignal };
void overrideErrorText(int code, std::string_view text);
void overrideFixedText(FixedText which, std::string_view text);
[[nodiscard]] std::string_view fixedText(FixedText which);
// The break line, line ends included, for the interrupt handler: reading it
// is async-signal-safe and allocates nothing.
[[nodiscard]] std::string_view breakSignalLine() noexcept;

// A line feed followed by a flush of the stream.
void errorLineEnd();
void outputLineEnd();

} // namespace varnox
