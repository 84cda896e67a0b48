// SPDX-License-Identifier: MIT
#include "archive/classification.h"

#include <algorithm>

#include "config/text_routines.h"
#include "platform/platform.h"

namespace varnox {

const CommandRow* findCommand(std::string_view arg, const MessageLookup& message) {
  if (arg.empty())
    return nullptr;
  const auto found = std::find_if(commandTable.begin(), commandTable.end(), [&](const CommandRow& row) {
    const auto word = message(row.messageKey);
    return word && *word == arg;
  });
  return found == commandTable.end() ? nullptr : &*found;
}

bool isCommandWord(std::string_view arg, const MessageLookup& message) { return findCommand(arg, message) != nullptr; }

Classification classifyArguments(std::vector<std::string>& args, const MessageLookup& message) {
  Classification result;
  const auto listPrefix = message("READLISTFILE");
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string& arg = args[i];
    if (arg == licenceOption) {
      result.licenceRequested = true;
      return result;
    }
    if (isCommandWord(arg, message))
      continue;
    if (listPrefix && arg.starts_with(*listPrefix)) {
      result.listFileName = arg.substr(listPrefix->size());
    } else if (result.archiveArgument.empty()) {
      result.archiveArgument = arg;
    } else if (!arg.empty() && platform::isSeparator(arg.back())) {
      result.targetDirectory = arg;
      continue;
    } else {
      if (!result.fileList.empty())
        result.fileList += ' ';
      result.fileList += arg;
      if (!arg.empty())
        result.fileArguments.push_back(arg);
    }
    arg.clear();
  }
  trimLine(result.fileList);
  return result;
}

} // namespace varnox
