// SPDX-License-Identifier: MIT
#include "archive/classification.h"

#include <algorithm>

#include "config/text_routines.h"
#include "platform/platform.h"

namespace varnox {
namespace {

// Sorts a command line in two passes over the arguments after the program name: the first gives
// each one a kind, the second empties those the dispatch must not meet again and gathers the file
// arguments. Command words are found by asking the message callback for the text of each table
// row, so the words themselves are not fixed here. The target directory is the last argument that
// fits, so it is settled between the passes, once the whole line has been read. A fixed option
// returns from the first pass, before any argument has been emptied.
enum class ArgKind { Command, ListFile, Archive, Target, File };

bool holdsExtractCommand(const std::vector<std::string>& args, const MessageLookup& message) {
  return std::any_of(args.begin() + (args.empty() ? 0 : 1), args.end(), [&](const std::string& arg) {
    const CommandRow* row = findCommand(arg, message);
    return row != nullptr && row->kind == RunKind::Extract;
  });
}

bool endsInSeparator(std::string_view arg) { return !arg.empty() && platform::isSeparator(arg.back()); }

} // namespace

FixedOption fixedOptionOf(std::string_view arg) {
  if (arg == licenceOption)
    return FixedOption::Licence;
  if (arg == helpOption)
    return FixedOption::Help;
  if (arg == versionOption)
    return FixedOption::Version;
  if (arg == formatsOption)
    return FixedOption::Formats;
  return FixedOption::None;
}

const CommandRow* findCommand(std::string_view arg, const MessageLookup& message) {
  if (arg.empty())
    return nullptr;
  const auto found = std::find_if(commandTable.begin(), commandTable.end(), [&](const CommandRow& row) {
    // A key without a message gives no word, so that row can match no argument.
    const auto word = message(row.messageKey);
    return word && *word == arg;
  });
  return found == commandTable.end() ? nullptr : &*found;
}

bool isCommandWord(std::string_view arg, const MessageLookup& message) { return findCommand(arg, message) != nullptr; }

Classification classifyArguments(std::vector<std::string>& args, const MessageLookup& message) {
  Classification result;
  const auto listPrefix = message("READLISTFILE");
  const bool extracting = holdsExtractCommand(args, message);
  // First every argument's kind; the target is known only at the end.
  std::vector<ArgKind> kinds(args.size(), ArgKind::Command);
  std::optional<std::size_t> target;
  bool archiveTaken = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (const FixedOption option = fixedOptionOf(arg); option != FixedOption::None) {
      result.option = option;
      return result;
    }
    if (isCommandWord(arg, message)) {
      kinds[i] = ArgKind::Command;
    } else if (listPrefix && arg.starts_with(*listPrefix)) {
      kinds[i] = ArgKind::ListFile;
      result.listFileName = arg.substr(listPrefix->size());
    } else if (!archiveTaken) {
      kinds[i] = ArgKind::Archive;
      result.archiveArgument = arg;
      // An empty argument leaves the place open: after "" and then "a.zip", the second is the
      // archive.
      archiveTaken = !arg.empty();
    } else {
      kinds[i] = ArgKind::File;
      // A later match overwrites the earlier one, which keeps the kind File and so lands in the
      // file list.
      if (extracting && endsInSeparator(arg))
        target = i;
    }
  }
  if (target) {
    kinds[*target] = ArgKind::Target;
    result.targetDirectory = args[*target];
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (kinds[i] == ArgKind::Command || kinds[i] == ArgKind::Target)
      continue;
    if (kinds[i] == ArgKind::File) {
      if (!result.fileList.empty())
        result.fileList += ' ';
      result.fileList += args[i];
      if (!args[i].empty())
        result.fileArguments.push_back(args[i]);
    }
    args[i].clear();
  }
  trimLine(result.fileList);
  return result;
}

} // namespace varnox
