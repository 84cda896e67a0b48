// SPDX-License-Identifier: MIT
// One run of the program, from the handlers to the exit status.
#pragma once

#include <string>
#include <vector>

namespace varnox {

// Takes "--c" and its file name out of the arguments (both emptied in place)
// and returns the name; "--c" as the last argument is emptied and ignored.
[[nodiscard]] std::string takeConfigOption(std::vector<std::string>& args);

// Runs the program over its arguments and returns its exit status.
[[nodiscard]] int runProgram(int argc, const char* const* argv);

} // namespace varnox
