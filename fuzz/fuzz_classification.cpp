// SPDX-License-Identifier: MIT
// Classification of command-line arguments. The input's first byte picks the
// list-file prefix ("@", empty, or none); the rest are the arguments,
// separated by NUL bytes, as argv holds them. Checked against the rules: the
// archive is the first argument that is no command word and no list-file
// argument; command words stay for the dispatch and nothing consumed can run
// a command; file arguments are whole, never empty, and fileList is their
// trimmed joined text; an argument ending in a separator is the target only
// when the extract command is on the line, and only the last one; a fixed
// option ("--L", "--help", "--version", "--formats") leaves every argument
// alone.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/classification.h"
#include "config/text_routines.h"
#include "fuzz_support.h"
#include "platform/platform.h"

namespace {

using varnox::fuzz::require;

struct Expected {
  varnox::FixedOption option = varnox::FixedOption::None;
  std::string archive;
  std::string listFile;
  std::string target;
  std::vector<std::string> files; // every file argument, empty ones too
};

Expected classifyByTheRules(const std::vector<std::string>& args, const varnox::MessageLookup& message) {
  Expected e;
  const auto prefix = message("READLISTFILE");
  const bool extracting = std::find(args.begin() + 1, args.end(), "e") != args.end();
  bool archiveFound = false;
  std::optional<std::size_t> target;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--L" || arg == "--help" || arg == "--version" || arg == "--formats")
      return {.option = arg == "--L"         ? varnox::FixedOption::Licence
                        : arg == "--help"    ? varnox::FixedOption::Help
                        : arg == "--version" ? varnox::FixedOption::Version
                                             : varnox::FixedOption::Formats};
    if (varnox::isCommandWord(arg, message))
      continue;
    if (prefix && arg.starts_with(*prefix)) {
      e.listFile = arg.substr(prefix->size());
    } else if (!archiveFound) {
      archiveFound = !(e.archive = arg).empty();
    } else {
      if (extracting && !arg.empty() && varnox::platform::isSeparator(arg.back()))
        target = e.files.size();
      e.files.push_back(arg);
    }
  }
  if (target) {
    e.target = e.files[*target];
    e.files.erase(e.files.begin() + static_cast<std::ptrdiff_t>(*target));
  }
  return e;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i)
    text += (i > 0 ? " " : "") + parts[i];
  return text;
}

void checkLeftArguments(const std::vector<std::string>& before, const std::vector<std::string>& after,
                        const varnox::MessageLookup& message) {
  require(after.size() == before.size(), "the argument count changed");
  require(after[0] == before[0], "the program's name was touched");
  const bool fixedOption = std::any_of(before.begin() + 1, before.end(), [](const std::string& arg) {
    return varnox::fixedOptionOf(arg) != varnox::FixedOption::None;
  });
  for (std::size_t i = 1; i < before.size(); ++i) {
    if (fixedOption) {
      require(after[i] == before[i], "an argument was touched beside a fixed option");
    } else if (varnox::isCommandWord(before[i], message)) {
      require(after[i] == before[i], "a command word was consumed");
    } else if (!after[i].empty()) {
      require(after[i] == before[i], "an argument was changed, not emptied");
      require(varnox::platform::isSeparator(after[i].back()), "an argument left in place is no target directory");
    }
    if (after[i].empty())
      require(varnox::findCommand(after[i], message) == nullptr, "an emptied argument names a command");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  std::map<std::string, std::string, std::less<>> table = {
      {"CMD_ADD", "a"},        {"CMD_EXTRACT", "e"}, {"CMD_VIEW", "v"},   {"CMD_DELETE", "d"},
      {"CMD_ADDCOMMENT", "c"}, {"CMD_FRESHEN", "f"}, {"CMD_UPDATE", "u"}, {"CMD_TEST", "t"}};
  if (data[0] % 3 == 0)
    table["READLISTFILE"] = "@";
  else if (data[0] % 3 == 1)
    table["READLISTFILE"] = "";
  const varnox::MessageLookup message = [&](std::string_view key) -> std::optional<std::string_view> {
    const auto found = table.find(key);
    return found == table.end() ? std::nullopt : std::optional<std::string_view>(found->second);
  };

  std::vector<std::string> args = varnox::fuzz::splitAt(varnox::fuzz::asText(data + 1, size - 1), '\0');
  args.insert(args.begin(), "varnox");
  const std::vector<std::string> before = args;
  const varnox::Classification result = varnox::classifyArguments(args, message);
  const Expected expected = classifyByTheRules(before, message);

  require(result.option == expected.option, "a fixed option not recognised as it stands");
  checkLeftArguments(before, args, message);
  if (result.option != varnox::FixedOption::None)
    return 0;
  require(!varnox::isCommandWord(result.archiveArgument, message), "the archive is a command word");
  require(result.archiveArgument == expected.archive, "the archive is not the first other argument");
  require(result.listFileName == expected.listFile, "the list file is not the last one named");
  require(result.targetDirectory == expected.target, "the target is not the last directory argument");
  std::vector<std::string> files = expected.files;
  std::string fileList = joined(files);
  require(result.fileList == varnox::trimLine(fileList), "fileList is not the trimmed joined file arguments");
  files.erase(std::remove(files.begin(), files.end(), std::string()), files.end());
  require(result.fileArguments == files, "the file arguments are not whole, in order, without empty ones");
  return 0;
}
