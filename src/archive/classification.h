// SPDX-License-Identifier: MIT
// Sorts the command-line arguments into command words, list file, archive,
// target directory and file arguments.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/command_table.h"

namespace varnox {

struct Classification {
  bool licenceRequested = false;
  std::string archiveArgument;
  // The file arguments joined by single blanks and trimmed, as the line shows them.
  std::string fileList;
  // The same arguments whole, one entry each; empty arguments are none.
  std::vector<std::string> fileArguments;
  std::string listFileName;
  std::string targetDirectory;
};

using MessageLookup = std::function<std::optional<std::string_view>(std::string_view)>;

// The option that prints the warranty notice.
inline constexpr std::string_view licenceOption = "--L";

// Classifies args[1..]: consumed arguments are emptied in place, command words
// and the target directory stay for the dispatch. Stops at "--L".
[[nodiscard]] Classification classifyArguments(std::vector<std::string>& args, const MessageLookup& message);

// The first row of the command table whose word equals `arg`, or null. An
// empty word names no command: consumed arguments are emptied in place, and
// they must never run a command.
[[nodiscard]] const CommandRow* findCommand(std::string_view arg, const MessageLookup& message);

// True when `arg` equals one of the eight command words.
[[nodiscard]] bool isCommandWord(std::string_view arg, const MessageLookup& message);

} // namespace varnox
