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

// The fixed options: each ends the run after its output, wherever it stands.
enum class FixedOption { None, Licence, Help, Version, Formats };

struct Classification {
  // The first fixed option on the line; nothing else is classified then.
  FixedOption option = FixedOption::None;
  std::string archiveArgument;
  // The file arguments joined by single blanks and trimmed, as the line shows them.
  std::string fileList;
  // The same arguments whole, one entry each; empty arguments are none.
  std::vector<std::string> fileArguments;
  std::string listFileName;
  std::string targetDirectory;
};

using MessageLookup = std::function<std::optional<std::string_view>(std::string_view)>;

// The options that print the warranty notice, the usage text, the version
// (with the files read) and the overview of the configuration's archivers.
inline constexpr std::string_view licenceOption = "--L";
inline constexpr std::string_view helpOption = "--help";
inline constexpr std::string_view versionOption = "--version";
inline constexpr std::string_view formatsOption = "--formats";

// The fixed option that `arg` is, exactly as written, or None.
[[nodiscard]] FixedOption fixedOptionOf(std::string_view arg);

// Classifies args[1..]: consumed arguments are emptied in place, command words
// and the target directory stay for the dispatch. Stops at a fixed option.
// An argument after the archive that ends in a separator is the target
// directory only when the line holds the extract command, and then only the
// last such one; every other is a file argument like any other.
[[nodiscard]] Classification classifyArguments(std::vector<std::string>& args, const MessageLookup& message);

// The first row of the command table whose word equals `arg`, or null. An
// empty word names no command: consumed arguments are emptied in place, and
// they must never run a command.
[[nodiscard]] const CommandRow* findCommand(std::string_view arg, const MessageLookup& message);

// True when `arg` equals one of the eight command words.
[[nodiscard]] bool isCommandWord(std::string_view arg, const MessageLookup& message);

} // namespace varnox
