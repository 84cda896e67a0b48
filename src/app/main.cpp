// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include "app/run_sequence.h"
#include "platform/platform.h"

// The arguments are taken as UTF-8 once, here: on Windows from the wide
// command line, since argv holds only the ANSI code page's version of it.
int main(int argc, char** argv) {
  const std::vector<std::string> args = varnox::platform::programArguments(argc, argv);
  std::vector<const char*> pointers;
  pointers.reserve(args.size() + 1);
  for (const std::string& arg : args)
    pointers.push_back(arg.c_str());
  pointers.push_back(nullptr);
  return varnox::runProgram(static_cast<int>(args.size()), pointers.data());
}
